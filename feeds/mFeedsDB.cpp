#include "feeds/mFeedsDB.h"

#include <QFile>
#include <QScopeGuard>
#include <QtDebug>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/mUtil.h"
#include "core/platform/Errors.h"
#include "core/platform/LockedFile.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"

namespace mFeedsDB {

using platform::VbError;
using platform::XmlDocument;
using platform::XmlNode;

namespace {

using platform::kErrFileAccess;
using platform::kErrObjectNotSet;
using platform::kErrOverflow;
using platform::kErrTypeMismatch;

// The working sets live for one operation. The module holds them so that the release
// functions can drop them; the running operation keeps its own reference, so an
// operation started from inside another (a widget signal handler) can never pull a
// document from under it.
struct CategoryWorkingSet {
    std::shared_ptr<XmlDocument> CategoriesDocument;
    XmlNode CategoriesRoot;
    XmlNode CurrentCategory;
};

struct FeedWorkingSet {
    std::shared_ptr<XmlDocument> FeedDb;
    XmlNode FeedDbRoot;
    XmlNode FeedDbCategory;
    XmlNode FeedDbFeed;
};

std::shared_ptr<CategoryWorkingSet>& HeldCategorySet() {
    static std::shared_ptr<CategoryWorkingSet> set;
    return set;
}

std::shared_ptr<FeedWorkingSet>& HeldFeedSet() {
    static std::shared_ptr<FeedWorkingSet> set;
    return set;
}

QString DescribeNode(const XmlNode& node) {
    if (node.IsElement()) return QStringLiteral("element \"%1\"").arg(node.NodeName());
    if (node.NodeName() == QLatin1String("#comment")) return QStringLiteral("a comment");
    return QStringLiteral("text");
}

// The attribute at a position, as every reader of the file takes it.
QString AttributeAt(const XmlNode& node, int position, const char* expected) {
    if (position >= node.AttributeCount()) {
        const XmlNode parent = node.Parent();
        int index = 0;
        while (parent.Child(index) && !(parent.Child(index) == node)) ++index;
        throw VbError(kErrObjectNotSet,
                      QStringLiteral("Object variable not set: entry %1 of \"%2\" (%3) has no \"%4\" attribute.")
                          .arg(index + 1)
                          .arg(parent.NodeName(), DescribeNode(node), QString::fromLatin1(expected)));
    }
    return node.AttributeValue(position);
}

// A feed's type as stored: a number in the range of a 16-bit integer (a fraction is
// rounded half to even, as the classic conversion does).
int ParseFeedType(const QString& text, const QString& feedName) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        throw VbError(
            kErrTypeMismatch,
            QStringLiteral("Type mismatch: the type \"%1\" of feed \"%2\" is not a number.").arg(text, feedName));
    }
    value = std::nearbyint(value);
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max()) {
        throw VbError(kErrOverflow,
                      QStringLiteral("Overflow: the type \"%1\" of feed \"%2\" is out of range.").arg(text, feedName));
    }
    return static_cast<int>(value);
}

// The boxes of an operation, shown once it let go of the database: a box waits for the
// user, and another copy of the program must not wait for the database meanwhile.
std::vector<std::function<void()>>& LaterBoxes() {
    static std::vector<std::function<void()>> boxes;
    return boxes;
}

void ShowLater(std::function<void()> box) { LaterBoxes().push_back(std::move(box)); }

void ShowLater(const QString& prompt, const QString& title) {
    ShowLater([prompt, title] { platform::MsgBox(prompt, platform::vbExclamation, title); });
}

// The database held from its load to its save, so that copies of the program sharing it
// change it in turn; `number` is the errno of a lock not had. After a save that found the
// file replaced by another program, it is read again, or the change is given up (as a lock
// not had) when that happened to each of kChangeTries saves in a row.
struct HeldDatabase {
    platform::LockedFile file{DatabasePath()};
    int number = file.Locked() ? 0 : errno;
    void ReadAgain() { number = file.ReadAgain() ? 0 : errno; }
};

QString SaveFailure(const QString& error) {
    return QStringLiteral("The Feeds Database \"%1\" could not be saved: %2")
        .arg(DatabasePath(), error.isEmpty() ? QStringLiteral("Path/File access error") : error);
}

// The seed of a missing database could not be written: told as a failed text file write.
void TellSeedFailure(int number, const QString& error) {
    ShowLater([write = mUtil::TextFileWrite{false, number != 0 ? number : kErrFileAccess, error}] {
        mUtil::TellTextFileWrite(write);
    });
}

// Loads the held database, made from the seed "<categories/>" first when it is missing. A
// lock another copy keeps too long is a failed save (thrown); false when it does not load.
bool LoadHeld(HeldDatabase& held, XmlDocument& document) {
    for (;;) {
        if (held.number == EWOULDBLOCK) throw VbError(kErrFileAccess, SaveFailure(held.file.Error()));
        if (!held.file.Locked()) {
            if (!mUtil::FileExists(DatabasePath())) TellSeedFailure(held.number, held.file.Error());
            return false;
        }
        if (held.file.Exists()) return document.LoadBytes(held.file.Bytes());
        switch (held.file.Replace("<categories/>\r\n")) {
        case platform::LockedFile::Result::Ok: break;
        case platform::LockedFile::Result::Changed: held.ReadAgain(); break;
        case platform::LockedFile::Result::Failed: TellSeedFailure(errno, held.file.Error()); return false;
        }
    }
}

// First steps of every operation: seed a missing file, load it, find the root. A change
// loads the database it holds; a look loads the file as it is (held only to seed it).
// Tells the operation's message (once the database is let go) and gives false when the
// database cannot be used.
bool OpenDatabase(std::shared_ptr<XmlDocument>& document, XmlNode& root, HeldDatabase* held) {
    const QString path = DatabasePath();
    auto loaded = std::make_shared<XmlDocument>();
    bool read = false;
    if (held != nullptr) {
        read = LoadHeld(*held, *loaded);
    } else if (!mUtil::FileExists(path)) {
        HeldDatabase seed;
        read = LoadHeld(seed, *loaded);
    } else {
        read = loaded->LoadFile(path);
    }
    if (!read) {
        qWarning().noquote() << "Feeds Database" << path << "does not load:" << loaded->ParseError();
        ShowLater(QStringLiteral("Application failed to load Feeds Database. Please reinstall application to "
                                 "resolve this issue."),
                  QStringLiteral("Invalid Database File Format!"));
        return false;
    }
    const XmlNode found = loaded->SelectSingleNode(QStringLiteral(".//categories"));
    if (!found) {
        qWarning().noquote() << "Feeds Database" << path << "has no \"categories\" element";
        ShowLater(QStringLiteral("Appliaction failed to access Records in Database. Please reinstal application "
                                 "to resolve this issue."),
                  QStringLiteral("Invalid Record Structure!"));
        return false;
    }
    document = std::move(loaded);
    root = found;
    return true;
}

// Saves the held database in the file's place; false when another program replaced the
// file since it was loaded (nothing saved: the change is made again on the file as it is).
bool SaveDatabase(const XmlDocument& document, HeldDatabase& held) {
    switch (held.file.Replace(document.Bytes())) {
    case platform::LockedFile::Result::Ok: return true;
    case platform::LockedFile::Result::Changed: return false;
    case platform::LockedFile::Result::Failed: break;
    }
    throw VbError(kErrFileAccess, SaveFailure(held.file.Error()));
}

// Opens the database into a new category working set held by the module.
std::shared_ptr<CategoryWorkingSet> OpenCategorySet(HeldDatabase* held = nullptr) {
    auto set = std::make_shared<CategoryWorkingSet>();
    if (!OpenDatabase(set->CategoriesDocument, set->CategoriesRoot, held)) return nullptr;
    HeldCategorySet() = set;
    return set;
}

std::shared_ptr<FeedWorkingSet> OpenFeedSet(HeldDatabase* held = nullptr) {
    auto set = std::make_shared<FeedWorkingSet>();
    if (!OpenDatabase(set->FeedDb, set->FeedDbRoot, held)) return nullptr;
    HeldFeedSet() = set;
    return set;
}

XmlDocument& DocumentOf(CategoryWorkingSet& set) { return *set.CategoriesDocument; }
XmlDocument& DocumentOf(FeedWorkingSet& set) { return *set.FeedDb; }

// A change of the database: holds it from its load to its save and, when another program
// replaced the file meanwhile, opens it again and makes the change again on it. `open`
// gives the working set (null when it cannot be used), `change` changes it and gives false
// when there is nothing to save.
template <typename Open, typename Change>
bool ChangeDatabase(const Open& open, Change change) {
    HeldDatabase held;
    for (;;) {
        const auto set = open(&held);
        if (!set || !change(*set)) return false;
        if (SaveDatabase(DocumentOf(*set), held)) return true;
        held.ReadAgain();
    }
}

// Release the module's working set at every exit of an operation, before any message
// box of its failure appears.
auto ReleaseCategories() {
    return qScopeGuard([] { ReleaseCategoryDatabase(); });
}

auto ReleaseFeeds() {
    return qScopeGuard([] { ReleaseFeedDatabase(); });
}

void ShowFailure(const char* procedure, int line, const QString& description) {
    platform::ShowFunctionError(QString::fromLatin1(procedure), line, description);
}

void ShowCategoryMissing(const QString& category) {
    ShowLater(QStringLiteral("Application failed to locate Feed category \"%1\" in Database!").arg(category),
              QStringLiteral("Failed to access specified Category!"));
}

// The first feed of the category whose id (third attribute) equals the id exactly.
XmlNode FindFeedById(const XmlNode& category, const QString& feedID) {
    for (const XmlNode& child : category.Children()) {
        if (AttributeAt(child, 2, "id") == feedID) return child;
    }
    return {};
}

// Runs an operation body, then shows the boxes it told; an unexpected failure shows the
// "<procedure> Function" box after those and gives the failure result. The body's working
// set and database are let go before any box.
template <typename Result, typename Body>
Result Guarded(const char* procedure, Result failure, Body body, const int* line = nullptr) {
    const size_t mark = LaterBoxes().size();
    // A box lets another operation run; it tells boxes of its own.
    const auto showTold = [mark] {
        const std::vector<std::function<void()>> told(LaterBoxes().begin() + qsizetype(mark), LaterBoxes().end());
        LaterBoxes().resize(mark);
        for (const auto& box : told) box();
    };
    try {
        const Result result = body();
        showTold();
        return result;
    } catch (const VbError& e) {
        showTold();
        ShowFailure(procedure, line ? *line : 0, e.Description());
    } catch (const std::exception& e) {
        showTold();
        ShowFailure(procedure, line ? *line : 0, QString::fromLocal8Bit(e.what()));
    }
    return failure;
}

void FillTree(platform::ITreeView& tree, CategoryWorkingSet& set) {
    const std::vector<XmlNode> categories = set.CategoriesRoot.Children();
    for (int i = 0; i < static_cast<int>(categories.size()); ++i) {
        set.CurrentCategory = categories[static_cast<size_t>(i)];
        const QString key = kCategoryKeyPrefix + QString::number(i);
        tree.Add(kRootKey, key, AttributeAt(set.CurrentCategory, 0, "name"), kCategoryImage, kCategoryImage);
        for (const XmlNode& child : set.CurrentCategory.Children()) {
            if (!child.IsElement() || child.NodeName() != QLatin1String("feed")) continue;
            // Every value is read before the node is made, so a feed that cannot be shown
            // leaves no half-made node behind.
            const QString name = AttributeAt(child, 0, "name");
            const QString id = AttributeAt(child, 2, "id");
            const int image = ParseFeedType(AttributeAt(child, 1, "type"), name) + kFeedImageBase;
            const platform::TreeNode node = tree.Add(key, id, name, image, image);
            tree.SetTag(node, child.Text());
        }
    }
}

}  // namespace

QString DatabasePath() { return mUtil::ProgramFile(QStringLiteral("feeds.fdb")); }

void SeedDatabase() {
    const QString database = DatabasePath();
    const QString seed = mUtil::ProgramFile(QStringLiteral("default.fdb"));
    if (mUtil::FileExists(database) || !mUtil::FileExists(seed)) return;
    // QFile::copy writes a temporary file and renames it: never half a database.
    if (!QFile::copy(seed, database)) qWarning().noquote() << "The feeds database could not be seeded from" << seed;
}

void ReleaseCategoryDatabase() { HeldCategorySet().reset(); }

void ReleaseFeedDatabase() { HeldFeedSet().reset(); }

bool IsDatabaseHeld() { return HeldCategorySet() != nullptr || HeldFeedSet() != nullptr; }

// ---- Categories ----

XmlNode FindCategory(const XmlNode& root, const QString& categoryName) {
    const QString wanted = categoryName.toLower();
    for (const XmlNode& child : root.Children()) {
        if (AttributeAt(child, 0, "name").toLower() == wanted) return child;
    }
    return {};
}

bool AddCategory(const QString& categoryName) {
    return Guarded("AddCategory", false, [&] {
        const auto release = ReleaseCategories();
        return ChangeDatabase(OpenCategorySet, [&](CategoryWorkingSet& set) {
            set.CurrentCategory = set.CategoriesDocument->CreateElement(QStringLiteral("category"));
            set.CurrentCategory.SetAttribute(QStringLiteral("name"), categoryName);
            set.CategoriesRoot.AppendChild(set.CurrentCategory);
            return true;
        });
    });
}

bool CategoryExists(const QString& categoryName) {
    return Guarded("CategoryExists", false, [&] {
        const auto release = ReleaseCategories();
        const auto set = OpenCategorySet();
        if (!set) return false;
        return !FindCategory(set->CategoriesRoot, categoryName).IsNull();
    });
}

bool EditCategory(const QString& oldName, const QString& newName) {
    return Guarded("EditCategory", false, [&] {
        const auto release = ReleaseCategories();
        return ChangeDatabase(OpenCategorySet, [&](CategoryWorkingSet& set) {
            set.CurrentCategory = FindCategory(set.CategoriesRoot, oldName);
            if (!set.CurrentCategory) return false;
            set.CurrentCategory.SetAttribute(QStringLiteral("name"), newName);
            return true;
        });
    });
}

bool DeleteCategory(const QString& categoryName) {
    return Guarded("DeleteCategory", false, [&] {
        const auto release = ReleaseCategories();
        return ChangeDatabase(OpenCategorySet, [&](CategoryWorkingSet& set) {
            set.CurrentCategory = FindCategory(set.CategoriesRoot, categoryName);
            if (!set.CurrentCategory) return false;
            set.CategoriesRoot.RemoveChild(set.CurrentCategory);
            set.CurrentCategory = {};
            return true;
        });
    });
}

void LoadCategories(platform::ITreeView& tree) {
    Guarded("LoadCategories", false, [&] {
        const auto release = ReleaseCategories();
        tree.Clear();
        // The root sorts its categories and shows them before any is added.
        const platform::TreeNode root = tree.Add(QString(), kRootKey, kRootText, kRootImage, kRootImage);
        tree.SetSorted(root, true);
        tree.SetExpanded(root, true);
        const auto set = OpenCategorySet();
        if (!set) return false;
        FillTree(tree, *set);
        return true;
    });
}

void LoadCategories(platform::IComboList& list) {
    Guarded("LoadCategories", false, [&] {
        const auto release = ReleaseCategories();
        list.Clear();
        const auto set = OpenCategorySet();
        if (!set) return false;
        for (const XmlNode& child : set->CategoriesRoot.Children()) {
            set->CurrentCategory = child;
            list.AddItem(AttributeAt(child, 0, "name"));
        }
        return true;
    });
}

// ---- Feeds ----

// Opens the database and finds the feed's category; when the category is missing the
// database is released and the user told. `step`, when given, numbers the two steps.
std::shared_ptr<FeedWorkingSet> OpenFeedCategory(const QString& category, int* step = nullptr,
                                                 HeldDatabase* held = nullptr) {
    if (step) *step = 1;
    const auto set = OpenFeedSet(held);
    if (!set) return nullptr;
    if (step) *step = 2;
    set->FeedDbCategory = FindCategory(set->FeedDbRoot, category);
    if (!set->FeedDbCategory) {
        ReleaseFeedDatabase();
        ShowCategoryMissing(category);
        return nullptr;
    }
    return set;
}

// The opening of the feed's category, for a change.
auto OpenFeedCategoryOf(const FeedRecord& feed) {
    return [&feed](HeldDatabase* held) { return OpenFeedCategory(feed.Category, nullptr, held); };
}

bool FeedExists(const FeedRecord& feed) {
    // The only operation whose failure box names the step that failed.
    int step = 0;
    return Guarded(
        "FeedExists", false,
        [&] {
            const auto release = ReleaseFeeds();
            const auto set = OpenFeedCategory(feed.Category, &step);
            if (!set) return false;
            step = 3;
            const QString name = feed.FeedCaption.toLower();
            const QString url = feed.FeedURL.toLower();
            for (const XmlNode& child : set->FeedDbCategory.Children()) {
                set->FeedDbFeed = child;
                const bool sameName = AttributeAt(child, 0, "name").toLower() == name;
                if (sameName || child.Text().toLower() == url) return true;
            }
            return false;
        },
        &step);
}

bool AddFeed(const FeedRecord& feed) {
    return Guarded("AddFeed", false, [&] {
        const auto release = ReleaseFeeds();
        return ChangeDatabase(OpenFeedCategoryOf(feed), [&](FeedWorkingSet& set) {
            set.FeedDbFeed = set.FeedDb->CreateElement(QStringLiteral("feed"));
            set.FeedDbFeed.SetAttribute(QStringLiteral("name"), feed.FeedCaption);
            set.FeedDbFeed.SetAttribute(QStringLiteral("type"), QString::number(feed.FeedType));
            set.FeedDbFeed.SetAttribute(QStringLiteral("id"), feed.FeedID);
            set.FeedDbFeed.SetText(feed.FeedURL);
            set.FeedDbCategory.AppendChild(set.FeedDbFeed);
            return true;
        });
    });
}

bool EditFeed(const FeedRecord& feed, bool moveFeed, const QString& targetCategory) {
    return Guarded("EditFeed", false, [&] {
        const auto release = ReleaseFeeds();
        return ChangeDatabase(OpenFeedCategoryOf(feed), [&](FeedWorkingSet& set) {
            set.FeedDbFeed = FindFeedById(set.FeedDbCategory, feed.FeedID);
            if (!set.FeedDbFeed) return false;
            if (moveFeed) {
                XmlNode target = FindCategory(set.FeedDbRoot, targetCategory);
                if (!target) {
                    ReleaseFeedDatabase();
                    ShowLater(QStringLiteral("Application failed to locate %1 in Database!").arg(targetCategory),
                              QStringLiteral("Category not found!"));
                    return false;
                }
                // Appending a placed element moves it: it leaves its old category.
                target.AppendChild(set.FeedDbFeed);
            } else {
                set.FeedDbFeed.SetAttribute(QStringLiteral("name"), feed.FeedCaption);
                set.FeedDbFeed.SetAttribute(QStringLiteral("type"), QString::number(feed.FeedType));
                set.FeedDbFeed.SetText(feed.FeedURL);
            }
            return true;
        });
    });
}

bool DeleteFeed(const FeedRecord& feed) {
    const bool removed = Guarded("DeleteFeed", false, [&] {
        const auto release = ReleaseFeeds();
        return ChangeDatabase(OpenFeedCategoryOf(feed), [&](FeedWorkingSet& set) {
            set.FeedDbFeed = FindFeedById(set.FeedDbCategory, feed.FeedID);
            if (!set.FeedDbFeed) return false;
            set.FeedDbCategory.RemoveChild(set.FeedDbFeed);
            set.FeedDbFeed = {};
            return true;
        });
    });
    // The stored items go only once the feed is gone from the saved database: a failed
    // save must not leave a subscribed feed without its items.
    if (removed) DeleteFeedData(feed.FeedID);
    return removed;
}

QString FeedDataPath(const QString& feedID) { return FeedDataStore::PathFor(feedID); }

void DeleteFeedData(const QString& feedID) {
    const QString path = FeedDataPath(feedID);
    if (path.isEmpty()) {
        qWarning().noquote() << "Feed Data file not deleted: the feed id" << feedID << "is not GUID text";
        return;
    }
    // The read marks still pending go with the file, and no save of them brings it back.
    FeedDataWriter::Hold hold(path);
    const QStringList marks = hold.TakeMarks();
    if (mUtil::FileExists(path) && !QFile::remove(path)) {
        qWarning().noquote() << "Feed Data file" << path << "could not be deleted";
        hold.GiveBack(marks);
    }
}

}  // namespace mFeedsDB
