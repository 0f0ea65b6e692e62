#include "feeds/FeedDataDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>
#include <cstring>

#include "core/mUtil.h"
#include "core/platform/Errors.h"
#include "feeds/FeedDates.h"
#include "feeds/ItemKey.h"
#include "feeds/clsMD5.h"

namespace {

using platform::XmlNode;

// The names of an item's children, in the order the program writes them.
constexpr const char* kFieldNames[] = {"title", "link", "date", "desc", "media"};
enum Field { kTitle = 0, kLink = 1, kDate = 2, kDesc = 3, kMedia = 4 };

bool IsFieldName(const char* name) {
    for (const char* f : kFieldNames) {
        if (std::strcmp(f, name) == 0) return true;
    }
    return false;
}

pugi::xml_node NthElement(const pugi::xml_node& parent, int n) {
    int i = 0;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (i++ == n) return c;
    }
    return {};
}

// A field of a stored item: the child of that name; in a file edited by hand that lacks
// it, the element at the field's position unless that one is another known field.
QString FieldText(const pugi::xml_node& item, Field field) {
    if (pugi::xml_node c = item.child(kFieldNames[field])) return XmlNode(c).Text();
    const pugi::xml_node at = NthElement(item, field);
    if (at && !IsFieldName(at.name())) return XmlNode(at).Text();
    return {};
}

// An attribute by name; failing that, the attribute at its position unless that one
// carries the other name. "" when there is none.
const char* RawAttribute(const pugi::xml_node& item, const char* name, int position, const char* otherName) {
    if (pugi::xml_attribute a = item.attribute(name)) return a.value();
    pugi::xml_attribute a = item.first_attribute();
    for (int i = 0; a && i < position; ++i) a = a.next_attribute();
    if (a && std::strcmp(a.name(), otherName) != 0) return a.value();
    return "";
}

QString AttributeText(const pugi::xml_node& item, const char* name, int position, const char* otherName) {
    return QString::fromUtf8(RawAttribute(item, name, position, otherName));
}

// The item's identifier (ItemKey::StoredId: an item stored without link and id has one
// made from its fields).
QString StoredId(const pugi::xml_node& item) {
    const QString id = AttributeText(item, "id", 0, "status");
    if (!id.isEmpty()) return id;
    return ItemKey::StoredId(id, FieldText(item, kLink), FieldText(item, kTitle), FieldText(item, kDate),
                             FieldText(item, kMedia), FieldText(item, kDesc));
}
QString StoredStatus(const pugi::xml_node& item) { return AttributeText(item, "status", 1, "id"); }

bool IsItem(const pugi::xml_node& node) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), "item") == 0;
}

// Whether the item's identifier is id (utf8: the same as bytes). Compared as the file's
// bytes where the item has an id, as nearly every item has: a look-up walks them all.
bool IdIs(const pugi::xml_node& item, const QString& id, const QByteArray& utf8) {
    const char* raw = RawAttribute(item, "id", 0, "status");
    if (*raw != '\0') return std::strcmp(raw, utf8.constData()) == 0;
    return StoredId(item) == id;
}

pugi::xml_node NextItem(pugi::xml_node node) {
    while (node && !IsItem(node)) node = node.next_sibling();
    return node;
}

// Which item a row's key (ItemKey::RowKey) finds: the first item whose identifier is the
// digest of the key and, where the item has a link, whose link is the key; failing that,
// when the key is that of an item without a link, the first item without a link that has
// its identifier. The same rule for the file's elements and for items read already.
class KeyMatch {
public:
    explicit KeyMatch(const QString& key) : key_(key) {
        try {
            digest_ = clsMD5().GetMD5(key);
        } catch (const platform::VbError&) {
            // A key too long to digest is no link of a stored item.
        }
        linkless_ = ItemKey::LinklessKeyId(key, linklessId_);
        digestUtf8_ = digest_.toUtf8();
        linklessUtf8_ = linklessId_.toUtf8();
    }

    // The first item element under items that the key finds, or a null node; id receives
    // the identifier it was found by.
    pugi::xml_node Find(const pugi::xml_node& items, QString* id = nullptr) const {
        return Find(
            NextItem(items.first_child()), [](const pugi::xml_node& c) { return NextItem(c.next_sibling()); },
            [](const pugi::xml_node& c, const QString& want, const QByteArray& utf8) { return IdIs(c, want, utf8); },
            [](const pugi::xml_node& c) { return FieldText(c, kLink); }, id);
    }
    // The position of the first of the items that the key finds, or -1.
    qsizetype Find(const QList<StoredItem>& items) const {
        const StoredItem* const end = items.constData() + items.size();
        const StoredItem* found = Find(
            items.isEmpty() ? nullptr : items.constData(),
            [end](const StoredItem* s) { return s + 1 < end ? s + 1 : nullptr; },
            [](const StoredItem* s, const QString& want, const QByteArray&) { return s->Id == want; },
            [](const StoredItem* s) { return s->Link; }, nullptr);
        return found ? found - items.constData() : -1;
    }

private:
    template <typename Item, typename Next, typename IdOf, typename LinkOf>
    Item Find(Item first, Next next, IdOf idIs, LinkOf linkOf, QString* id) const {
        if (!digest_.isEmpty()) {
            for (Item c = first; c; c = next(c)) {
                if (!idIs(c, digest_, digestUtf8_)) continue;
                // Some links of equal length share a digest: the link must be that link too.
                const QString link = linkOf(c);
                if (link.isEmpty() || link == key_) {
                    if (id) *id = digest_;
                    return c;
                }
            }
        }
        if (linkless_) {
            for (Item c = first; c; c = next(c)) {
                if (idIs(c, linklessId_, linklessUtf8_) && linkOf(c).isEmpty()) {
                    if (id) *id = linklessId_;
                    return c;
                }
            }
        }
        return Item();
    }

    QString key_;
    QString digest_;
    QByteArray digestUtf8_;
    bool linkless_ = false;
    QString linklessId_;
    QByteArray linklessUtf8_;
};

StoredItem ItemOf(const pugi::xml_node& item) {
    StoredItem s;
    s.Id = StoredId(item);
    s.Status = StoredStatus(item);
    s.Read = LeadingNumber(s.Status) != 0.0;
    s.Title = FieldText(item, kTitle);
    s.Link = FieldText(item, kLink);
    s.Date = FieldText(item, kDate);
    s.Description = FieldText(item, kDesc);
    s.Media = FieldText(item, kMedia);
    return s;
}

}  // namespace

void WarnFeedData(const QString& path, const QString& what) {
    qWarning().noquote() << "Feed Data file" << QDir::toNativeSeparators(path) << ":" << what;
}

FeedDataStatus FeedDataDocument::Load(const QString& path, const QString& from) {
    if (path.isEmpty()) return FeedDataStatus::InvalidId;
    if (!mUtil::FileExists(path)) return FeedDataStatus::Missing;
    if (!xml.LoadFile(from.isEmpty() ? path : from)) {
        WarnFeedData(path, QStringLiteral("does not load: ") + xml.ParseError());
        return FeedDataStatus::LoadFailed;
    }
    return Found();
}

FeedDataStatus FeedDataDocument::Found() {
    data = xml.SelectSingleNode(QStringLiteral(".//data"));
    items = xml.SelectSingleNode(QStringLiteral(".//data/items"));
    latest = xml.SelectSingleNode(QStringLiteral(".//data/latest"));
    return FeedDataStatus::Ok;
}

FeedDataStatus FeedDataDocument::Parse(const QString& path, const QByteArray* bytes) {
    if (path.isEmpty()) return FeedDataStatus::InvalidId;
    if (bytes == nullptr) return FeedDataStatus::Missing;
    if (!xml.LoadBytes(*bytes)) {
        WarnFeedData(path, QStringLiteral("does not load: ") + xml.ParseError());
        return FeedDataStatus::LoadFailed;
    }
    return Found();
}

FeedDataStatus FeedDataDocument::LoadForReading(const QString& path, bool& hasLatest, QString& latestKey) {
    return ForReading(Load(path), hasLatest, latestKey);
}

FeedDataStatus FeedDataDocument::ForReading(FeedDataStatus loaded, bool& hasLatest, QString& latestKey) const {
    if (loaded != FeedDataStatus::Ok) return loaded;
    if (latest) {
        hasLatest = true;
        latestKey = latest.Text();
    }
    return items ? FeedDataStatus::Ok : FeedDataStatus::NoItems;
}

FeedDataStatus FeedDataDocument::ForWrite(FeedDataStatus loaded, const QString& path, const char* seed,
                                          bool needItems) {
    FeedDataStatus status = loaded;
    if (status == FeedDataStatus::Missing) {
        xml.LoadXml(QString::fromLatin1(seed));
        data = xml.SelectSingleNode(QStringLiteral(".//data"));
        items = xml.SelectSingleNode(QStringLiteral(".//data/items"));
        latest = {};
        status = FeedDataStatus::Ok;
    }
    if (status != FeedDataStatus::Ok) return status;
    if (!data) {
        WarnFeedData(path, QStringLiteral("has no data element"));
        return FeedDataStatus::NoItems;
    }
    if (needItems && !items) items = XmlNode(data.Raw().prepend_child("items"));
    return FeedDataStatus::Ok;
}

QByteArray FeedDataDocument::Bytes() const { return xml.Bytes(); }

int FeedDataDocument::ItemCount() const {
    int count = 0;
    for (pugi::xml_node c = items.Raw().first_child(); c; c = c.next_sibling()) count += IsItem(c) ? 1 : 0;
    return count;
}

QList<StoredItem> FeedDataDocument::Items(const QStringList& pending) const {
    QList<StoredItem> out;
    for (pugi::xml_node c = items.Raw().first_child(); c; c = c.next_sibling()) {
        if (IsItem(c)) out.append(ItemOf(c));
    }
    for (const QString& key : pending) {
        const qsizetype i = KeyMatch(key).Find(out);
        if (i < 0) continue;
        out[i].Status = QStringLiteral("1");
        out[i].Read = true;
    }
    return out;
}

QSet<QString> FeedDataDocument::Identities() const {
    QSet<QString> identities;
    for (pugi::xml_node c = items.Raw().first_child(); c; c = c.next_sibling()) {
        if (IsItem(c)) identities.insert(NewItemRule::Identity(StoredId(c), FieldText(c, kLink), FieldText(c, kTitle)));
    }
    return identities;
}

pugi::xml_node FeedDataDocument::Find(const QString& key, QString* id) const {
    return KeyMatch(key).Find(items.Raw(), id);
}

qsizetype FindStoredItem(const QList<StoredItem>& items, const QString& key) { return KeyMatch(key).Find(items); }

FeedItemRecord FeedDataDocument::InfoOf(const pugi::xml_node& item, const QString& id) {
    FeedItemRecord info = ItemOf(item).Record();
    info.Id = id;
    return info;
}

qsizetype FeedDataDocument::TextBytes(const pugi::xml_node& item) {
    qsizetype bytes = 0;
    for (pugi::xml_node field = item.first_child(); field; field = field.next_sibling()) {
        for (pugi::xml_node text = field.first_child(); text; text = text.next_sibling())
            bytes += static_cast<qsizetype>(std::strlen(text.value()));
    }
    return bytes;
}

void FeedDataDocument::AppendItem(const FeedItemRecord& r) {
    // Built in place, as XmlNode would build it: a check of a large feed appends
    // hundreds of thousands of items, and the window waits for them.
    pugi::xml_node item = items.Raw().append_child("item");
    item.append_attribute("id").set_value(r.Id.toUtf8().constData());
    item.append_attribute("status").set_value("0");
    const QString values[] = {r.Title, r.Link, FeedDates::JoinIsoDate(r.Year, r.Month, r.Day, r.Time), r.Description,
                              r.Media};
    for (int i = 0; i < 5; ++i) {
        pugi::xml_node child = item.append_child(kFieldNames[i]);
        if (!values[i].isEmpty()) child.append_child(pugi::node_pcdata).set_value(values[i].toUtf8().constData());
    }
}

void FeedDataDocument::SetLatest(const QString& key) {
    if (!latest) latest = data.AppendChild(xml.CreateElement(QStringLiteral("latest")));
    latest.SetText(key);
}

int FeedDataDocument::SetReadMarks(const QStringList& keys) {
    if (!items) return 0;
    int found = 0;
    for (const QString& key : keys) {
        const pugi::xml_node match = Find(key);
        if (!match) continue;
        XmlNode(match).SetAttribute(QStringLiteral("status"), QStringLiteral("1"));
        ++found;
    }
    return found;
}

void FeedDataDocument::Remove(const pugi::xml_node& item) { items.RemoveChild(XmlNode(item)); }

FeedDataStatus FeedDataDocument::Save(const QString& path) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!xml.Save(path, &error)) {
        WarnFeedData(path, QStringLiteral("cannot be written: ") + error);
        return FeedDataStatus::WriteFailed;
    }
    return FeedDataStatus::Ok;
}
