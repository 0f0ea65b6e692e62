// The Feeds Database: opening, category and feed records, their messages, and that the
// file is never touched by a failed operation.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/platform/Errors.h"
#include "core/platform/LockedFile.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "core/platform/XmlDom.h"
#include "feeds/mFeedsDB.h"
#include "tests/support/FileChangeHelper.h"
#include "tests/support/RefuseWrites.h"
#include "tests/support/TestSupport.h"

using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// Relative to the temporary folder, not to the program folder: folder.File, Read and Write take it
// as it stands.
const QString kDb = QStringLiteral("program/feeds.fdb");
// These ids must agree with fdb_sample.fdb: Zeta is the first feed of "Tech" and Alpha the second,
// while the podcast belongs to "podcasts". Tests find feeds by id, so a changed fixture turns
// their edits into silent misses.
const QString kTechZeta = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString kTechAlpha = QStringLiteral("22222222-2222-2222-2222-222222222222");
const QString kPodcast = QStringLiteral("44444444-4444-4444-4444-444444444444");

// ExpectBox compares these texts in full, so a change of wording in the program has to be made
// here too, letter for letter.
const QString kLoadFailText =
    QStringLiteral("Application failed to load Feeds Database. Please reinstall application to resolve this issue.");
const QString kLoadFailTitle = QStringLiteral("Invalid Database File Format!");
const QString kNoRootText = QStringLiteral(
    "Appliaction failed to access Records in Database. Please reinstal application to resolve this issue.");
const QString kNoRootTitle = QStringLiteral("Invalid Record Structure!");

// The category is the name under which the feed is looked up, not something stored with the feed;
// the id is what EditFeed and DeleteFeed match on.
FeedRecord Feed(const QString& category, const QString& caption, const QString& url, int type, const QString& id) {
    FeedRecord r;
    r.Category = category;
    r.FeedCaption = caption;
    r.FeedURL = url;
    r.FeedType = type;
    r.FeedID = id;
    return r;
}

// The database as the program would read it back.
struct Loaded {
    platform::XmlDocument doc;
    platform::XmlNode root;
    // Reads the file once, here. The object is a snapshot, so a test that changes the database
    // again has to build a new one to see the result. A file that does not load is reported
    // without stopping the test.
    explicit Loaded(const TempProgramFolder& folder) {
        EXPECT_TRUE(doc.LoadFile(folder.File(kDb)));
        root = doc.SelectSingleNode(QStringLiteral(".//categories"));
    }
    QStringList CategoryNames() const {
        // Takes the first attribute whatever it is called, so the names come out right only while
        // "name" is written first.
        QStringList out;
        for (const auto& c : root.Children()) out << c.AttributeValue(0);
        return out;
    }
    // Uses the module's own lookup, so the case of the name does not matter and the first match
    // wins.
    platform::XmlNode Category(const QString& name) const { return mFeedsDB::FindCategory(root, name); }
    // "name|type|id|url" of every child of a category, in order.
    QStringList Feeds(const QString& category) const {
        // Gives a feed as, for example, "name=First type=2 id=ID-1 | " followed by its URL.
        // Attribute names are included and kept in file order, so a comparison also notices a
        // swapped or an added attribute.
        QStringList out;
        for (const auto& f : Category(category).Children()) {
            QStringList attrs;
            for (int i = 0; i < f.AttributeCount(); ++i) attrs << f.AttributeName(i) + "=" + f.AttributeValue(i);
            out << attrs.join(QLatin1Char(' ')) + " | " + f.Text();
        }
        return out;
    }
};

// The test framework builds a new fixture object for each test, so each starts with its own
// temporary folder and no database until it copies or writes one.
class FeedsDBTest : public ::testing::Test {
protected:
    void UseFixture(const QString& name) { folder.CopyFixture(name, kDb); }
    // The raw bytes, not the parsed content: comparing them before and after also catches a save
    // that changed nothing but the formatting.
    QByteArray DbBytes() const { return folder.Read(kDb); }
    std::string DbText() const { return DbBytes().toStdString(); }
    // Hidden files are listed as well, because the temporary file of a save has a name that starts
    // with a dot and would otherwise be missed.
    QStringList FilesInProgramFolder() const {
        return QDir(folder.File(QStringLiteral("program"))).entryList(QDir::Files | QDir::Hidden);
    }
    // Compares the whole style value. Tests that care for the icon alone ask the box for Icon()
    // instead.
    void ExpectBox(const platform::MsgBoxRequest& box, const QString& text, int style, const QString& title) {
        EXPECT_EQ(box.prompt, text);
        EXPECT_EQ(box.style, style);
        EXPECT_EQ(box.title, title);
    }

    TempProgramFolder folder;
};

// Every operation of the module, as a callable returning its result (LoadCategories
// returns nothing, so its result counts as false).
struct Operation {
    const char* name;
    std::function<bool()> run;
};

// The records named here need not exist: the tests that run this list use databases that fail at
// the load or at the root element, before a category or feed is looked up.
std::vector<Operation> AllOperations() {
    return {
        {"AddCategory", [] { return mFeedsDB::AddCategory(QStringLiteral("New")); }},
        {"CategoryExists", [] { return mFeedsDB::CategoryExists(QStringLiteral("A")); }},
        {"EditCategory", [] { return mFeedsDB::EditCategory(QStringLiteral("A"), QStringLiteral("Z")); }},
        {"DeleteCategory", [] { return mFeedsDB::DeleteCategory(QStringLiteral("A")); }},
        {"LoadCategories",
         [] {
             // The false is fixed, so a test's check of the result says nothing about this entry;
             // its box and the untouched file are what count.
             QTreeWidget tree;
             mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
             return false;
         }},
        {"FeedExists", [] { return mFeedsDB::FeedExists(Feed("A", "x", "y", 0, "X")); }},
        {"AddFeed", [] { return mFeedsDB::AddFeed(Feed("A", "x", "y", 0, "X")); }},
        {"EditFeed", [] { return mFeedsDB::EditFeed(Feed("A", "x", "y", 0, "X"), false, QString()); }},
        {"DeleteFeed", [] { return mFeedsDB::DeleteFeed(Feed("A", "x", "y", 0, "X")); }},
    };
}

// Every change of the sample database ("fdb_sample.fdb") that would save it, with the
// title of its function box.
struct Change {
    const char* title;
    std::function<bool()> run;
};

// The names and ids must exist in the sample. An unmatched edit would return silently and a
// missing category would show another box, and neither would get as far as the save these cases
// are about. EditFeed appears twice because changing a feed in place and moving it to another
// category are separate paths.
std::vector<Change> ChangesOfTheSample() {
    return {
        {"AddCategory Function", [] { return mFeedsDB::AddCategory(QStringLiteral("Sports")); }},
        {"EditCategory Function", [] { return mFeedsDB::EditCategory(QStringLiteral("News"), QStringLiteral("Old")); }},
        {"DeleteCategory Function", [] { return mFeedsDB::DeleteCategory(QStringLiteral("Empty")); }},
        {"AddFeed Function", [] { return mFeedsDB::AddFeed(Feed("Tech", "x", "y", 0, "X")); }},
        {"EditFeed Function", [] { return mFeedsDB::EditFeed(Feed("Tech", "x", "y", 1, kTechZeta), false, {}); }},
        {"EditFeed Function", [] { return mFeedsDB::EditFeed(Feed("Tech", "", "", 0, kTechZeta), true, "Empty"); }},
        {"DeleteFeed Function", [] { return mFeedsDB::DeleteFeed(Feed("Tech", "", "", 0, kTechZeta)); }},
    };
}

}  // namespace

// ---- Opening ----

TEST_F(FeedsDBTest, MissingFileIsSeededWithEmptyRootAndCrLf) {
    // A mere question is enough to create the file; no change has to be made first. The answer is
    // false because the new root has no categories.
    EXPECT_FALSE(mFeedsDB::CategoryExists(QStringLiteral("News")));
    EXPECT_EQ(DbBytes(), QByteArray("<categories/>\r\n"));
    EXPECT_FALSE(mFeedsDB::IsDatabaseHeld());
}

TEST_F(FeedsDBTest, DatabaseIsFeedsFdbInTheProgramFolder) { EXPECT_EQ(mFeedsDB::DatabasePath(), folder.File(kDb)); }

// A file that cannot be parsed is neither repaired nor replaced by a fresh one, so whatever the
// user still has in it survives.
TEST_F(FeedsDBTest, NotWellFormedFileFailsEveryOperationAndStaysUntouched) {
    UseFixture(QStringLiteral("fdb_not_xml.fdb"));
    const QByteArray before = DbBytes();
    for (const Operation& op : AllOperations()) {
        // A new recorder for each operation, so the count of one means one box from this operation
        // and not from those before it.
        MsgBoxRecorder boxes;
        EXPECT_FALSE(op.run()) << op.name;
        ASSERT_EQ(boxes.Count(), 1) << op.name;
        ExpectBox(boxes.Last(), kLoadFailText, platform::vbExclamation, kLoadFailTitle);
        EXPECT_EQ(DbBytes(), before) << op.name;
        // The failure path has to let go of the database too, or the working set would stay held
        // after the operation has returned.
        EXPECT_FALSE(mFeedsDB::IsDatabaseHeld()) << op.name;
    }
}

// This file does load, but the search for the root finds nothing. That gives a different message
// from the one for a file that cannot be parsed.
TEST_F(FeedsDBTest, FileWithoutCategoriesElementFailsEveryOperation) {
    UseFixture(QStringLiteral("fdb_no_root.fdb"));
    const QByteArray before = DbBytes();
    for (const Operation& op : AllOperations()) {
        MsgBoxRecorder boxes;
        EXPECT_FALSE(op.run()) << op.name;
        ASSERT_EQ(boxes.Count(), 1) << op.name;
        ExpectBox(boxes.Last(), kNoRootText, platform::vbExclamation, kNoRootTitle);
        EXPECT_EQ(DbBytes(), before) << op.name;
    }
}

TEST_F(FeedsDBTest, EmptyFileDoesNotLoad) {
    // The file exists with no bytes in it. Seeding is for a missing file, so this one counts as
    // damaged: it gets the load message and stays empty.
    folder.Write(kDb, QByteArray());
    MsgBoxRecorder boxes;
    EXPECT_FALSE(mFeedsDB::AddCategory(QStringLiteral("News")));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, kLoadFailTitle);
    EXPECT_TRUE(DbBytes().isEmpty());
}

TEST_F(FeedsDBTest, RootIsFoundAnywhereInTheDocument) {
    folder.Write(kDb, "<backup><categories><category name=\"Inner\"/></categories></backup>");
    EXPECT_TRUE(mFeedsDB::CategoryExists(QStringLiteral("inner")));
    EXPECT_TRUE(mFeedsDB::AddCategory(QStringLiteral("Second")));
    // The save writes the whole document back, so the "backup" element around the root is kept. No
    // line end is added either, unlike in a seeded file.
    EXPECT_EQ(DbText(),
              "<backup><categories><category name=\"Inner\"/><category name=\"Second\"/></categories></backup>");
}

TEST_F(FeedsDBTest, SeedThatCannotBeWrittenEndsInTheLoadMessage) {
    // A folder where the file belongs: the seed cannot be written, so the load fails.
    QDir().mkpath(folder.File(kDb));
    // Two boxes in a fixed order: the failed write of the seed reports itself first, then the load
    // that finds no readable file.
    MsgBoxRecorder boxes;
    EXPECT_FALSE(mFeedsDB::AddCategory(QStringLiteral("News")));
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Error !"));
    EXPECT_EQ(boxes.Boxes()[1].title, kLoadFailTitle);
}

// A save killed before its rename left its temporary file beside the database; the next
// save removes it and the database holds exactly what was saved.
TEST_F(FeedsDBTest, StaleTemporaryFileOfAKilledSaveIsGoneAfterTheNextSave) {
    // Makes the database through a normal save first, so the second save has an existing file to
    // replace.
    ASSERT_TRUE(mFeedsDB::AddCategory(QStringLiteral("News")));
    const QString leftover = QStringLiteral("program/.feeds.fdb.tolvane-tmp-qTrWzK");
    // Cut off in the middle of an attribute, as an interrupted write would leave it. If it were
    // ever taken for the database, the load would fail.
    folder.Write(leftover, "<categories><category name=\"News\"/><category name=\"Half");
    QFile stale(folder.File(leftover));
    ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
    // Dated a minute back, so it looks like the remains of an earlier save and not like a file
    // that is being written right now.
    ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    stale.close();
    EXPECT_TRUE(mFeedsDB::AddCategory(QStringLiteral("Sport")));
    // The listing includes hidden files, so a leftover that was not removed would show up here
    // beside the database.
    EXPECT_EQ(FilesInProgramFolder(), QStringList({QStringLiteral("feeds.fdb")}));
    EXPECT_EQ(Loaded(folder).CategoryNames(), QStringList({QStringLiteral("News"), QStringLiteral("Sport")}));
}

// ---- Copies of the program sharing the database ----

// Two copies adding 50 categories each, one after another, to one database: all 100 are
// there, each copy's in its order, as they are with one copy. The same for a database the
// first change of either makes.
TEST_F(FeedsDBTest, TwoCopiesAddingCategoriesToOneDatabaseLoseNone) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "an existing database" : "a database made by the first change");
        if (exists) {
            folder.Write(kDb, "<categories/>");
        } else {
            // The first round left a database behind. It is removed so that both helpers start
            // with none and either may be the one that creates it.
            QFile::remove(folder.File(kDb));
        }
        const QString program = folder.File(QStringLiteral("program"));
        // Two helper processes run at the same time, each given a name prefix and a number of
        // categories to add. Separate processes are needed because the question is whether the
        // lock on the file holds between copies of the program.
        EXPECT_EQ(
            testing_support::RunTogether({{"categories", program, "A", "50"}, {"categories", program, "B", "50"}}),
            (std::vector<std::string>{"done exit 0", "done exit 0"}));
        QStringList fromA;
        QStringList fromB;
        // How the two sequences interleave is left open. Splitting by prefix keeps the order
        // within each, and a name that starts with anything but "A" lands in the second list,
        // where it fails the comparison.
        for (const QString& name : Loaded(folder).CategoryNames()) (name.startsWith('A') ? fromA : fromB) << name;
        QStringList expectedA;
        QStringList expectedB;
        for (int i = 0; i < 50; ++i) {
            expectedA << QStringLiteral("A%1").arg(i);
            expectedB << QStringLiteral("B%1").arg(i);
        }
        // Comparing with the full sequence from 0 to 49 finds a lost, a doubled and a misplaced
        // category alike.
        EXPECT_EQ(fromA, expectedA);
        EXPECT_EQ(fromB, expectedB);
    }
}

// A database another copy keeps past the lock's wait is not changed, and each change says
// so as a refused save says it: its function box, the file as it was. Looking at the
// database does not wait for it.
TEST_F(FeedsDBTest, ADatabaseAnotherCopyKeepsIsNotChangedAndTheChangeSaysSo) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const QByteArray before = DbBytes();
    testing_support::FileChangeHelper holder({"hold", folder.File(kDb)});
    // Waits until the helper says that it has the lock. Without this the first changes could run
    // before the file is locked and succeed.
    ASSERT_EQ(holder.NextLine(), "locked");
    // Shortens the wait for the lock to 50 ms, since each of the seven changes below runs into it.
    // The old value is put back before the final change.
    const auto previous = platform::SetFileLockWait(std::chrono::milliseconds(50));
    const std::vector<Change> cases = ChangesOfTheSample();
    for (const auto& c : cases) {
        MsgBoxRecorder boxes;
        EXPECT_FALSE(c.run()) << c.title;
        ASSERT_EQ(boxes.Count(), 1) << c.title;
        EXPECT_EQ(boxes.Last().title, QString::fromLatin1(c.title));
        EXPECT_EQ(boxes.Last().Icon(), platform::vbCritical);
        // Both parts are needed: that the change was not saved, and that the cause is another
        // program and not, say, a full disk.
        EXPECT_TRUE(boxes.Last().prompt.contains(QStringLiteral("could not be saved")) &&
                    boxes.Last().prompt.contains(QStringLiteral("in use by another program")))
            << boxes.Last().prompt.toStdString();
        EXPECT_EQ(DbBytes(), before) << c.title;
    }
    {
        MsgBoxRecorder boxes;
        EXPECT_TRUE(mFeedsDB::CategoryExists(QStringLiteral("Tech")));
        QTreeWidget tree;
        mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
        // One top entry, four categories and four feeds make nine. The count shows that the tree
        // was filled completely while the other process still held the lock.
        EXPECT_EQ(platform::QtTreeView::Of(&tree)->Count(), 1 + 4 + 4);
        EXPECT_EQ(boxes.Count(), 0);
    }
    platform::SetFileLockWait(previous);
    // Tells the helper to let go, then waits for it to exit. Only after that can the last change
    // get the lock and succeed.
    holder.Tell();
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_TRUE(mFeedsDB::AddCategory(QStringLiteral("Sports")));
}

// A change's box is shown once the change let go of the database: another copy of the
// program can change it while the box waits for the user.
TEST_F(FeedsDBTest, AChangesBoxWaitsWithoutHoldingTheDatabase) {
    // Covers boxes from different stages: a file that does not load, a missing root, a missing
    // category and a missing target of a move.
    const struct {
        const char* fixture;
        const char* title;
        std::function<bool()> run;
    } cases[] = {
        {"fdb_sample.fdb", "Category not found!",
         [] { return mFeedsDB::EditFeed(Feed("Tech", "", "", 0, kTechZeta), true, QStringLiteral("Sports")); }},
        {"fdb_sample.fdb", "Failed to access specified Category!",
         [] { return mFeedsDB::AddFeed(Feed("Sports", "x", "y", 0, "X")); }},
        {"fdb_not_xml.fdb", "Invalid Database File Format!",
         [] { return mFeedsDB::AddCategory(QStringLiteral("Sports")); }},
        {"fdb_no_root.fdb", "Invalid Record Structure!",
         [] { return mFeedsDB::DeleteCategory(QStringLiteral("Tech")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        UseFixture(QString::fromLatin1(c.fixture));
        QString shown;
        std::string otherCopy;
        // Runs in place of the box, at the moment the user would be looking at it. The helper
        // process tries to read the database with a wait of 50 ms, so a lock still held by the
        // change would keep it from answering "read".
        const auto previous = platform::SetMsgBoxHandler([&](const platform::MsgBoxRequest& box) {
            shown = box.title;
            testing_support::FileChangeHelper other({"read", folder.File(kDb), "50"});
            otherCopy = other.NextLine();
            return platform::vbOK;
        });
        EXPECT_FALSE(c.run());
        platform::SetMsgBoxHandler(previous);
        EXPECT_EQ(shown, QString::fromLatin1(c.title));
        // rfind with position 0 is a test for a prefix: it gives 0 when the answer starts with
        // "read " and npos otherwise.
        EXPECT_EQ(otherCopy.rfind("read ", 0), 0u) << otherCopy;
    }
}

// ---- Categories ----

TEST_F(FeedsDBTest, AddCategoryAppendsInOrderWithoutCheckingNames) {
    // An empty name, a blank one, one that differs in case and an exact repeat are all taken. A
    // caller that wants unique names has to ask CategoryExists first.
    const QStringList names = {QStringLiteral("News"), QStringLiteral(""), QStringLiteral("   "),
                               QStringLiteral("news"), QStringLiteral("News")};
    for (const QString& name : names) EXPECT_TRUE(mFeedsDB::AddCategory(name)) << name.toStdString();
    EXPECT_EQ(Loaded(folder).CategoryNames(), names);
    // Written without whitespace or declaration, name as the only attribute.
    EXPECT_EQ(DbText().substr(0, 35), "<categories><category name=\"News\"/>");
}

// Names and URLs holding quotes, ampersands, angle brackets, a tab or outer spaces must come back
// unchanged, both through the module's own lookups and through a fresh read of the file.
TEST_F(FeedsDBTest, NamesAndUrlsWithMarkupCharactersRoundTrip) {
    const QStringList names = {
        QStringLiteral("A & B"),         QStringLiteral("\"Quoted\" <Tag>"), QStringLiteral("It's"),
        QStringLiteral("  padded  "),    QStringLiteral("Ünïcödé ✓"),        QStringLiteral("tab\there"),
        QStringLiteral("]]> and &amp;"),
    };
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        ASSERT_TRUE(mFeedsDB::AddCategory(name)) << name.toStdString();
        // The number makes each URL unique, and the ampersand and angle brackets need escaping in
        // element text just as the names do in attributes.
        const QString url = QStringLiteral("https://example.org/?a=1&b=<%1>").arg(i);
        ASSERT_TRUE(mFeedsDB::AddFeed(Feed(name, name, url, 1, QStringLiteral("ID-%1").arg(i))));
        EXPECT_TRUE(mFeedsDB::CategoryExists(name)) << name.toStdString();
        // Caption, type and id all differ from the stored feed, so a hit can come from the URL
        // alone.
        EXPECT_TRUE(mFeedsDB::FeedExists(Feed(name, "other", url, 0, ""))) << name.toStdString();
    }
    Loaded db(folder);
    EXPECT_EQ(db.CategoryNames(), names);
    // value(0) gives an empty text when the category has no feed, so a loss fails the comparison
    // instead of reading past the end of the list.
    EXPECT_EQ(db.Feeds(names[1]).value(0),
              QStringLiteral("name=\"Quoted\" <Tag> type=1 id=ID-1 | https://example.org/?a=1&b=<1>"));
}

// Letters are compared without case but one for one: "straße" matches "Straße", while "STRASSE"
// does not, as one letter is not expanded to two. Spaces count, so " news" is another name, and an
// empty name matches none here.
TEST_F(FeedsDBTest, CategoryExistsIgnoresCase) {
    folder.Write(kDb, "<categories><category name=\"news\"/><category name=\"Straße\"/></categories>");
    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"news", true},   {"NEWS", true}, {"News", true},   {"STRASSE", false},
                 {"straße", true}, {"new", false}, {" news", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(mFeedsDB::CategoryExists(QString::fromUtf8(c.name)), c.exists) << c.name;
}

// Once the first entry is called "Science", the same search no longer stops there. The delete of
// "Tech" therefore reaches "TECH".
TEST_F(FeedsDBTest, EditAndDeleteActOnTheEarlierOfTwoNamesDifferingInCase) {
    folder.Write(kDb, "<categories><category name=\"Tech\"/><category name=\"TECH\"/></categories>");
    EXPECT_TRUE(mFeedsDB::EditCategory(QStringLiteral("tech"), QStringLiteral("Science")));
    EXPECT_EQ(Loaded(folder).CategoryNames(), QStringList({"Science", "TECH"}));
    EXPECT_TRUE(mFeedsDB::DeleteCategory(QStringLiteral("Tech")));
    EXPECT_EQ(Loaded(folder).CategoryNames(), QStringList({"Science"}));
}

TEST_F(FeedsDBTest, EditCategoryKeepsFeedsAndAttributePlace) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const QStringList feedsBefore = Loaded(folder).Feeds(QStringLiteral("Tech"));
    EXPECT_TRUE(mFeedsDB::EditCategory(QStringLiteral("TECH"), QStringLiteral("Gadgets")));
    Loaded db(folder);
    EXPECT_EQ(db.CategoryNames(), QStringList({"Gadgets", "News", "podcasts", "Empty"}));
    // Still one attribute: the name was overwritten in its place and not added a second time.
    EXPECT_EQ(db.Category(QStringLiteral("Gadgets")).AttributeCount(), 1);
    EXPECT_EQ(db.Feeds(QStringLiteral("Gadgets")), feedsBefore);
}

// The sample is not formatted the way the program writes it, so even a needless save of unchanged
// content would alter the bytes.
TEST_F(FeedsDBTest, UnmatchedEditOrDeleteIsSilentAndSavesNothing) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const QByteArray before = DbBytes();
    EXPECT_FALSE(mFeedsDB::EditCategory(QStringLiteral("Sports"), QStringLiteral("Games")));
    EXPECT_FALSE(mFeedsDB::DeleteCategory(QStringLiteral("Sports")));
    EXPECT_EQ(DbBytes(), before);  // not even re-written in another format
}

TEST_F(FeedsDBTest, DeleteCategoryRemovesItsFeedsButLeavesTheirFeedDataFiles) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    folder.Write(QStringLiteral("program/Data/") + kTechZeta + QStringLiteral(".fdb"), "<data/>");
    EXPECT_TRUE(mFeedsDB::DeleteCategory(QStringLiteral("tech")));
    Loaded db(folder);
    EXPECT_EQ(db.CategoryNames(), QStringList({"News", "podcasts", "Empty"}));
    EXPECT_FALSE(DbBytes().contains(kTechZeta.toLatin1()));
    // The stored items stay on disk although the feeds are gone from the database. DeleteFeed
    // behaves differently: it removes the data file of its feed.
    EXPECT_TRUE(QFile::exists(mFeedsDB::FeedDataPath(kTechZeta)));
}

// A comment node has no attributes, so reading its name raises an error in the middle of the walk.
// The operation turns that into a box bearing its own name, after dropping its working set and
// without saving.
TEST_F(FeedsDBTest, AnEntryWithoutAttributesStopsTheOperationWithItsFunctionBox) {
    UseFixture(QStringLiteral("fdb_comment.fdb"));
    const QByteArray before = DbBytes();
    // Each of these walks past the comment among the categories.
    const struct {
        const char* title;
        std::function<bool()> run;
    } cases[] = {
        {"CategoryExists Function", [] { return mFeedsDB::CategoryExists(QStringLiteral("B")); }},
        {"EditCategory Function", [] { return mFeedsDB::EditCategory(QStringLiteral("B"), QStringLiteral("C")); }},
        {"DeleteCategory Function", [] { return mFeedsDB::DeleteCategory(QStringLiteral("B")); }},
        {"AddFeed Function", [] { return mFeedsDB::AddFeed(Feed("B", "x", "y", 0, "X")); }},
        {"EditFeed Function", [] { return mFeedsDB::EditFeed(Feed("B", "x", "y", 0, "X"), false, QString()); }},
        {"DeleteFeed Function", [] { return mFeedsDB::DeleteFeed(Feed("B", "x", "y", 0, "X")); }},
        {"FeedExists Function", [] { return mFeedsDB::FeedExists(Feed("B", "x", "y", 0, "X")); }},
    };
    for (const auto& c : cases) {
        MsgBoxRecorder boxes;
        // Starts as true, so the check below also fails if the handler was never called.
        bool heldWhileShown = true;
        // Setting a handler returns the one before it, so this fetches the recorder's own handler.
        // The wrapper installed next looks at the held state and then passes the box on, which
        // keeps the recorder's count right.
        const auto recorderHandler = platform::SetMsgBoxHandler(nullptr);
        platform::SetMsgBoxHandler([&](const platform::MsgBoxRequest& r) {
            heldWhileShown = mFeedsDB::IsDatabaseHeld();
            return recorderHandler(r);
        });
        EXPECT_FALSE(c.run()) << c.title;
        // Put back before the recorder goes out of scope, because the wrapper refers to variables
        // of this round of the loop.
        platform::SetMsgBoxHandler(recorderHandler);
        ASSERT_EQ(boxes.Count(), 1) << c.title;
        EXPECT_EQ(boxes.Last().title, QString::fromLatin1(c.title));
        EXPECT_EQ(boxes.Last().Icon(), platform::vbCritical);
        // FeedExists numbers its steps, and finding the category is step 2. The other operations
        // report 0 whatever step failed.
        const QString line = QString::fromLatin1(c.title).startsWith(QLatin1String("FeedExists")) ? "2" : "0";
        EXPECT_TRUE(boxes.Last().prompt.startsWith("Error on Line " + line + "\r\n\r\n"))
            << boxes.Last().prompt.toStdString();
        EXPECT_TRUE(boxes.Last().prompt.contains(QLatin1String("comment"))) << boxes.Last().prompt.toStdString();
        EXPECT_FALSE(heldWhileShown) << c.title << ": the working set must be released before the box";
        EXPECT_EQ(DbBytes(), before) << c.title;
    }
    // A match before the comment ends the walk without failure.
    EXPECT_TRUE(mFeedsDB::CategoryExists(QStringLiteral("a")));
}

// Each change gets as far as the save and fails there. It has to return false, name the file in
// its box, and leave neither a changed database nor a temporary file.
TEST_F(FeedsDBTest, RefusedSaveShowsTheFunctionBoxAndKeepsTheOldFile) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    folder.Write(QStringLiteral("program/Data/") + kTechZeta + QStringLiteral(".fdb"), "<data/>");
    const QByteArray before = DbBytes();
    const QStringList filesBefore = FilesInProgramFolder();
    const std::vector<Change> cases = ChangesOfTheSample();
    for (const auto& c : cases) {
        MsgBoxRecorder boxes;
        bool result = true;
        {
            // Writes are refused just for the length of the change, so the checks that follow run
            // under normal conditions.
            const testing_support::RefuseWrites full;
            result = c.run();
        }
        EXPECT_FALSE(result) << c.title;
        ASSERT_EQ(boxes.Count(), 1) << c.title;
        EXPECT_EQ(boxes.Last().title, QString::fromLatin1(c.title));
        EXPECT_EQ(boxes.Last().Icon(), platform::vbCritical);
        EXPECT_TRUE(boxes.Last().prompt.startsWith(QLatin1String("Error on Line 0\r\n\r\n")));
        EXPECT_TRUE(boxes.Last().prompt.contains(folder.File(kDb))) << boxes.Last().prompt.toStdString();
        EXPECT_EQ(DbBytes(), before) << c.title;
        EXPECT_EQ(FilesInProgramFolder(), filesBefore) << c.title << ": no temporary file may stay behind";
    }
    // The feed whose removal could not be saved keeps its stored items.
    EXPECT_TRUE(QFile::exists(mFeedsDB::FeedDataPath(kTechZeta)));
}

// ---- Feeds ----

TEST_F(FeedsDBTest, FindCategoryTakesTheFirstCaseInsensitiveMatch) {
    platform::XmlDocument doc;
    // The second entry is not a category element, yet its first attribute matches as well. The "n"
    // attribute tells which of the two was returned.
    ASSERT_TRUE(
        doc.LoadXml(QStringLiteral("<categories><category name=\"a\" n=\"1\"/><x name=\"A\" n=\"2\"/></categories>")));
    const auto root = doc.DocumentElement();
    EXPECT_EQ(mFeedsDB::FindCategory(root, QStringLiteral("A")).AttributeValue(1), QStringLiteral("1"));
    // No match gives a null node and no error, so callers have to test for it before they use the
    // result.
    EXPECT_TRUE(mFeedsDB::FindCategory(root, QStringLiteral("b")).IsNull());
    ASSERT_TRUE(doc.LoadXml(QStringLiteral("<categories><category/></categories>")));
    // The root is taken again after the second load, since the earlier one belongs to the replaced
    // content. An entry without a name raises an error instead of being skipped.
    EXPECT_THROW(mFeedsDB::FindCategory(doc.DocumentElement(), QStringLiteral("a")), platform::VbError);
}

// Either the caption or the URL is enough, but both are compared whole and within the one category
// given. A feed known under another category does not count as existing.
TEST_F(FeedsDBTest, FeedExistsMatchesNameOrUrlWithoutRegardToCase) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const struct {
        const char* category;
        const char* caption;
        const char* url;
        bool exists;
    } cases[] = {
        {"Tech", "ZETA BLOG", "https://other.example/", true},
        {"tech", "Something else", "HTTPS://ALPHA.EXAMPLE/ATOM", true},
        {"Tech", "Something else", "https://other.example/", false},
        {"Tech", "Talk Show", "https://talk.example/pod", false},  // in another category
        {"Tech", "Zeta", "https://zeta.example/", false},          // prefixes are not matches
        {"podcasts", "", "https://talk.example/pod", true},
        {"Empty", "Zeta Blog", "https://zeta.example/rss", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mFeedsDB::FeedExists(Feed(c.category, c.caption, c.url, 0, "")), c.exists)
            << c.category << " / " << c.caption;
    }
}

TEST_F(FeedsDBTest, OperationsOnAMissingCategoryShowWhichOne) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const QByteArray before = DbBytes();
    // The id belongs to a feed that does exist, under "Tech". The lookup stops at the missing
    // category and does not go on to search the others.
    const FeedRecord feed = Feed("Sports", "x", "http://x/", 0, kTechZeta);
    const std::function<bool()> runs[] = {
        [&] { return mFeedsDB::FeedExists(feed); },
        [&] { return mFeedsDB::AddFeed(feed); },
        [&] { return mFeedsDB::EditFeed(feed, false, QString()); },
        [&] { return mFeedsDB::EditFeed(feed, true, QStringLiteral("Tech")); },
        [&] { return mFeedsDB::DeleteFeed(feed); },
    };
    for (const auto& run : runs) {
        MsgBoxRecorder boxes;
        EXPECT_FALSE(run());
        ASSERT_EQ(boxes.Count(), 1);
        ExpectBox(boxes.Last(), QStringLiteral("Application failed to locate Feed category \"Sports\" in Database!"),
                  platform::vbExclamation, QStringLiteral("Failed to access specified Category!"));
        EXPECT_EQ(DbBytes(), before);
    }
}

TEST_F(FeedsDBTest, AddFeedWritesNameTypeIdInOrderAndAllowsDuplicates) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    // "EMPTY" finds the category "Empty", whose stored spelling stays as it is.
    EXPECT_TRUE(mFeedsDB::AddFeed(Feed("EMPTY", "First", "http://same.example/", 2, "ID-1")));
    EXPECT_TRUE(mFeedsDB::AddFeed(Feed("Empty", "Second", "http://same.example/", 1, "ID-2")));
    // Both feeds share one URL and both are kept. AddFeed does not look for duplicates; that
    // question is left to FeedExists.
    EXPECT_EQ(Loaded(folder).Feeds(QStringLiteral("Empty")),
              QStringList({"name=First type=2 id=ID-1 | http://same.example/",
                           "name=Second type=1 id=ID-2 | http://same.example/"}));
    EXPECT_TRUE(DbBytes().contains(
        "<category name=\"Empty\"><feed name=\"First\" type=\"2\" id=\"ID-1\">http://same.example/</feed>"));
}

TEST_F(FeedsDBTest, EditFeedChangesNameTypeAndUrlInPlace) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    // The id picks the feed, and the other fields are the new values. With the move flag false the
    // target category is not looked up, so a name that does not exist there does no harm.
    EXPECT_TRUE(mFeedsDB::EditFeed(Feed("Tech", "Zeta Renamed", "https://zeta.example/new", 2, kTechZeta), false,
                                   QStringLiteral("ignored")));
    EXPECT_EQ(Loaded(folder).Feeds(QStringLiteral("Tech")),
              QStringList({"name=Zeta Renamed type=2 id=" + kTechZeta + " | https://zeta.example/new",
                           "name=Alpha Atom type=1 id=" + kTechAlpha + " | https://alpha.example/atom"}));
}

TEST_F(FeedsDBTest, EditFeedFindsTheFeedByExactId) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    // The ids of the sample used here consist of digits, which have no upper or lower case. This
    // one has letters, so that a comparison that ignores case would be noticed.
    const QString id = QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789");
    ASSERT_TRUE(mFeedsDB::AddFeed(Feed("Tech", "Lettered", "http://l.example/", 0, id)));
    // Taken after the feed was added, so the comparison at the end covers just the four calls that
    // must not save.
    const QByteArray before = DbBytes();
    // Lower case: not the same id. Silent, nothing saved.
    EXPECT_FALSE(mFeedsDB::EditFeed(Feed("Tech", "x", "y", 0, id.toLower()), false, {}));
    EXPECT_FALSE(mFeedsDB::DeleteFeed(Feed("Tech", "x", "y", 0, id.toLower())));
    EXPECT_FALSE(mFeedsDB::EditFeed(Feed("Tech", "x", "y", 0, kPodcast), false, {}));  // in another category
    EXPECT_FALSE(mFeedsDB::DeleteFeed(Feed("Tech", "x", "y", 0, kPodcast)));
    EXPECT_EQ(DbBytes(), before);
}

TEST_F(FeedsDBTest, EditFeedMovesTheFeedToTheEndOfTheTarget) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const QString zeta = "name=Zeta Blog type=0 id=" + kTechZeta + " | https://zeta.example/rss";
    const QString alpha = "name=Alpha Atom type=1 id=" + kTechAlpha + " | https://alpha.example/atom";
    const QString talk = "name=Talk Show type=2 id=" + kPodcast + " | https://talk.example/pod";

    // Within its own category: it becomes the last feed. Name, type and URL of the record
    // play no part in a move.
    EXPECT_TRUE(mFeedsDB::EditFeed(Feed("Tech", "ignored", "ignored", 1, kTechZeta), true, QStringLiteral("tech")));
    EXPECT_EQ(Loaded(folder).Feeds(QStringLiteral("Tech")), QStringList({alpha, zeta}));

    EXPECT_TRUE(mFeedsDB::EditFeed(Feed("Tech", "", "", 0, kTechZeta), true, QStringLiteral("PODCASTS")));
    Loaded db(folder);
    // Gone from the source and last in the target: a move must leave exactly one copy, in a single
    // saved file.
    EXPECT_EQ(db.Feeds(QStringLiteral("Tech")), QStringList({alpha}));
    EXPECT_EQ(db.Feeds(QStringLiteral("podcasts")), QStringList({talk, zeta}));
}

TEST_F(FeedsDBTest, MoveToAMissingCategoryLeavesTheFeedWhereItWas) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const QByteArray before = DbBytes();
    MsgBoxRecorder boxes;
    // The target has to be found before the feed is taken out of its category; the other way round
    // a mistyped target could lose the feed. The box differs from the one for a missing source
    // category.
    EXPECT_FALSE(mFeedsDB::EditFeed(Feed("Tech", "", "", 0, kTechZeta), true, QStringLiteral("Sports")));
    ASSERT_EQ(boxes.Count(), 1);
    ExpectBox(boxes.Last(), QStringLiteral("Application failed to locate Sports in Database!"), platform::vbExclamation,
              QStringLiteral("Category not found!"));
    EXPECT_EQ(DbBytes(), before);
}

TEST_F(FeedsDBTest, DeleteFeedRemovesTheFeedAndItsFeedDataFile) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    const QString data = QStringLiteral("program/Data/") + kTechZeta + QStringLiteral(".fdb");
    folder.Write(data, "<data><items/></data>");
    // The category is found without regard to case, whereas the id has to match exactly.
    EXPECT_TRUE(mFeedsDB::DeleteFeed(Feed("tech", "", "", 0, kTechZeta)));
    EXPECT_FALSE(QFile::exists(folder.File(data)));
    EXPECT_EQ(Loaded(folder).Feeds(QStringLiteral("Tech")).size(), 1);
    // A feed without a Feed Data file goes just as well.
    EXPECT_TRUE(mFeedsDB::DeleteFeed(Feed("Tech", "", "", 0, kTechAlpha)));
    EXPECT_TRUE(Loaded(folder).Feeds(QStringLiteral("Tech")).isEmpty());
}

// The id becomes part of a path, so it has to be a GUID in capitals from its first to its last
// character. Anything else gives an empty path, and the delete then touches no file.
TEST_F(FeedsDBTest, DeleteFeedDataUsesOnlyGuidTextAsAFileName) {
    folder.Write(kDb, "<categories/>");
    folder.Write(QStringLiteral("program/Data/") + kTechZeta + QStringLiteral(".fdb"), "<data/>");
    folder.Write(QStringLiteral("program/Data/not-a-guid.fdb"), "<data/>");
    const QString lowerGuid = QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789");
    // Files exist for the lower-case id and for "not-a-guid" too, so a check that let one of them
    // through would show as a missing file.
    folder.Write(QStringLiteral("program/Data/") + lowerGuid + QStringLiteral(".fdb"), "x");
    // clang-format off
    const QString ids[] = {
        QStringLiteral("../feeds"),  // would be the Feeds Database itself
        QStringLiteral("not-a-guid"),
        lowerGuid,
        QString(),
        kTechZeta + QStringLiteral("/../../feeds"),
        QStringLiteral("/") + kTechZeta,
    };
    // clang-format on
    for (const QString& id : ids) {
        EXPECT_TRUE(mFeedsDB::FeedDataPath(id).isEmpty()) << id.toStdString();
        mFeedsDB::DeleteFeedData(id);
    }
    // Three files were written and three must be left: the one with the valid id, the lower-case
    // one and "not-a-guid".
    EXPECT_EQ(QDir(folder.File("program/Data")).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(QFile::exists(folder.File(kDb)));

    // The same id that was refused with something before or after it is accepted on its own, so it
    // was the extra text that made the difference.
    EXPECT_EQ(mFeedsDB::FeedDataPath(kTechZeta), folder.File("program/Data/" + kTechZeta + ".fdb"));
    mFeedsDB::DeleteFeedData(kTechZeta);
    EXPECT_FALSE(QFile::exists(mFeedsDB::FeedDataPath(kTechZeta)));
    mFeedsDB::DeleteFeedData(kTechZeta);  // already gone: nothing reported
}

TEST_F(FeedsDBTest, FeedExistsNamesTheFailingStep) {
    UseFixture(QStringLiteral("fdb_comment.fdb"));
    MsgBoxRecorder boxes;
    // Category "A" holds a feed and then a comment: the walk over its feeds is step 3.
    EXPECT_FALSE(mFeedsDB::FeedExists(Feed("A", "nothing", "nothing", 0, "")));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Last().prompt.startsWith(QLatin1String("Error on Line 3\r\n\r\n")));
    EXPECT_EQ(boxes.Last().title, QStringLiteral("FeedExists Function"));
    // A hit before the comment ends the walk.
    EXPECT_TRUE(mFeedsDB::FeedExists(Feed("A", "a1", "", 0, "")));
    // The recorder has been in place since the first call, so a count of one means that the second
    // call showed no box.
    EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(FeedsDBTest, AnOperationStartedFromInsideAMessageBoxIsSafe) {
    // Message boxes pump events, so another operation may run while one is shown.
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    QTreeWidget tree;
    int boxes = 0;
    // The inner operations open and release the database while the outer one is still showing its
    // box. They must find it free and must not disturb what the outer one has yet to do.
    const auto previous = platform::SetMsgBoxHandler([&](const platform::MsgBoxRequest&) {
        ++boxes;
        EXPECT_TRUE(mFeedsDB::CategoryExists(QStringLiteral("Tech")));
        mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
        return platform::vbOK;
    });
    EXPECT_FALSE(mFeedsDB::AddFeed(Feed("Sports", "x", "y", 0, "X")));
    EXPECT_FALSE(mFeedsDB::EditFeed(Feed("Tech", "", "", 0, kTechZeta), true, QStringLiteral("Sports")));
    platform::SetMsgBoxHandler(previous);
    // One box for each outer call; the operations started inside the handler showed none.
    EXPECT_EQ(boxes, 2);
    // The tree was loaded once per box, so twice, and still has four categories. A load therefore
    // replaces the old entries and does not add to them.
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 4);
    EXPECT_FALSE(mFeedsDB::IsDatabaseHeld());
}

TEST_F(FeedsDBTest, ReleaseFunctionsDropTheWorkingSet) {
    UseFixture(QStringLiteral("fdb_sample.fdb"));
    bool heldDuringLoad = false;
    QTreeWidget tree;
    // A handler of the tree that runs while the load walks the file sees it held, and a
    // release from there does not disturb the load.
    QObject::connect(tree.model(), &QAbstractItemModel::rowsInserted, [&] {
        // Kept true once seen. The releases below may make a later call find nothing held, which
        // must not wipe out the earlier answer.
        heldDuringLoad = heldDuringLoad || mFeedsDB::IsDatabaseHeld();
        mFeedsDB::ReleaseCategoryDatabase();
        mFeedsDB::ReleaseFeedDatabase();
    });
    mFeedsDB::LoadCategories(*platform::QtTreeView::Of(&tree));
    EXPECT_TRUE(heldDuringLoad);
    // The complete count of nine shows that the load reached the last feed although its handler
    // had asked for a release along the way.
    EXPECT_EQ(platform::QtTreeView::Of(&tree)->Count(), 1 + 4 + 4);
    EXPECT_FALSE(mFeedsDB::IsDatabaseHeld());
}
