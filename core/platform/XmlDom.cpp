#include "core/platform/XmlDom.h"

#include <QFile>
#include <cstring>

#include "core/platform/AtomicFile.h"

namespace platform {
namespace {

// Elements made but not yet placed live under this top-level node of the same document,
// so that placing them later is a move. Its name cannot occur in a parsed document.
constexpr char kHolderName[] = "\x01"
                               "detached";

constexpr unsigned kParseOptions =
    (pugi::parse_default | pugi::parse_comments | pugi::parse_pi) & ~pugi::parse_declaration & ~pugi::parse_doctype;

unsigned ParseOptions(BlankText blanks) {
    return blanks == BlankText::Keep ? kParseOptions | pugi::parse_ws_pcdata : kParseOptions;
}

bool IsHolder(const pugi::xml_node& n) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), kHolderName) == 0;
}

QString FromUtf8(const char* s) { return QString::fromUtf8(s); }

// Walks the subtree in document order without recursion: a document may nest elements
// deeper than any stack allows.
void CollectText(const pugi::xml_node& root, std::string& out) {
    pugi::xml_node n = root.first_child();
    while (n) {
        const pugi::xml_node_type type = n.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            out += n.value();
        } else if (type == pugi::node_element) {
            if (pugi::xml_node child = n.first_child()) {
                n = child;
                continue;
            }
        }
        while (n != root && !n.next_sibling()) n = n.parent();
        if (n == root) return;
        n = n.next_sibling();
    }
}

// Removes a child and its subtree, leaves first: the library destroys a subtree
// recursively, and a document may nest elements deeper than any stack allows.
bool RemoveSubtree(pugi::xml_node parent, const pugi::xml_node& child) {
    pugi::xml_node n = child;
    for (;;) {
        while (pugi::xml_node first = n.first_child()) n = first;
        if (n == child) break;
        pugi::xml_node up = n.parent();
        up.remove_child(n);
        n = up;
    }
    return parent.remove_child(child);
}

// ".//a/b" becomes "descendant-or-self::a/b"; "a/b" stays relative to the node.
std::string ToXPath(const QString& path) {
    QString p = path;
    if (p.startsWith(QLatin1String(".//"))) return "descendant-or-self::" + p.mid(3).toStdString();
    if (p.startsWith(QLatin1String("//"))) return "descendant-or-self::" + p.mid(2).toStdString();
    return p.toStdString();
}

// A path made only of element names: "a", "a/b", or ".//a/b" ("//a/b" alike).
struct NamePath {
    bool descendant = false;
    std::vector<std::string> steps;
};

bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'; }

// An ASCII element name, with at most one prefix ("itunes:title").
bool IsPlainName(QStringView step) {
    bool atStart = true;
    bool prefixed = false;
    for (const QChar qc : step) {
        const char16_t c = qc.unicode();
        if (c == u':' && !atStart && !prefixed) {
            prefixed = atStart = true;
        } else if (atStart ? IsNameStart(c) : IsNameChar(c)) {
            atStart = false;
        } else {
            return false;
        }
    }
    return !atStart;
}

// False for anything else (predicates, wildcards, axes, "." and "..", blanks, names
// outside ASCII), which goes to the XPath engine.
bool ParseNamePath(const QString& path, NamePath& out) {
    QStringView rest(path);
    if (rest.startsWith(QLatin1String(".//"))) {
        out.descendant = true;
        rest = rest.mid(3);
    } else if (rest.startsWith(QLatin1String("//"))) {
        out.descendant = true;
        rest = rest.mid(2);
    }
    for (const QStringView step : rest.split(QLatin1Char('/'))) {
        if (!IsPlainName(step)) return false;
        out.steps.push_back(step.toLatin1().toStdString());
    }
    return !out.steps.empty();
}

bool IsElementNamed(const pugi::xml_node& n, const std::string& name) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), name.c_str()) == 0;
}

// child::a/child::b from the node: the first match in document order.
pugi::xml_node FindChildPath(const pugi::xml_node& from, const std::vector<std::string>& steps, size_t step) {
    for (pugi::xml_node c = from.first_child(); c; c = c.next_sibling()) {
        if (!IsElementNamed(c, steps[step])) continue;
        if (step + 1 == steps.size()) return c;
        if (pugi::xml_node found = FindChildPath(c, steps, step + 1)) return found;
    }
    return {};
}

// descendant-or-self::a/b/c from the node: walks the subtree in document order and
// stops at the first "c" whose parent is a "b" whose parent is an "a" inside the
// subtree, which is the node XPath would give, without collecting every match first.
pugi::xml_node FindDescendantPath(const pugi::xml_node& start, const std::vector<std::string>& steps) {
    const size_t last = steps.size() - 1;
    pugi::xml_node n = start;
    size_t depth = 0;  // below start
    while (n) {
        if (depth >= last && IsElementNamed(n, steps[last])) {
            pugi::xml_node up = n;
            size_t k = last;
            while (k > 0 && IsElementNamed(up = up.parent(), steps[k - 1])) --k;
            if (k == 0) return n;
        }
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            ++depth;
            continue;
        }
        while (n != start && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == start) break;
        n = n.next_sibling();
    }
    return {};
}

pugi::xml_node SelectNamePath(const pugi::xml_node& from, const NamePath& path, bool fromDocument) {
    if (!fromDocument) {
        return path.descendant ? FindDescendantPath(from, path.steps) : FindChildPath(from, path.steps, 0);
    }
    // From the document: each top-level node in document order, never the holder of
    // unplaced elements.
    for (pugi::xml_node top = from.first_child(); top; top = top.next_sibling()) {
        if (IsHolder(top)) continue;
        if (path.descendant) {
            if (pugi::xml_node n = FindDescendantPath(top, path.steps)) return n;
        } else if (IsElementNamed(top, path.steps[0])) {
            // A relative path from the document starts at its top-level nodes.
            return path.steps.size() == 1 ? top : FindChildPath(top, path.steps, 1);
        }
    }
    return {};
}

pugi::xml_node Select(const pugi::xml_node& from, const QString& path, bool fromDocument) {
    // Name paths, the only kind the program itself uses, are walked directly; the
    // XPath engine would visit the whole document and allocate for every match.
    NamePath names;
    if (ParseNamePath(path, names)) return SelectNamePath(from, names, fromDocument);
    const std::string xpath = ToXPath(path);
    try {
        const pugi::xpath_query query(xpath.c_str());
        if (!fromDocument) return query.evaluate_node(from).node();
        // From the document: look in each top-level node in document order, never in
        // the holder of unplaced elements.
        for (pugi::xml_node top = from.first_child(); top; top = top.next_sibling()) {
            if (IsHolder(top)) continue;
            if (path.startsWith(QLatin1String(".//")) || path.startsWith(QLatin1String("//"))) {
                if (pugi::xml_node n = query.evaluate_node(top).node()) return n;
            } else {
                // A relative path from the document starts at its top-level nodes.
                const QString first = path.section(QLatin1Char('/'), 0, 0);
                if (top.type() != pugi::node_element || FromUtf8(top.name()) != first) continue;
                const QString rest = path.section(QLatin1Char('/'), 1);
                if (rest.isEmpty()) return top;
                return pugi::xpath_query(rest.toStdString().c_str()).evaluate_node(top).node();
            }
        }
    } catch (const pugi::xpath_exception&) {
        return {};
    }
    return {};
}

}  // namespace

QString XmlNode::NodeName() const {
    switch (node_.type()) {
    case pugi::node_element: return FromUtf8(node_.name());
    case pugi::node_pcdata: return QStringLiteral("#text");
    case pugi::node_cdata: return QStringLiteral("#cdata-section");
    case pugi::node_comment: return QStringLiteral("#comment");
    case pugi::node_pi: return FromUtf8(node_.name());
    case pugi::node_document: return QStringLiteral("#document");
    default: return {};
    }
}

QString XmlNode::Text() const {
    if (!node_) return {};
    if (node_.type() != pugi::node_element && node_.type() != pugi::node_document) return FromUtf8(node_.value());
    std::string out;
    CollectText(node_, out);
    return QString::fromStdString(out);
}

void XmlNode::SetText(const QString& text) {
    if (!node_ || node_.type() != pugi::node_element) return;
    while (pugi::xml_node first = node_.first_child()) RemoveSubtree(node_, first);
    if (!text.isEmpty()) node_.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
}

XmlNode XmlNode::Parent() const { return XmlNode(node_.parent()); }

int XmlNode::ChildCount() const {
    int n = 0;
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) ++n;
    return n;
}

XmlNode XmlNode::Child(int index) const {
    if (index < 0) return {};
    pugi::xml_node c = node_.first_child();
    for (int i = 0; c && i < index; ++i) c = c.next_sibling();
    return XmlNode(c);
}

std::vector<XmlNode> XmlNode::Children() const {
    std::vector<XmlNode> out;
    for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling()) out.emplace_back(c);
    return out;
}

XmlNode XmlNode::ChildElement(const QString& name) const { return XmlNode(node_.child(name.toUtf8().constData())); }

int XmlNode::AttributeCount() const {
    int n = 0;
    for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) ++n;
    return n;
}

static pugi::xml_attribute AttributeAt(const pugi::xml_node& node, int index) {
    if (index < 0) return {};
    pugi::xml_attribute a = node.first_attribute();
    for (int i = 0; a && i < index; ++i) a = a.next_attribute();
    return a;
}

QString XmlNode::AttributeName(int index) const { return FromUtf8(AttributeAt(node_, index).name()); }
QString XmlNode::AttributeValue(int index) const { return FromUtf8(AttributeAt(node_, index).value()); }

QString XmlNode::Attribute(const QString& name) const {
    return FromUtf8(node_.attribute(name.toUtf8().constData()).value());
}

void XmlNode::SetAttribute(const QString& name, const QString& value) {
    if (!node_ || node_.type() != pugi::node_element) return;
    const QByteArray n = name.toUtf8();
    pugi::xml_attribute a = node_.attribute(n.constData());
    if (!a) a = node_.append_attribute(n.constData());
    a.set_value(value.toUtf8().constData());
}

XmlNode XmlNode::AppendChild(const XmlNode& child) {
    if (!node_ || !child.node_) return {};
    if (child.node_.parent()) return XmlNode(node_.append_move(child.node_));
    return XmlNode(node_.append_copy(child.node_));
}

bool XmlNode::RemoveChild(const XmlNode& child) {
    if (!node_ || !child.node_ || child.node_.parent() != node_) return false;
    return RemoveSubtree(node_, child.node_);
}

XmlNode XmlNode::SelectSingleNode(const QString& path) const {
    if (!node_) return {};
    return XmlNode(Select(node_, path, node_.type() == pugi::node_document));
}

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}

XmlDocument::XmlDocument(XmlDocument&& other)
    : buffer_(std::move(other.buffer_)), doc_(std::move(other.doc_)), error_(std::move(other.error_)) {
    other.Reset();
}

void XmlDocument::Reset() {
    doc_ = std::make_unique<pugi::xml_document>();
    buffer_.clear();
}

bool XmlDocument::LoadBuffer(pugi::xml_encoding encoding, BlankText blanks) {
    // In place: a large feed is not copied once more.
    const pugi::xml_parse_result result =
        doc_->load_buffer_inplace(buffer_.data(), static_cast<size_t>(buffer_.size()), ParseOptions(blanks), encoding);
    if (!result || !doc_->document_element()) {
        error_ = result ? QStringLiteral("No root element") : QString::fromUtf8(result.description());
        Reset();
        return false;
    }
    return true;
}

bool XmlDocument::LoadFile(const QString& path) {
    Reset();
    error_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = file.errorString();
        return false;
    }
    buffer_ = file.readAll();
    return LoadBuffer(pugi::encoding_auto, BlankText::Drop);
}

bool XmlDocument::LoadBytes(const QByteArray& bytes) {
    Reset();
    error_.clear();
    buffer_ = bytes;
    return LoadBuffer(pugi::encoding_auto, BlankText::Drop);
}

bool XmlDocument::LoadXml(const QString& text, BlankText blanks) {
    Reset();
    error_.clear();
    buffer_ = text.toUtf8();
    return LoadBuffer(pugi::encoding_utf8, blanks);
}

namespace {
// Collects pugixml's output straight into UTF-8 bytes.
struct ByteWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
};
}  // namespace

// The text is about as long as the bytes the document was read from: room for that and a
// little more is made at once, rather than the bytes being copied at every growth.
static QByteArray Serialize(const pugi::xml_document& doc, qsizetype expected) {
    ByteWriter writer;
    writer.bytes.reserve(expected + expected / 8 + 4096);
    for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
        if (IsHolder(top)) continue;
        top.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    }
    return writer.bytes;
}

QString XmlDocument::Xml() const { return QString::fromUtf8(Bytes()); }

QByteArray XmlDocument::Bytes() const { return Serialize(*doc_, buffer_.size()); }

bool XmlDocument::Save(const QString& path, QString* error) const { return WriteFileAtomically(path, Bytes(), error); }

XmlNode XmlDocument::DocumentElement() const {
    for (pugi::xml_node top = doc_->first_child(); top; top = top.next_sibling()) {
        if (top.type() == pugi::node_element && !IsHolder(top)) return XmlNode(top);
    }
    return {};
}

pugi::xml_node XmlDocument::Holder() {
    for (pugi::xml_node top = doc_->first_child(); top; top = top.next_sibling()) {
        if (IsHolder(top)) return top;
    }
    pugi::xml_node holder = doc_->append_child(pugi::node_element);
    holder.set_name(kHolderName);
    return holder;
}

XmlNode XmlDocument::CreateElement(const QString& name) {
    pugi::xml_node e = Holder().append_child(pugi::node_element);
    e.set_name(name.toUtf8().constData());
    return XmlNode(e);
}

XmlNode XmlDocument::AppendChild(const XmlNode& child) {
    if (!child) return {};
    pugi::xml_node placed = child.Raw().parent() ? doc_->append_move(child.Raw()) : doc_->append_copy(child.Raw());
    // Keep the holder last so the document element stays first.
    for (pugi::xml_node top = doc_->first_child(); top; top = top.next_sibling()) {
        if (IsHolder(top)) {
            doc_->append_move(top);
            break;
        }
    }
    return XmlNode(placed);
}

XmlNode XmlDocument::SelectSingleNode(const QString& path) const { return XmlNode(Select(*doc_, path, true)); }

}  // namespace platform
