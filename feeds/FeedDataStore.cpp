#include "feeds/FeedDataStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/stat.h>

#include "core/mUtil.h"
#include "core/platform/Errors.h"
#include "core/platform/XmlDom.h"
#include "feeds/AwayWork.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedDates.h"
#include "feeds/ItemKey.h"
#include "feeds/SliceClock.h"
#include "feeds/clsMD5.h"

namespace {

using platform::XmlDocument;
using platform::XmlNode;

constexpr char kItemsSeed[] = "<data><items/></data>";
constexpr char kDataSeed[] = "<data/>";

// The names of an item's children, in the order the program writes them.
constexpr const char* kFieldNames[] = {"title", "link", "date", "desc", "media"};
enum Field { kTitle = 0, kLink = 1, kDate = 2, kDesc = 3, kMedia = 4 };

struct Doc {
    XmlDocument xml;
    XmlNode data;
    XmlNode items;
    XmlNode latest;
};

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

void Warn(const QString& path, const QString& what) {
    qWarning().noquote() << "Feed Data file" << QDir::toNativeSeparators(path) << ":" << what;
}

FeedDataStatus LoadExisting(const QString& path, Doc& d) {
    if (path.isEmpty()) return FeedDataStatus::InvalidId;
    // A save handed to the writer comes first.
    FeedDataWriter::Instance().AwaitSaved(path);
    if (!mUtil::FileExists(path)) return FeedDataStatus::Missing;
    if (!d.xml.LoadFile(path)) {
        Warn(path, QStringLiteral("does not load: ") + d.xml.ParseError());
        return FeedDataStatus::LoadFailed;
    }
    d.data = d.xml.SelectSingleNode(QStringLiteral(".//data"));
    d.items = d.xml.SelectSingleNode(QStringLiteral(".//data/items"));
    d.latest = d.xml.SelectSingleNode(QStringLiteral(".//data/latest"));
    return FeedDataStatus::Ok;
}

// Loads the file for reading: the newest key when the file has one, and NoItems when
// it holds no "items" element.
FeedDataStatus LoadForReading(const QString& path, Doc& d, bool& hasLatest, QString& latestKey) {
    const FeedDataStatus status = LoadExisting(path, d);
    if (status != FeedDataStatus::Ok) return status;
    if (d.latest) {
        hasLatest = true;
        latestKey = d.latest.Text();
    }
    return d.items ? FeedDataStatus::Ok : FeedDataStatus::NoItems;
}

// Loads the file for a change; a missing file starts from the seed text. With needItems,
// a "data" element without "items" gets one (before "latest"), so that items are never
// dropped for want of it.
FeedDataStatus LoadForWrite(const QString& path, Doc& d, const char* seed, bool needItems) {
    FeedDataStatus status = LoadExisting(path, d);
    if (status == FeedDataStatus::Missing) {
        d.xml.LoadXml(QString::fromLatin1(seed));
        d.data = d.xml.SelectSingleNode(QStringLiteral(".//data"));
        d.items = d.xml.SelectSingleNode(QStringLiteral(".//data/items"));
        status = FeedDataStatus::Ok;
    }
    if (status != FeedDataStatus::Ok) return status;
    if (!d.data) {
        Warn(path, QStringLiteral("has no data element"));
        return FeedDataStatus::NoItems;
    }
    if (needItems && !d.items) d.items = XmlNode(d.data.Raw().prepend_child("items"));
    return FeedDataStatus::Ok;
}

// What tells whether a file changed between two moments: this process's saves of it,
// and the file as the system sees it (a file replaced, edited or deleted by anyone).
struct FileStamp {
    quint64 saves = 0;
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// This process's saves of Feed Data files, by path: how many, on any thread, and the
// last saves of read marks alone (the writer's), each as the file's stamp before and
// after it. Made once and never destroyed: the writer's thread may save while the
// process ends.
struct SaveLedger {
    static constexpr qsizetype kMarkSavesKept = 16;
    std::mutex mutex;
    QHash<QString, quint64> counts;
    QHash<QString, QList<std::pair<FileStamp, FileStamp>>> markSaves;
};

SaveLedger& Ledger() {
    static SaveLedger* const ledger = new SaveLedger;
    return *ledger;
}

void CountSave(const QString& path) {
    const std::lock_guard lock(Ledger().mutex);
    ++Ledger().counts[path];
}

void RecordMarkSave(const QString& path, const FileStamp& before, const FileStamp& after) {
    const std::lock_guard lock(Ledger().mutex);
    QList<std::pair<FileStamp, FileStamp>>& saves = Ledger().markSaves[path];
    saves.append({before, after});
    if (saves.size() > SaveLedger::kMarkSavesKept) saves.removeFirst();
}

// Whether the file went from the stamp to now through saves of read marks alone; the
// stamp then becomes now.
bool ChangedByMarksOnly(const QString& path, FileStamp& stamp, const FileStamp& now) {
    const std::lock_guard lock(Ledger().mutex);
    const QList<std::pair<FileStamp, FileStamp>> saves = Ledger().markSaves.value(path);
    FileStamp at = stamp;
    for (qsizetype followed = 0; !(at == now); ++followed) {
        const auto next = std::find_if(saves.cbegin(), saves.cend(), [&](const auto& s) { return s.first == at; });
        if (next == saves.cend() || followed >= saves.size()) return false;
        at = next->second;
    }
    stamp = now;
    return true;
}

FileStamp StampOf(const QString& path) {
    FileStamp s;
    {
        const std::lock_guard lock(Ledger().mutex);
        s.saves = Ledger().counts.value(path);
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.inode = static_cast<quint64>(st.st_ino);
        s.size = static_cast<qint64>(st.st_size);
        s.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.changedNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    return s;
}

FeedDataStatus Save(const QString& path, const Doc& d) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    CountSave(path);
    QString error;
    if (!d.xml.Save(path, &error)) {
        Warn(path, QStringLiteral("cannot be written: ") + error);
        return FeedDataStatus::WriteFailed;
    }
    return FeedDataStatus::Ok;
}

// Sets "status" to "1" on the item each key finds; how many keys found one.
int SetReadMarks(Doc& d, const QStringList& keys) {
    if (!d.items) return 0;
    int found = 0;
    for (const QString& key : keys) {
        const pugi::xml_node match = KeyMatch(key).Find(d.items.Raw());
        if (!match) continue;
        XmlNode(match).SetAttribute(QStringLiteral("status"), QStringLiteral("1"));
        ++found;
    }
    return found;
}

// Saves a change made under a hold, with the read marks still pending for the file; they
// stay pending when the save fails.
FeedDataStatus SaveHeld(FeedDataWriter::Hold& hold, const QString& path, Doc& d) {
    const QStringList marks = hold.TakeMarks();
    SetReadMarks(d, marks);
    const FeedDataStatus status = Save(path, d);
    if (status != FeedDataStatus::Ok) hold.GiveBack(marks);
    return status;
}

// The document just saved as the file at path, kept as the copy of the window that keeps
// that file: it need not read the file again. Left empty.
void KeepSaved(const QString& path, Doc& d);

// The items of a loaded file, those with a read mark pending as read already. The marks
// are those pending before the file was loaded: a mark saved meanwhile is in the file.
QList<StoredItem> ItemsOf(const Doc& d, const QStringList& pending) {
    QList<StoredItem> items;
    for (pugi::xml_node c = d.items.Raw().first_child(); c; c = c.next_sibling()) {
        if (IsItem(c)) items.append(ItemOf(c));
    }
    for (const QString& key : pending) {
        const qsizetype i = KeyMatch(key).Find(items);
        if (i < 0) continue;
        items[i].Status = QStringLiteral("1");
        items[i].Read = true;
    }
    return items;
}

// About how many bytes the item's texts hold.
qsizetype TextBytes(const pugi::xml_node& item) {
    qsizetype bytes = 0;
    for (pugi::xml_node field = item.first_child(); field; field = field.next_sibling()) {
        for (pugi::xml_node text = field.first_child(); text; text = text.next_sibling())
            bytes += static_cast<qsizetype>(std::strlen(text.value()));
    }
    return bytes;
}

// The stored item as "getinfo" gives it, with the identifier it was found by.
FeedItemRecord InfoOf(const pugi::xml_node& item, const QString& id) {
    FeedItemRecord info = ItemOf(item).Record();
    info.Id = id;
    return info;
}

void AppendItem(Doc& d, const FeedItemRecord& r) {
    // Built in place, as XmlNode would build it: a check of a large feed appends
    // hundreds of thousands of items, and the window waits for them.
    pugi::xml_node item = d.items.Raw().append_child("item");
    item.append_attribute("id").set_value(r.Id.toUtf8().constData());
    item.append_attribute("status").set_value("0");
    const QString values[] = {r.Title, r.Link, FeedDates::JoinIsoDate(r.Year, r.Month, r.Day, r.Time), r.Description,
                              r.Media};
    for (int i = 0; i < 5; ++i) {
        pugi::xml_node child = item.append_child(kFieldNames[i]);
        if (!values[i].isEmpty()) child.append_child(pugi::node_pcdata).set_value(values[i].toUtf8().constData());
    }
}

void SetLatest(Doc& d, const QString& key) {
    if (!d.latest) {
        d.latest = d.data.AppendChild(d.xml.CreateElement(QStringLiteral("latest")));
    }
    d.latest.SetText(key);
}

}  // namespace

double LeadingNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i;
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i;
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? value : 0.0;
}

NewItemRule::NewItemRule(QString& latestKey, StoredTest isStored)
    : latestKey_(latestKey), isStored_(std::move(isStored)) {
    // Each key is read as a number once: a feed of many items would spend most of its
    // walk converting the same two keys again.
    startOpen_ = !ComparableKey(latestKey_, startValue_);
    latestOpen_ = startOpen_;
    latestValue_ = startValue_;
}

bool NewItemRule::ComparableKey(const QString& key, double& value) {
    return !mUtil::IsEmpty(key) && FeedDates::KeyValue(key, value);
}

QString NewItemRule::Identity(const QString& id, const QString& link, const QString& title) {
    QString identity = id + QLatin1Char('\n') + link;
    // Without a link, the title tells undated items apart.
    if (link.isEmpty()) identity += QLatin1Char('\n') + title;
    return identity;
}

bool NewItemRule::IsNewerItem(const FeedItemRecord& item) {
    const QString key = FeedDates::DateKey(item);
    double value = 0;
    if (FeedDates::KeyValue(key, value)) {
        // Newer than the stored key, not merely newer than the items before it in the
        // walk: a feed listed oldest first keeps all of its new items. (A blank or
        // unreadable stored key lets every dated item in.)
        if (!startOpen_ && !(value > startValue_)) return false;
        // The newest key becomes the greatest one taken.
        if (latestOpen_ || value > latestValue_) {
            latestKey_ = key;
            latestValue_ = value;
            latestOpen_ = false;
        }
        return true;
    }
    // No date to compare: new once, never again, and the newest key stays.
    const QString identity = Identity(item.Id, item.Link, item.Title);
    if (takenUndated_.contains(identity)) return false;
    if (isStored_ && isStored_(item)) return false;
    takenUndated_.insert(identity);
    return true;
}

QList<int> NewItemRule::SelectNewItems(const QList<FeedItemRecord>& items, QString& latestKey, StoredTest isStored,
                                       const std::function<bool()>& goOn) {
    NewItemRule rule(latestKey, std::move(isStored));
    QList<int> picked;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (rule.IsNewerItem(items[i])) picked.append(static_cast<int>(i));
        if (goOn && !goOn()) break;
    }
    return picked;
}

FeedDataStore::FeedDataStore(QString feedId) : feedId_(std::move(feedId)), path_(PathFor(feedId_)) {}

QString FeedDataStore::DataFolder() { return mUtil::ProgramFile(QStringLiteral("Data")); }

bool FeedDataStore::EnsureDataFolder() {
    // Anything named "Data" counts as present, a file too.
    const QString folder = DataFolder();
    return mUtil::FolderExists(folder) || QDir().mkpath(folder);
}

FeedItemRecord StoredItem::Record() const {
    FeedItemRecord r;
    r.Id = Id;
    r.Title = Title;
    r.Link = Link;
    FeedDates::SplitIsoDate(Date, r.Year, r.Month, r.Day, r.Time);
    r.Description = Description;
    r.Media = Media;
    return r;
}

QString FeedDataStore::PathFor(const QString& feedId) {
    // Only a GUID text names a file: a hand-edited database must not reach other files.
    if (!mUtil::IsGuidText(feedId)) return {};
    return mUtil::AddBackslash(DataFolder()) + feedId + QStringLiteral(".fdb");
}

bool FeedDataStore::Exists() const { return mUtil::FileExists(path_); }

FeedDataContents FeedDataStore::Read() const {
    FeedDataContents out;
    const QStringList pending = FeedDataWriter::Instance().Pending(path_);
    Doc d;
    out.Status = LoadForReading(path_, d, out.HasLatest, out.LatestKey);
    if (out.Status != FeedDataStatus::Ok) return out;
    out.Items = ItemsOf(d, pending);
    return out;
}

QString FeedDataStore::LoadLatestKey() const {
    Doc d;
    if (LoadExisting(path_, d) != FeedDataStatus::Ok || !d.latest) return {};
    return d.latest.Text();
}

bool FeedDataStore::SaveNewItem(const FeedItemRecord& item) { return SaveNewItems({item}); }

bool FeedDataStore::SaveNewItems(const QList<FeedItemRecord>& items, const QString* latestKey) {
    FeedDataWriter::Hold hold(path_);
    Doc d;
    last_ = LoadForWrite(path_, d, kItemsSeed, true);
    if (last_ != FeedDataStatus::Ok) return false;
    for (const FeedItemRecord& item : items) AppendItem(d, item);
    if (latestKey) SetLatest(d, *latestKey);
    last_ = SaveHeld(hold, path_, d);
    if (last_ == FeedDataStatus::Ok) KeepSaved(path_, d);
    return last_ == FeedDataStatus::Ok;
}

bool FeedDataStore::SaveLatestKey(const QString& latestKey) {
    FeedDataWriter::Hold hold(path_);
    Doc d;
    last_ = LoadForWrite(path_, d, kDataSeed, false);
    if (last_ != FeedDataStatus::Ok) return false;
    SetLatest(d, latestKey);
    last_ = SaveHeld(hold, path_, d);
    if (last_ == FeedDataStatus::Ok) KeepSaved(path_, d);
    return last_ == FeedDataStatus::Ok;
}

ItemLookup FeedDataStore::GetItemInfo(const QString& key, bool markRead) { return Lookup(key, markRead, false); }

ItemLookup FeedDataStore::DeleteItem(const QString& key) { return Lookup(key, false, true); }

ItemLookup FeedDataStore::Lookup(const QString& key, bool markRead, bool remove) {
    ItemLookup out;
    // A change holds the writer off the file from its load to its save.
    std::optional<FeedDataWriter::Hold> hold;
    if (markRead || remove) hold.emplace(path_);
    Doc d;
    out.Status = LoadForReading(path_, d, out.HasLatest, out.LatestKey);
    if (out.Status != FeedDataStatus::Ok) return out;
    QString id;
    const pugi::xml_node match = KeyMatch(key).Find(d.items.Raw(), &id);
    if (!match) return out;
    out.Found = true;
    if (remove) {
        d.items.RemoveChild(XmlNode(match));
        out.Status = SaveHeld(*hold, path_, d);
        if (out.Status == FeedDataStatus::Ok) KeepSaved(path_, d);
        return out;
    }
    out.Info = InfoOf(match, id);
    if (markRead) {
        XmlNode(match).SetAttribute(QStringLiteral("status"), QStringLiteral("1"));
        out.Status = SaveHeld(*hold, path_, d);
        if (out.Status == FeedDataStatus::Ok) KeepSaved(path_, d);
    }
    return out;
}

NewItemsOutcome FeedDataStore::AddNewItems(const QList<FeedItemRecord>& parsed, QString& latestKey) {
    return AddNewItems(parsed, latestKey, {});
}

NewItemsOutcome FeedDataStore::AddNewItems(const QList<FeedItemRecord>& parsed, QString& latestKey,
                                           const std::function<bool()>& pause,
                                           const std::function<void(bool)>& savedBehind) {
    NewItemsOutcome out;
    // Pauses come only between slices; a store that paused saves only over the file it
    // loaded, never over what a click, a deletion or the scheduled check wrote meanwhile.
    SliceClock clock;
    const auto goOn = [&] { return clock.Step(pause); };
    // The writer saves no read mark meanwhile: the marks pending go into this save.
    FeedDataWriter::Hold hold(path_);
    const FileStamp stamp = StampOf(path_);
    // Shared with the writer's thread when the save runs behind.
    const auto doc = std::make_shared<Doc>();
    Doc& d = *doc;
    const FeedDataStatus loaded = LoadForWrite(path_, d, kItemsSeed, true);
    const bool usable = loaded == FeedDataStatus::Ok;
    // The file's newest key as it stands now: whoever stored items since, this check does
    // not store them again. (Kept apart until the store is done: a stopped store leaves
    // the caller's key alone.)
    QString key = d.latest ? d.latest.Text() : QString();
    // The identities of stored items, gathered only when an undated item needs them.
    std::optional<QSet<QString>> stored;
    auto isStored = [&](const FeedItemRecord& item) {
        if (!usable) return false;
        if (!stored) {
            stored.emplace();
            for (pugi::xml_node c = d.items.Raw().first_child(); c; c = c.next_sibling()) {
                if (IsItem(c))
                    stored->insert(NewItemRule::Identity(StoredId(c), FieldText(c, kLink), FieldText(c, kTitle)));
            }
        }
        return stored->contains(NewItemRule::Identity(item.Id, item.Link, item.Title));
    };
    bool stopped = false;
    out.NewItems = NewItemRule::SelectNewItems(parsed, key, isStored, [&] {
        stopped = !goOn();
        return !stopped;
    });
    const auto abandoned = [] {
        NewItemsOutcome none;
        none.Abandoned = true;
        return none;
    };
    if (stopped) return abandoned();
    out.Status = loaded;
    if (!usable) {
        if (!out.NewItems.isEmpty()) {
            out.Stored = false;
            last_ = loaded;
        }
        latestKey = key;
        return out;
    }
    int held = 0;
    for (pugi::xml_node c = d.items.Raw().first_child(); c; c = c.next_sibling()) held += IsItem(c) ? 1 : 0;
    out.FileItems = held;
    if (out.NewItems.isEmpty()) {
        latestKey = key;
        return out;
    }
    // A store handed to the writer without a pause has its items appended there too.
    QList<FeedItemRecord> appendBehind;
    if (savedBehind && !clock.Paused()) {
        appendBehind.reserve(out.NewItems.size());
        for (int i : out.NewItems) appendBehind.append(parsed[i]);
    } else {
        for (int i : out.NewItems) {
            AppendItem(d, parsed[i]);
            if (!goOn()) return abandoned();
        }
        SetLatest(d, key);
        if (clock.Paused() && StampOf(path_) != stamp) return AddNewItems(parsed, latestKey, {}, savedBehind);
    }
    if (savedBehind) {
        // The document goes to the writer whole; nothing here touches it again.
        out.SavedBehind = hold.SaveBehind(
            [path = path_, doc, items = std::move(appendBehind), key](const QStringList& marks) {
                for (const FeedItemRecord& item : items) AppendItem(*doc, item);
                SetLatest(*doc, key);
                SetReadMarks(*doc, marks);
                return Save(path, *doc) == FeedDataStatus::Ok;
            },
            savedBehind);
        out.FileItems = held + static_cast<int>(out.NewItems.size());
        latestKey = key;
        return out;
    }
    // A store long enough to pause saves away from this thread too, pausing meanwhile.
    hold.SaveAway([&] { out.Status = SaveHeld(hold, path_, d); }, pause, clock.Paused());
    last_ = out.Status;
    out.Stored = out.Status == FeedDataStatus::Ok;
    if (out.Stored) {
        out.FileItems = held + static_cast<int>(out.NewItems.size());
        KeepSaved(path_, d);
    }
    latestKey = key;
    return out;
}

bool FeedDataStore::SaveReadMarks(const QString& path, const QStringList& keys) {
    const FileStamp before = StampOf(path);
    Doc d;
    const FeedDataStatus loaded = LoadExisting(path, d);
    // A file that is gone, or holds none of the items, has nothing to mark.
    if (loaded == FeedDataStatus::Missing || loaded == FeedDataStatus::InvalidId) return true;
    if (loaded != FeedDataStatus::Ok) return false;
    if (SetReadMarks(d, keys) == 0) return true;
    if (Save(path, d) != FeedDataStatus::Ok) return false;
    RecordMarkSave(path, before, StampOf(path));
    return true;
}

// ---------------------------------------------------------------------------------------
// FeedDataCache

struct FeedDataCache::Copy {
    FileStamp stamp;  // taken before the load: a change during the load shows next time
    FeedDataStatus status = FeedDataStatus::Missing;
    bool hasLatest = false;
    QString latestKey;
    Doc doc;
};

namespace {

void KeepSaved(const QString& path, Doc& d) {
    const FeedDataStatus status = d.items ? FeedDataStatus::Ok : FeedDataStatus::NoItems;
    const bool hasLatest = static_cast<bool>(d.latest);
    QString latestKey = hasLatest ? d.latest.Text() : QString();
    FeedDataCache::Keep(path, std::make_shared<FeedDataCache::Copy>(FeedDataCache::Copy{
                                  StampOf(path), status, hasLatest, std::move(latestKey), std::move(d)}));
}

}  // namespace

namespace {

// The caches of the open windows, by the path of their file (the window's thread only).
// Never destroyed: a cache may go after the process's statics.
QMultiHash<QString, FeedDataCache*>& Caches() {
    static auto* const caches = new QMultiHash<QString, FeedDataCache*>;
    return *caches;
}

}  // namespace

FeedDataCache::FeedDataCache() = default;
FeedDataCache::~FeedDataCache() { Caches().remove(path_, this); }

void FeedDataCache::SetFeedID(const QString& feedId) {
    const QString path = FeedDataStore::PathFor(feedId);
    if (path == path_ && copy_) return;
    Caches().remove(path_, this);
    path_ = path;
    if (!path_.isEmpty()) Caches().insert(path_, this);
    copy_.reset();
}

void FeedDataCache::Keep(const QString& path, std::shared_ptr<Copy> copy) {
    const auto it = Caches().constFind(path);
    if (it != Caches().cend()) it.value()->copy_ = std::move(copy);
}

void FeedDataCache::Drop() { copy_.reset(); }

std::shared_ptr<FeedDataCache::Copy> FeedDataCache::Current(bool* loaded, const std::function<bool()>& pause) {
    // A save handed to the writer comes first: the file's stamp must tell of it.
    FeedDataWriter::Instance().AwaitSaved(path_);
    // Asked first: a save that ends meanwhile has recorded what it changed.
    const bool marksBeingSaved = FeedDataWriter::Instance().Saving(path_);
    const FileStamp now = StampOf(path_);
    if (loaded) *loaded = false;
    if (copy_ && ChangedByMarksOnly(path_, copy_->stamp, now)) return copy_;
    // A save of read marks in progress changes nothing the copy is read for; the copy
    // follows it once it has ended.
    if (copy_ && marksBeingSaved) return copy_;
    if (loaded) *loaded = true;
    return Load(pause);
}

std::shared_ptr<FeedDataCache::Copy> FeedDataCache::Load(const std::function<bool()>& pause) {
    // A large file is parsed away from this thread, into a copy nothing else sees yet. The
    // cache may go in a pause: then nothing of it is touched.
    const std::weak_ptr<char> alive = alive_;
    auto fresh = std::make_shared<Copy>();
    FeedDataWriter::Instance().AwaitSaved(path_);
    fresh->stamp = StampOf(path_);
    AwayWork::Run(
        [fresh, path = path_] { fresh->status = LoadForReading(path, fresh->doc, fresh->hasLatest, fresh->latestKey); },
        pause, fresh->stamp.size > AwayWork::kLargeBytes);
    if (!alive.expired()) copy_ = fresh;
    return fresh;
}

FeedDataContents FeedDataCache::Read() {
    // The read state is the file's as it is now: the copy is kept for the items' texts only.
    const QStringList pending = FeedDataWriter::Instance().Pending(path_);
    const std::shared_ptr<const Copy> copy = Load();
    FeedDataContents out;
    out.Status = copy->status;
    out.HasLatest = copy->hasLatest;
    out.LatestKey = copy->latestKey;
    if (out.Status == FeedDataStatus::Ok) out.Items = ItemsOf(copy->doc, pending);
    return out;
}

ItemLookup FeedDataCache::Find(const QString& key, const std::function<bool()>& pause) {
    const std::weak_ptr<char> alive = alive_;
    bool loaded = false;
    const auto lookUp = [&] {
        // A copy of its own: a pause may load the file again, or let the cache go.
        const std::shared_ptr<const Copy> copy = Current(&loaded, pause);
        ItemLookup out;
        out.Status = copy->status;
        out.HasLatest = copy->hasLatest;
        out.LatestKey = copy->latestKey;
        if (out.Status != FeedDataStatus::Ok) return out;
        QString id;
        if (const pugi::xml_node match = KeyMatch(key).Find(copy->doc.items.Raw(), &id)) {
            out.Found = true;
            // The texts of a large item are read away from this thread (the copy is only
            // read, by either).
            out.Info = AwayWork::Run([copy, match, id] { return InfoOf(match, id); }, pause,
                                     TextBytes(match) > AwayWork::kLargeBytes);
        }
        return out;
    };
    ItemLookup out = lookUp();
    if (out.Found || loaded || alive.expired()) return out;
    // The file decides what it lacks: the copy may be older than an item stored since.
    copy_.reset();
    return lookUp();
}
