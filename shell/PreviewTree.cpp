/*
 * Parses a page with Gumbo and copies what may be shown into a flat list of nodes linked by index.
 * Builder walks the body with a stack of its own: each child is classified, placed according to
 * the kept element around it, then added with its checked attributes, or unwrapped so that its
 * children go to that same element. The node list, the picture count, the font families and the
 * line-start flag carry over from one step to the next, so nodes must be added in page order. The
 * result holds copies only and outlives the parse. A separate walk collects the style sheets of a
 * template.
 */
#include "shell/PreviewTree.h"

#include <gumbo.h>

#include <QByteArray>
#include <QRegularExpression>
#include <optional>

#include "shell/PreviewPage.h"
#include "shell/PreviewStyle.h"

namespace PreviewPage {

bool NameIn(const QString& name, std::initializer_list<const char*> names) { return OneOf(name, names); }

bool IsTablePart(const QString& name) {
    return NameIn(name, {"table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption"});
}
// br and hr count as blocks so that adding one sets the line-start flag in Build, and LineBreak
// does not add a second break right after it.
bool IsBlock(const QString& name) {
    return NameIn(name, {"p",     "div", "h1", "h2", "h3",      "h4",     "h5",    "h6",    "blockquote",
                         "pre",   "ul",  "ol", "li", "dl",      "dt",     "dd",    "hr",    "br",
                         "table", "tr",  "td", "th", "caption", "center", "thead", "tbody", "tfoot"});
}
// These hold nothing: Build does not descend into them, and Placed exempts them from the nesting
// limit.
bool IsVoid(const QString& name) { return NameIn(name, {"br", "hr", "img"}); }

namespace {

// Lists and quotes: they indent what they hold.
bool Indents(const QString& name) { return NameIn(name, {"ul", "ol", "dl", "blockquote"}); }

enum class Take { Keep, Unwrap, Drop };

// What becomes of an element of the page: the name it is written out as, or unwrapped
// (its contents stay), or dropped with its contents.
std::pair<Take, QString> Classify(const GumboNode* node) {
    const GumboElement& e = node->v.element;
    // Checked before the tag, since SVG has elements such as a whose names are also HTML names.
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return {Take::Drop, {}};
    // A tag Gumbo does not know has no usable name to look up, so it is settled here; its contents
    // stay.
    if (e.tag == GUMBO_TAG_UNKNOWN) return {Take::Unwrap, {}};
    const QString name = QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    if (NameIn(name,
               {"p",     "div",    "h1",   "h2",  "h3",      "h4",   "h5",    "h6",     "blockquote", "pre",   "ul",
                "ol",    "li",     "dl",   "dt",  "dd",      "hr",   "br",    "center", "table",      "thead", "tbody",
                "tfoot", "tr",     "td",   "th",  "caption", "a",    "b",     "strong", "i",          "em",    "u",
                "s",     "strike", "del",  "ins", "sub",     "sup",  "small", "big",    "code",       "tt",    "kbd",
                "samp",  "var",    "cite", "dfn", "q",       "font", "span",  "img"}))
        return {Take::Keep, name};
    if (NameIn(name, {"article", "section",    "header",    "footer",  "nav",     "aside",  "main",
                      "figure",  "figcaption", "address",   "details", "summary", "hgroup", "fieldset",
                      "legend",  "listing",    "plaintext", "xmp",     "dir",     "menu"})) {
        if (NameIn(name, {"listing", "plaintext", "xmp"})) return {Take::Keep, QStringLiteral("pre")};
        if (NameIn(name, {"dir", "menu"})) return {Take::Keep, QStringLiteral("ul")};
        return {Take::Keep, QStringLiteral("div")};
    }
    if (NameIn(name, {"nobr", "abbr", "acronym", "mark", "time", "bdi", "bdo", "label", "button", "output", "data",
                      "ruby", "rb", "rtc"}))
        return {Take::Keep, QStringLiteral("span")};
    // Scripts, styles, what is never shown, forms, embedded documents and media (their
    // fallback text is for browsers without them, which show nothing else).
    if (NameIn(name, {"script",   "style",    "template", "head",     "title", "meta",     "link",   "base",
                      "iframe",   "object",   "embed",    "applet",   "audio", "video",    "canvas", "svg",
                      "math",     "noembed",  "noframes", "frameset", "frame", "select",   "option", "optgroup",
                      "datalist", "textarea", "input",    "keygen",   "map",   "area",     "param",  "source",
                      "track",    "rp",       "rt",       "dialog",   "col",   "colgroup", "image",  "isindex",
                      "basefont", "bgsound",  "progress", "meter"}))
        return {Take::Drop, {}};
    if (name == QLatin1String("wbr")) return {Take::Keep, QStringLiteral("wbr")};
    // What Gumbo knows but no list above names, such as form, loses its element and keeps its
    // contents.
    return {Take::Unwrap, {}};
}

// A missing attribute and an empty one both come back as an empty string; where the difference
// matters, ask HasAttr.
QString Attr(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}
bool HasAttr(const GumboNode* node, const char* name) {
    return gumbo_get_attribute(&node->v.element.attributes, name) != nullptr;
}

// Characters the browser's document reads as its own structure (frames, objects,
// paragraph ends) or that are no text at all.
QString CleanText(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    // Each character is replaced by one space, so the length stays the same during the loop.
    // Newline and tab are kept, as preformatted text needs them; a carriage return becomes a
    // space.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && c != u'\n' && c != u'\t') || c == 0x7F || c == 0xFFFC || c == 0xFFFE || c == 0xFFFF ||
            (c >= 0xFDD0 && c <= 0xFDEF)) {
            text[i] = QChar(u' ');
        } else if (c == 0x2028 || c == 0x2029) {
            text[i] = QChar(u' ');
        }
    }
    return text;
}

// Nodes refer to each other by index because the vector moves its elements as it grows; do not
// hold a reference to a node across an append. A parent is added before its children, so its index
// is lower than theirs.
class Builder {
public:
    std::vector<Node> nodes;
    QStringList images;
    // Sources that at least one kept picture gives both a width and a height for.
    QSet<QString> sizedImages;

    Builder() {
        // The body takes index 0, which is the parent the first frame in Build starts with.
        nodes.push_back(Node{});  // the body
        nodes[0].name = QStringLiteral("body");
    }

    // Walks depth first with an explicit stack, so deeply nested markup cannot exhaust the call
    // stack. A frame remembers its next child and is resumed when the frames above it are popped.
    void Build(const GumboNode* body) {
        struct Frame {
            const GumboNode* node;
            unsigned next;
            int parent;               // the kept node its children go into
            int depth;                // kept elements around
            int indent;               // kept lists and quotes around
            bool breakAfter = false;  // a block unwrapped: its end ends a line
            bool inLink = false;      // within a link kept
        };
        std::vector<Frame> stack;
        stack.push_back({body, 0, 0, 0, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const GumboVector& children = f.node->v.element.children;
            if (f.next >= children.length) {
                // Runs after the last child, so the break comes behind everything the unwrapped
                // block held.
                if (f.breakAfter) LineBreak(f.parent);
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
            // Copied before anything is pushed: a push may move the stack's storage, and f would
            // then refer to freed memory.
            const int parent = f.parent;
            const int depth = f.depth;
            const int indent = f.indent;
            const bool inLink = f.inLink;
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA: AddText(parent, child); break;
            case GUMBO_NODE_ELEMENT: {
                auto [take, name] = Classify(child);
                if (take == Take::Drop) break;
                bool block = false;
                if (take == Take::Keep) {
                    // Asked of the name before placement, since Placed may empty it. A block that
                    // is refused is still known as one and gets its line breaks.
                    block = IsBlock(name);
                    name = Placed(name, parent, depth, indent, inLink);
                }
                if (name.isEmpty()) take = Take::Unwrap;
                if (take == Take::Unwrap) {
                    // A block that loses its element still stands on lines of its own.
                    if (block) LineBreak(parent);
                    // The children go to the same parent at the same depth, so an unwrapped
                    // element uses up no nesting. For a div unwrapped between the texts "a" and
                    // "c" and holding "b", the nodes are a, br, b, br, c.
                    stack.push_back({child, 0, parent, depth, indent, block, inLink});
                    break;
                }
                // Set before the children are visited, so an unwrapped block that comes first
                // inside this one adds no empty line.
                if (IsBlock(name)) atLineStart_ = true;
                const int kept = AddElement(parent, name, child);
                // A negative index means there is no node to put children into, so they are
                // skipped with the element.
                if (kept < 0 || IsVoid(name)) break;
                stack.push_back({child, 0, kept, depth + 1, indent + (Indents(name) ? 1 : 0), false,
                                 inLink || name == QLatin1String("a")});
                break;
            }
            default:  // comments, the template's contents
                break;
            }
        }
    }

    // Table parts, list items and definitions stand only in their own elements; where
    // the element around them was not kept, they are blocks. Beyond the nesting allowed
    // an element is unwrapped (an empty name).
    QString Placed(const QString& name, int parent, int depth, int indent, bool inLink) const {
        // The nearest kept element, which need not be the parent in the page: unwrapped elements
        // between the two do not count.
        const QString& around = nodes[parent].name;
        // A link keeps its element at any depth, unless it is in a link already (a link adds
        // one level at most); a table is kept whole or not at all (its rows and cells add
        // three levels).
        const bool tablePart = IsTablePart(name) && name != QLatin1String("table") && name != QLatin1String("caption");
        const bool link = name == QLatin1String("a") && !inLink;
        // A table must fit with a group, a row and a cell inside it, hence 4; having reserved that
        // room, its parts skip the check. At depth kMaxNesting - 3 a div still fits, but a table
        // would reach kMaxNesting + 1 and is unwrapped.
        if (depth + (name == QLatin1String("table") ? 4 : 1) > kMaxNesting && !IsVoid(name) && !link && !tablePart)
            return {};
        // Lists and quotes have a tighter limit of their own. An item of a list unwrapped here
        // becomes a div below if its nearest kept element is no ul or ol.
        if (Indents(name) && indent >= kMaxIndentNesting) return {};
        if (name == QLatin1String("li")) return NameIn(around, {"ul", "ol"}) ? name : QStringLiteral("div");
        if (NameIn(name, {"dt", "dd"})) return around == QLatin1String("dl") ? name : QStringLiteral("div");
        // Groups and rows without their table are unwrapped, while cells turn into divs: the cells
        // hold the content and keep it apart.
        if (NameIn(name, {"thead", "tbody", "tfoot"})) return around == QLatin1String("table") ? name : QString();
        if (name == QLatin1String("tr")) {
            return NameIn(around, {"table", "thead", "tbody", "tfoot"}) ? name : QString();
        }
        if (NameIn(name, {"td", "th"})) return around == QLatin1String("tr") ? name : QStringLiteral("div");
        if (name == QLatin1String("caption")) return around == QLatin1String("table") ? name : QStringLiteral("div");
        // What tables hold between their rows and cells is no content of theirs.
        return name;
    }

    void AddText(int parent, const GumboNode* node) {
        // Blanks between the rows and cells of a table, or the items of a list, are no
        // content of theirs.
        if (node->type == GUMBO_NODE_WHITESPACE && node->parent && node->parent->type == GUMBO_NODE_ELEMENT) {
            // Looks at the parent in the page, not the kept one, so the blanks go even where the
            // table or list itself was unwrapped.
            const GumboTag around = node->parent->v.element.tag;
            if (around == GUMBO_TAG_TABLE || around == GUMBO_TAG_THEAD || around == GUMBO_TAG_TBODY ||
                around == GUMBO_TAG_TFOOT || around == GUMBO_TAG_TR || around == GUMBO_TAG_UL ||
                around == GUMBO_TAG_OL || around == GUMBO_TAG_DL)
                return;
        }
        QString text = CleanText(node->v.text.text);
        if (text.isEmpty()) return;
        // Blanks do not count as the start of a line's text; otherwise the space between two
        // blocks would bring on a needless line break.
        if (node->type != GUMBO_NODE_WHITESPACE) atLineStart_ = false;
        Node n;
        n.text = true;
        n.content = std::move(text);
        n.parent = parent;
        nodes.push_back(std::move(n));
        nodes[parent].children.push_back(static_cast<int>(nodes.size() - 1));
    }

    // Links the node both ways and returns its index. The parent is looked up again after the
    // push, because the push may have moved it. Children are listed in the order they are
    // appended, which is page order.
    int Append(int parent, Node n) {
        n.parent = parent;
        nodes.push_back(std::move(n));
        const int index = static_cast<int>(nodes.size() - 1);
        nodes[parent].children.push_back(index);
        return index;
    }

    // The element with the attributes kept; -1 when it stands for nothing (a picture that
    // is not fetched and has no alternative text).
    int AddElement(int parent, const QString& name, const GumboNode* g) {
        Node n;
        n.name = name;
        Attributes& a = n.attributes;
        auto keepColor = [&](const char* attr, const char* as) {
            if (const std::optional<QString> c = AttributeColor(Attr(g, attr))) a.append({QString::fromLatin1(as), *c});
        };
        auto keepAlign = [&](std::initializer_list<const char*> allowed) {
            const QString v = Trimmed(Attr(g, "align")).toLower();
            if (OneOf(v, allowed)) a.append({QStringLiteral("align"), v});
        };
        // Tells CleanStyle which rules for sizes apply to this element.
        const Sized sized = name == QLatin1String("table") ? Sized::Table
                            : NameIn(name, {"td", "th"})   ? Sized::Cell
                            : name == QLatin1String("img") ? Sized::Image
                                                           : Sized::None;
        StyleExtras extras;
        QString style;
        // Cleaned before the branches below, since extras can carry a picture's width and height
        // for AddImage and the wrapping used for n.pre. The families are shared with the face
        // attribute of font, so both draw on one set for the whole page.
        if (HasAttr(g, "style")) style = CleanStyle(Attr(g, "style"), sized, families_, extras);

        if (name == QLatin1String("a")) {
            const QString href = Trimmed(Attr(g, "href"));
            // An address that is empty or too long leaves only the attribute out; the link's
            // element and text stay.
            if (!href.isEmpty() && href.size() <= 4096) a.append({QStringLiteral("href"), href});
            for (const char* anchor : {"name", "id"}) {
                const QString v = Trimmed(Attr(g, anchor));
                if (!v.isEmpty() && v.size() <= 128) a.append({QString::fromLatin1(anchor), v});
            }
        } else if (name == QLatin1String("img")) {
            // Returns at once, so the steps for dir, class and style further down do not apply to
            // pictures; AddImage writes the style itself.
            return AddImage(parent, g, std::move(n), extras.imageWidth, extras.imageHeight, style);
        } else if (name == QLatin1String("table")) {
            if (const auto w = AttributeSize(Attr(g, "width"), 2000, true)) a.append({QStringLiteral("width"), *w});
            if (const auto b = AttributeNumber(Attr(g, "border"), 0, 8))
                a.append({QStringLiteral("border"), QString::number(*b)});
            for (const char* spacing : {"cellpadding", "cellspacing"}) {
                if (const auto s = AttributeNumber(Attr(g, spacing), 0, 20))
                    a.append({QString::fromLatin1(spacing), QString::number(*s)});
            }
            keepColor("bgcolor", "bgcolor");
            keepAlign({"left", "right", "center"});
        } else if (NameIn(name, {"td", "th"})) {
            // A span of 1 is the default and is left out; MeasureTables reads a missing span as 1.
            if (const auto c = AttributeNumber(Attr(g, "colspan"), 1, kMaxColSpan); c && *c > 1)
                a.append({QStringLiteral("colspan"), QString::number(*c)});
            // Zero is kept, unlike 1: it means the rest of the row group, and MeasureTables
            // replaces it with the number of rows left.
            if (const auto r = AttributeNumber(Attr(g, "rowspan"), 0, 65534); r && *r != 1)
                a.append({QStringLiteral("rowspan"), QString::number(*r)});
            if (const auto w = AttributeSize(Attr(g, "width"), 2000, true)) a.append({QStringLiteral("width"), *w});
            if (const auto h = AttributeSize(Attr(g, "height"), 400, false)) a.append({QStringLiteral("height"), *h});
            keepColor("bgcolor", "bgcolor");
            keepAlign({"left", "right", "center", "justify"});
            const QString valign = Trimmed(Attr(g, "valign")).toLower();
            if (OneOf(valign, {"top", "middle", "bottom", "baseline"})) a.append({QStringLiteral("valign"), valign});
        } else if (name == QLatin1String("tr")) {
            keepColor("bgcolor", "bgcolor");
            keepAlign({"left", "right", "center", "justify"});
            const QString valign = Trimmed(Attr(g, "valign")).toLower();
            if (OneOf(valign, {"top", "middle", "bottom", "baseline"})) a.append({QStringLiteral("valign"), valign});
        } else if (name == QLatin1String("font")) {
            keepColor("color", "color");
            const QString size = Trimmed(Attr(g, "size"));
            // A sign makes the size relative to the text around it, so signed and plain values
            // have different ranges.
            if (!size.isEmpty() && (size[0] == u'+' || size[0] == u'-')) {
                if (const auto s = AttributeNumber(size, -4, 4)) {
                    // QString::number writes a minus but no plus. Without the plus added here, +2
                    // would be written as 2 and read as an absolute size.
                    a.append(
                        {QStringLiteral("size"), (*s >= 0 ? QStringLiteral("+") : QString()) + QString::number(*s)});
                }
            } else if (const auto s = AttributeNumber(size, 1, 7)) {
                a.append({QStringLiteral("size"), QString::number(*s)});
            }
            if (HasAttr(g, "face")) {
                if (const std::optional<QString> f = families_.Take(Attr(g, "face")))
                    a.append({QStringLiteral("face"), *f});
            }
        } else if (name == QLatin1String("ol")) {
            if (const auto s = AttributeNumber(Attr(g, "start"), -1000000, 1000000))
                a.append({QStringLiteral("start"), QString::number(*s)});
            // Not lowercased, unlike the type of ul: "a" and "A" number the items differently.
            const QString type = Trimmed(Attr(g, "type"));
            if (OneOf(type, {"1", "a", "A", "i", "I"})) a.append({QStringLiteral("type"), type});
        } else if (name == QLatin1String("ul")) {
            const QString type = Trimmed(Attr(g, "type")).toLower();
            if (OneOf(type, {"disc", "circle", "square"})) a.append({QStringLiteral("type"), type});
        } else if (name == QLatin1String("hr")) {
            if (const auto w = AttributeSize(Attr(g, "width"), 2000, true)) a.append({QStringLiteral("width"), *w});
            if (const auto s = AttributeNumber(Attr(g, "size"), 1, 20))
                a.append({QStringLiteral("size"), QString::number(*s)});
            keepAlign({"left", "right", "center"});
        } else if (NameIn(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "caption"})) {
            keepAlign({"left", "right", "center", "justify"});
        }
        if (NameIn(name, {"p",      "div", "h1", "h2",   "h3", "h4",         "h5",  "h6",     "span", "li",
                          "ul",     "ol",  "dl", "dt",   "dd", "blockquote", "pre", "center", "a",    "b",
                          "strong", "i",   "em", "font", "td", "th",         "tr",  "table"})) {
            const QString dir = Trimmed(Attr(g, "dir")).toLower();
            if (OneOf(dir, {"ltr", "rtl"})) a.append({QStringLiteral("dir"), dir});
        }
        const QString cls = Trimmed(Attr(g, "class"));
        // One character outside the set, or more than 64 in all, drops the whole attribute rather
        // than part of it. Being static, the expression is compiled once.
        static const QRegularExpression classes(QStringLiteral("^[A-Za-z0-9_ -]{1,64}$"));
        if (classes.match(cls).hasMatch()) a.append({QStringLiteral("class"), cls});
        n.pre = name == QLatin1String("pre") || extras.wrapsPre;
        if (!style.isEmpty()) a.append({QStringLiteral("style"), style});
        // Becomes a text node in place of an element, and the attributes gathered in n are
        // discarded. TextBounds sees kBreakChance as the end of a word, so its count of letters
        // starts again there. The -1 keeps Build from descending.
        if (name == QLatin1String("wbr")) {
            // A break chance of the page's own.
            Node t;
            t.text = true;
            t.content = QString(QChar(kBreakChance));
            Append(parent, std::move(t));
            return -1;
        }
        return Append(parent, std::move(n));
    }

    // Takes n by value and adds it only if the picture is kept; otherwise its alternative text, if
    // there is some, goes in as a plain text node. Sizes passed in come from the style and win
    // over the attributes.
    int AddImage(int parent, const GumboNode* g, Node n, std::optional<QString> width, std::optional<QString> height,
                 const QString& style) {
        const QString src = Trimmed(Attr(g, "src"));
        const QString alt = Attr(g, "alt").simplified().left(256);
        // The limit counts pictures as they stand in the page: a source used twice takes two
        // places.
        if (src.isEmpty() || src.size() > 4096 || images.size() >= kMaxImages) {
            if (!alt.isEmpty()) {
                Node t;
                t.text = true;
                t.content = alt;
                Append(parent, std::move(t));
            }
            return -1;
        }
        if (!width) width = AttributeSize(Attr(g, "width"), kMaxImageSide, false);
        if (!height) height = AttributeSize(Attr(g, "height"), kMaxImageSide, false);
        // Both sizes kept within the largest picture, in proportion.
        if (width && height) {
            const double w = width->toDouble(), h = height->toDouble();
            // The sizes as the page wrote them, since clamping each side alone loses the
            // proportion. A value that does not parse falls back to the size already found.
            const double rawW = ParseLength(Attr(g, "width")).value_or(Length{Length::Px, w}).value;
            const double rawH = ParseLength(Attr(g, "height")).value_or(Length{Length::Px, h}).value;
            // The longer side decides. If kMaxImageSide were 1000, a picture of 4000 by 2000 would
            // get min(1, 0.25, 0.5) = 0.25 and become 1000 by 500; clamped side by side it would
            // be 1000 by 1000. The 1.0 keeps small pictures from being enlarged.
            const double scale =
                std::min({1.0, kMaxImageSide / std::max(rawW, 1.0), kMaxImageSide / std::max(rawH, 1.0)});
            if (scale < 1.0 && rawW > 0 && rawH > 0) {
                // At least 1, so that the short side of a very thin picture is not rounded to 0.
                width = QString::number(std::max<long>(1, std::lround(rawW * scale)));
                height = QString::number(std::max<long>(1, std::lround(rawH * scale)));
            }
        }
        Attributes& a = n.attributes;
        a.append({QStringLiteral("src"), src});
        if (!alt.isEmpty()) a.append({QStringLiteral("alt"), alt});
        if (width) a.append({QStringLiteral("width"), *width});
        if (height) a.append({QStringLiteral("height"), *height});
        const QString align = Trimmed(Attr(g, "align")).toLower();
        if (OneOf(align, {"left", "right", "middle", "top", "bottom"})) a.append({QStringLiteral("align"), align});
        if (!style.isEmpty()) a.append({QStringLiteral("style"), style});
        images << src;
        if (width && height) sizedImages.insert(src);
        return Append(parent, std::move(n));
    }

    // A line break, unless a line has just begun.
    void LineBreak(int parent) {
        // Several unwrapped blocks that end together give one break: the first adds it and sets
        // the flag, the others find it set.
        if (atLineStart_) return;
        Node br;
        br.name = QStringLiteral("br");
        Append(parent, std::move(br));
        atLineStart_ = true;
    }

private:
    FontFamilies families_;
    // Starts true, so an unwrapped block at the top of the page puts no empty line before it.
    bool atLineStart_ = true;
};

// Looks only at direct children, which is enough for the body, a child of the html root. Returns
// null if there is none.
const GumboNode* FindElement(const GumboNode* root, GumboTag tag) {
    if (!root || (root->type != GUMBO_NODE_ELEMENT && root->type != GUMBO_NODE_DOCUMENT)) return nullptr;
    const GumboVector& children =
        root->type == GUMBO_NODE_DOCUMENT ? root->v.document.children : root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(children.data[i]);
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == tag) return c;
    }
    return nullptr;
}

// One parse of a page, freed with it.
class Parsed {
public:
    // The bytes are kept as a member because Gumbo's nodes point into the source text; they have
    // to live as long as the output.
    explicit Parsed(const QString& page) : utf8_(page.toUtf8()) {
        options_ = kGumboDefaultOptions;
        options_.max_errors = 0;  // a page of errors would keep every one of them
        output_ = gumbo_parse_with_options(&options_, utf8_.constData(), static_cast<size_t>(utf8_.size()));
    }
    // Gumbo frees through the allocator in the options, so these must be the ones the page was
    // parsed with.
    ~Parsed() { gumbo_destroy_output(&options_, output_); }
    // A copy would free the same output twice.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    const GumboNode* Html() const { return output_->root; }
    const GumboNode* Body() const { return FindElement(output_->root, GUMBO_TAG_BODY); }

private:
    QByteArray utf8_;
    GumboOptions options_;
    GumboOutput* output_;
};

}  // namespace

// A page without a body element, such as a frameset, gives a tree of the lone body node.
KeptTree KeepPage(const QString& page) {
    Builder builder;
    {
        // The parse ends with this block, before the result is returned; the builder has copied
        // all it needs from it.
        const Parsed parsed(page);
        if (const GumboNode* body = parsed.Body()) builder.Build(body);
    }
    return KeptTree{std::move(builder.nodes), std::move(builder.images), std::move(builder.sizedImages)};
}

QString StyleSheetOf(const QString& templatePage) {
    const Parsed parsed(templatePage);
    QString css;
    // Html() gives the root, so style elements in both the head and the body are found.
    std::vector<const GumboNode*> stack{parsed.Html()};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT) continue;
        const GumboVector& children = n->v.element.children;
        if (n->v.element.tag == GUMBO_TAG_STYLE) {
            for (unsigned i = 0; i < children.length; ++i) {
                const auto* t = static_cast<const GumboNode*>(children.data[i]);
                if (t->type == GUMBO_NODE_TEXT || t->type == GUMBO_NODE_WHITESPACE)
                    css += QString::fromUtf8(t->v.text.text);
            }
            // Keeps the last rule of one style element apart from the first of the next.
            css += QLatin1Char('\n');
            continue;
        }
        // Pushed last to first, so that the first child is popped first and the sheets come out in
        // document order, on which CSS relies when rules of equal weight compete. Counting down to
        // 1 and using i - 1 keeps the unsigned index from wrapping when there are no children.
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    return css;
}

}  // namespace PreviewPage
