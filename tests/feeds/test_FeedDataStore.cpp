/*
 * Checks how feed items and the newest key are written to, found in and removed from a feed's data
 * file, and which items of a fetched document count as new. The store tests work on real files in
 * a temporary program folder, which has to exist before a store is used, and often compare raw
 * bytes, so element order and escaping are part of what they fix. A store is bound to a file by
 * its feed id alone, so tests rewrite the file between calls and expect the next call to see it.
 * The rule tests need no file: SelectNewItems gets the items and the newest key, returns indexes
 * in storing order and raises the key. AddNewItems joins both halves, and its pausing form is
 * tested with a process-wide slice length that is set back at the end.
 */
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/mUtil.h"
#include "core/platform/AppPath.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDates.h"
#include "feeds/ItemKey.h"
#include "feeds/SliceClock.h"
#include "tests/feeds/FeedTestSupport.h"
#include "tests/support/TestSupport.h"

using feed_tests::IdOf;
using feed_tests::Item;
using feed_tests::ReadFile;
using feed_tests::WriteFile;
using testing_support::TempProgramFolder;

namespace {

// Upper-case GUIDs without braces are the form HasValidId accepts; any other spelling gives a
// store without a path.
const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString kOther = QStringLiteral("11111111-2222-3333-4444-555555555555");

// The year is fixed at 2026 and the month defaults to December, so most keys here differ only in
// day and time: day 15 at 11:47:06 becomes 20261215114706.
FeedItemRecord Dated(const QString& title, const QString& link, const QString& day, const QString& time,
                     const QString& month = QStringLiteral("Dec")) {
    return Item(title, link, day, month, QStringLiteral("2026"), time);
}

// With all four date parts empty, the item has no date key, and the rule has to recognize it by
// other means.
FeedItemRecord Undated(const QString& title, const QString& link) { return Item(title, link, {}, {}, {}, {}); }

QString DataFolder() { return mUtil::AddBackslash(platform::ProgramFolder()) + QStringLiteral("Data"); }

// Two links of 121 characters that differ only in their last character: the digest's
// own padding gives them one identifier.
QString CollidingLink(QChar last) {
    // The prefix has 28 characters, so the loop adds 92 letters to reach 120, and the caller's
    // character becomes the 121st.
    QString link = QStringLiteral("https://collide.example.org/");
    while (link.size() < 120) link += QLatin1Char('a');
    return link + last;
}

}  // namespace

TEST(FeedDataStore, FirstItemThenKeyWriteTheFormat) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    EXPECT_EQ(store.Path(), DataFolder() + "/" + kFeed + ".fdb");
    // Making a store only works out the path; the file comes into being with the first save.
    EXPECT_FALSE(store.Exists());
    FeedItemRecord item = Dated("One & <two>", "https://x.example.org/1", "15", "11:47:06");
    item.Media = "https://x.example.org/1.mp3";
    ASSERT_TRUE(store.SaveNewItem(item));
    ASSERT_TRUE(store.SaveLatestKey("20261215114706"));
    // The bytes are compared whole: no XML declaration, no white space between elements, status 0
    // for an unread item, and the newest key after the items element.
    const QByteArray expected =
        "<data><items><item id=\"" + IdOf("https://x.example.org/1").toLatin1() +
        "\" status=\"0\"><title>One &amp; &lt;two&gt;</title><link>https://x.example.org/1</link>"
        "<date>2026-Dec-15T11:47:06</date><desc>about One &amp; &lt;two&gt;</desc>"
        "<media>https://x.example.org/1.mp3</media></item></items><latest>20261215114706</latest></data>";
    EXPECT_EQ(ReadFile(store.Path()), expected);
    // Nothing but the file is left in the folder (saves replace the file in one step).
    EXPECT_EQ(QDir(DataFolder()).entryList(QDir::Files), QStringList{kFeed + ".fdb"});
}

TEST(FeedDataStore, UndatedItemIsStoredWithEmptyDate) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    ASSERT_TRUE(store.SaveNewItem(Undated("No date", "")));
    const FeedDataContents c = store.Read();
    ASSERT_EQ(c.Items.size(), 1);
    // A stored date is year-month-dayTtime; with every part empty only the separators remain.
    EXPECT_EQ(c.Items[0].Date, "--T");
    // Stored without link and id (as older versions stored such items), it is known by
    // the digest of its fields.
    EXPECT_TRUE(ReadFile(store.Path()).contains("<item id=\"\" status=\"0\">"));
    // The digest takes the date in its stored form, "--T", so an item read from the file and the
    // same item from a feed can only agree if both use that form.
    EXPECT_EQ(c.Items[0].Id, ItemKey::LinklessId("", "No date", "--T", "", "about No date"));
    EXPECT_EQ(c.Items[0].Status, "0");
    EXPECT_FALSE(c.HasLatest);
}

TEST(FeedDataStore, KeyFirstThenItemKeepsTheItem) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    ASSERT_TRUE(store.SaveLatestKey("20261215114706"));
    // Saving the key creates a file without an items element, which the next item save has to add.
    EXPECT_EQ(ReadFile(store.Path()), "<data><latest>20261215114706</latest></data>");
    ASSERT_TRUE(store.SaveNewItem(Dated("One", "https://x.example.org/1", "15", "11:47:06")));
    const QByteArray file = ReadFile(store.Path());
    // The new items element goes in front of the key, so the file has the same layout whichever of
    // the two was saved first.
    EXPECT_TRUE(file.startsWith("<data><items><item ")) << file.constData();
    EXPECT_TRUE(file.endsWith("</items><latest>20261215114706</latest></data>")) << file.constData();
    EXPECT_EQ(store.Read().Items.size(), 1);
    // The key is replaced in place.
    ASSERT_TRUE(store.SaveLatestKey("20261216000000"));
    EXPECT_EQ(store.LoadLatestKey(), "20261216000000");
    EXPECT_EQ(ReadFile(store.Path()).count("<latest>"), 1);
}

TEST(FeedDataStore, BatchSaveEqualsOneSavePerItem) {
    TempProgramFolder folder;
    const QList<FeedItemRecord> items = {Dated("A", "https://x.example.org/a", "13", "08:00:00"),
                                         Undated("B", "https://x.example.org/b"),
                                         Dated("C", "https://x.example.org/c", "15", "11:47:06")};
    FeedDataStore one(kFeed), batch(kOther);
    for (const FeedItemRecord& item : items) ASSERT_TRUE(one.SaveNewItem(item));
    ASSERT_TRUE(one.SaveLatestKey("20261215114706"));
    const QString key = QStringLiteral("20261215114706");
    // The key passed by pointer is written in the same save as the items; without it, as in the
    // append below, the key in the file stays as it is.
    ASSERT_TRUE(batch.SaveNewItems(items, &key));
    // Equal bytes show that a batch keeps the order of the list and builds each item just as a
    // single save does.
    EXPECT_EQ(ReadFile(one.Path()), ReadFile(batch.Path()));
    // Appending to an existing file as well.
    ASSERT_TRUE(one.SaveNewItem(items[0]));
    ASSERT_TRUE(batch.SaveNewItems({items[0]}));
    EXPECT_EQ(ReadFile(one.Path()), ReadFile(batch.Path()));
}

TEST(FeedDataStore, AFileThatDoesNotLoadIsLeftAlone) {
    TempProgramFolder folder;
    struct Case {
        QByteArray content;
        FeedDataStatus status;
    };
    // An empty file is not treated like a missing one: a missing file is created by a save, while
    // this one fails to load and is kept. The last case is well-formed XML but has another root
    // element, so it gets no items element added, unlike a data root that holds only a key.
    const Case cases[] = {
        {"<data><items><item>", FeedDataStatus::LoadFailed},
        {"", FeedDataStatus::LoadFailed},
        {"<other/>", FeedDataStatus::NoItems},
    };
    for (const Case& c : cases) {
        FeedDataStore store(kFeed);
        WriteFile(store.Path(), c.content);
        EXPECT_FALSE(store.SaveNewItem(Dated("A", "https://x.example.org/a", "13", "08:00:00")));
        EXPECT_EQ(store.LastStatus(), c.status);
        EXPECT_FALSE(store.SaveLatestKey("1"));
        QString latest;
        const NewItemsOutcome outcome =
            store.AddNewItems({Dated("A", "https://x.example.org/a", "13", "08:00:00")}, latest);
        // Picking still works when the file cannot take the items: the caller learns what is new,
        // while Stored and the count of -1 tell that nothing reached the file.
        EXPECT_EQ(outcome.NewItems.size(), 1);
        EXPECT_FALSE(outcome.Stored);
        EXPECT_EQ(outcome.Status, c.status);
        EXPECT_EQ(outcome.FileItems, -1);
        // Compared after all three kinds of save have been tried, so none of them may replace
        // content it could not load.
        EXPECT_EQ(ReadFile(store.Path()), c.content);
        EXPECT_EQ(store.LoadLatestKey(), "");
    }
}

TEST(FeedDataStore, OnlyGuidFeedIdsReachTheFileSystem) {
    TempProgramFolder folder;
    // Besides path parts, near misses are refused: braces, lower case, text after a valid GUID,
    // and a trailing newline, which a pattern ending in $ would let through.
    for (const char* id : {"", "../../etc/passwd", "..", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
                           "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9/../x",
                           "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\n"}) {
        FeedDataStore store(QString::fromUtf8(id));
        EXPECT_FALSE(store.HasValidId()) << id;
        // An invalid id gives an empty path, so there is no file name that a later step could open
        // by mistake.
        EXPECT_EQ(store.Path(), "");
        EXPECT_FALSE(store.SaveNewItem(Dated("A", "https://x.example.org/a", "13", "08:00:00")));
        EXPECT_EQ(store.LastStatus(), FeedDataStatus::InvalidId);
        EXPECT_FALSE(store.SaveLatestKey("1"));
        EXPECT_EQ(store.Read().Status, FeedDataStatus::InvalidId);
        EXPECT_EQ(store.GetItemInfo("https://x.example.org/a").Status, FeedDataStatus::InvalidId);
        EXPECT_EQ(store.LoadLatestKey(), "");
    }
    // The refusals come before any folder is made: not even the Data folder exists after all these
    // saves.
    EXPECT_FALSE(QFileInfo::exists(DataFolder()));
}

TEST(FeedDataStore, LoadLatestKey) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    // A missing file, a file without a key and a broken file all give an empty text, so callers
    // cannot tell them apart by this result.
    EXPECT_EQ(store.LoadLatestKey(), "");
    WriteFile(store.Path(), "<data><items/></data>");
    EXPECT_EQ(store.LoadLatestKey(), "");
    WriteFile(store.Path(), "<data><items/><latest>20261215114706</latest></data>");
    EXPECT_EQ(store.LoadLatestKey(), "20261215114706");
    // The file is cut inside the key. A reader that only searched for the tag would return the
    // short number 2026121; loading the whole document first gives no key at all.
    WriteFile(store.Path(), "<data><items/><latest>2026121");
    EXPECT_EQ(store.LoadLatestKey(), "");
}

TEST(FeedDataStore, ReadsFilesEditedByHand) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    WriteFile(store.Path(), testing_support::Fixture("feeds/feeddata_handedited.fdb"));
    const FeedDataContents c = store.Read();
    ASSERT_EQ(c.Status, FeedDataStatus::Ok);
    EXPECT_TRUE(c.HasLatest);
    EXPECT_EQ(c.LatestKey, "20261215114706");
    ASSERT_EQ(c.Items.size(), 5);
    // Children with known names are taken by name, so their order in the item does not matter.
    EXPECT_EQ(c.Items[0].Id, QString(32, 'a'));
    EXPECT_TRUE(c.Items[0].Read);
    EXPECT_EQ(c.Items[0].Title, "Children in another order");
    EXPECT_EQ(c.Items[0].Link, "https://hand.example.org/reordered");
    EXPECT_EQ(c.Items[0].Date, "2026-Dec-15T11:47:06");
    EXPECT_EQ(c.Items[0].Description, "reordered");
    // The status text is kept as it stands, and the read flag follows its numeric value: "abc"
    // counts as 0 and so as unread.
    EXPECT_EQ(c.Items[1].Status, "abc");
    EXPECT_FALSE(c.Items[1].Read);
    EXPECT_EQ(c.Items[1].Link, "");
    EXPECT_EQ(c.Items[2].Id, "");
    // When the child names are unknown, the fields are filled by the children's positions instead.
    EXPECT_EQ(c.Items[2].Title, "Unknown child names by position");
    EXPECT_EQ(c.Items[2].Link, "https://hand.example.org/positions");
    EXPECT_EQ(c.Items[2].Date, "2026-Dec-05T08:00:00");
    EXPECT_FALSE(c.Items[2].Read);
    EXPECT_FALSE(c.Items[3].Read);  // "00"
    EXPECT_EQ(c.Items[3].Date, "--T");
    EXPECT_EQ(c.Items[4].Title, "");
}

TEST(FeedDataStore, StatusReadsAsANumber) {
    struct Case {
        const char* text;
        double value;
    };
    // The number is read from the start, past leading blanks, and ends at the first character that
    // does not fit: "1x" gives 1. Text without a leading number gives 0 instead of an error, so a
    // damaged status reads as unread.
    const Case cases[] = {{"0", 0},  {"00", 0}, {"1", 1},   {" 2", 2},   {"abc", 0},
                          {"1x", 1}, {"", 0},   {"-1", -1}, {".5", 0.5}, {"+3", 3}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

TEST(FeedDataStore, GetInfoAndMarkRead) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    FeedItemRecord item = Dated("One", "https://x.example.org/1", "15", "11:47:06");
    item.Media = "https://x.example.org/1.mp3";
    ASSERT_TRUE(store.SaveNewItems({item, Dated("Two", "https://x.example.org/2", "16", "10:00:00")}));
    const QByteArray before = ReadFile(store.Path());

    // The lookup takes the link, not the id, and hands back the stored date split into year,
    // month, day and time.
    ItemLookup found = store.GetItemInfo("https://x.example.org/1");
    EXPECT_EQ(found.Status, FeedDataStatus::Ok);
    ASSERT_TRUE(found.Found);
    EXPECT_EQ(found.Info.Id, item.Id);
    EXPECT_EQ(found.Info.Title, "One");
    EXPECT_EQ(found.Info.Link, item.Link);
    EXPECT_EQ(found.Info.Year, "2026");
    EXPECT_EQ(found.Info.Month, "Dec");
    EXPECT_EQ(found.Info.Day, "15");
    EXPECT_EQ(found.Info.Time, "11:47:06");
    EXPECT_EQ(found.Info.Description, "about One");
    EXPECT_EQ(found.Info.Media, "https://x.example.org/1.mp3");
    EXPECT_EQ(ReadFile(store.Path()), before);  // not marked: not saved

    ASSERT_TRUE(feed_tests::MarkRead(store, "https://x.example.org/1"));
    FeedDataContents c = store.Read();
    EXPECT_EQ(c.Items[0].Status, "1");
    EXPECT_EQ(c.Items[1].Status, "0");
    // Marking a link that is not in the file reports failure.
    EXPECT_FALSE(feed_tests::MarkRead(store, "https://x.example.org/none"));

    ASSERT_TRUE(store.DeleteItem("https://x.example.org/1").Found);
    c = store.Read();
    ASSERT_EQ(c.Items.size(), 1);
    EXPECT_EQ(c.Items[0].Title, "Two");
    // A second deletion of the same link finds nothing, so the first one really removed the item
    // and not just its text.
    EXPECT_FALSE(store.DeleteItem("https://x.example.org/1").Found);
}

TEST(FeedDataStore, ItemsSharingADigestAreToldApartByLink) {
    TempProgramFolder folder;
    const QString a = CollidingLink('x'), b = CollidingLink('y');
    // The rest of the test means something only while both links share an identifier, so that is
    // made sure of first.
    ASSERT_EQ(IdOf(a), IdOf(b));
    FeedDataStore store(kFeed);
    ASSERT_TRUE(store.SaveNewItems({Dated("A", a, "14", "10:00:00"), Dated("B", b, "15", "10:00:00")}));

    const ItemLookup info = store.GetItemInfo(b);
    ASSERT_TRUE(info.Found);
    // The item with the shared identifier stands second. A search by identifier alone would stop
    // at the first one and mark A.
    ASSERT_TRUE(feed_tests::MarkRead(store, b));
    EXPECT_EQ(info.Info.Title, "B");
    FeedDataContents c = store.Read();
    EXPECT_EQ(c.Items[0].Status, "0");
    EXPECT_EQ(c.Items[1].Status, "1");

    // Deletion needs the same comparison of links, or it would remove the wrong item for good.
    ASSERT_TRUE(store.DeleteItem(b).Found);
    c = store.Read();
    ASSERT_EQ(c.Items.size(), 1);
    EXPECT_EQ(c.Items[0].Title, "A");

    // An item stored without a link text is found by its identifier alone.
    WriteFile(store.Path(), "<data><items><item id=\"" + IdOf("https://x.example.org/k").toLatin1() +
                                "\" status=\"0\"><title>bare</title></item></items></data>");
    // Here there is no link to compare, so a matching identifier has to be enough.
    EXPECT_EQ(store.GetItemInfo("https://x.example.org/k").Info.Title, "bare");
}

TEST(FeedDataStore, MarkReadSetsStatusByName) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    const QString link = QStringLiteral("https://x.example.org/1");
    // The status attribute stands before the id here. A write to the second attribute by position
    // would overwrite the id and make the item impossible to find.
    WriteFile(store.Path(), "<data><items><item status=\"0\" id=\"" + IdOf(link).toLatin1() +
                                "\"><title>T</title><link>" + link.toLatin1() + "</link></item></items></data>");
    ASSERT_TRUE(feed_tests::MarkRead(store, link));
    const FeedDataContents c = store.Read();
    EXPECT_EQ(c.Items[0].Status, "1");
    EXPECT_EQ(c.Items[0].Id, IdOf(link));
}

TEST(FeedDataStore, LookupFailures) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    // The three failures stay distinct: no file, a file that loads but has no items element, and a
    // file that does not load.
    EXPECT_EQ(store.GetItemInfo("x").Status, FeedDataStatus::Missing);
    WriteFile(store.Path(), "<data><latest>5</latest></data>");
    const ItemLookup noItems = store.DeleteItem("x");
    EXPECT_EQ(noItems.Status, FeedDataStatus::NoItems);
    // The lookup passes on the key it met in the file even though there were no items to search.
    EXPECT_TRUE(noItems.HasLatest);
    EXPECT_EQ(noItems.LatestKey, "5");
    WriteFile(store.Path(), "not xml");
    EXPECT_EQ(store.GetItemInfo("x").Status, FeedDataStatus::LoadFailed);
    EXPECT_EQ(ReadFile(store.Path()), "not xml");
}

// The new-item rule.

TEST(NewItemRule, WorkedExample) {
    // The walk goes from the last item to the first: 08:00 on the 14th is older than this key of
    // 09:00 and is skipped, 10:00 is newer and gives index 1, then the 15th gives index 0. The
    // result is therefore oldest first, ready for appending.
    QString latest = QStringLiteral("20261214090000");
    const QList<FeedItemRecord> items = {Dated("c", "https://x/3", "15", "11:47:06"),
                                         Dated("b", "https://x/2", "14", "10:00:00"),
                                         Dated("a", "https://x/1", "14", "08:00:00")};
    EXPECT_EQ(NewItemRule::SelectNewItems(items, latest, {}), (QList<int>{1, 0}));
    EXPECT_EQ(latest, "20261215114706");
}

TEST(NewItemRule, FirstCheckAndDocumentOrder) {
    const QList<FeedItemRecord> newestFirst = {Dated("c", "https://x/3", "15", "11:00:00"),
                                               Dated("b", "https://x/2", "14", "11:00:00"),
                                               Dated("a", "https://x/1", "13", "11:00:00")};
    QString latest;
    // With no key stored, every dated item is new.
    EXPECT_EQ(NewItemRule::SelectNewItems(newestFirst, latest, {}), (QList<int>{2, 1, 0}));
    EXPECT_EQ(latest, "20261215110000");
    // Listed oldest first: every item newer than the stored key is new, and the key
    // becomes the newest of them.
    const QList<FeedItemRecord> oldestFirst = {newestFirst[2], newestFirst[1], newestFirst[0]};
    latest.clear();
    // The walk meets the 15th first. Each item is compared with the key as it was at the start;
    // against a key raised along the way, the 14th and the 13th would be dropped here.
    EXPECT_EQ(NewItemRule::SelectNewItems(oldestFirst, latest, {}), (QList<int>{2, 1, 0}));
    EXPECT_EQ(latest, "20261215110000");
    // Not sorted by date: the same.
    const QList<FeedItemRecord> unsorted = {newestFirst[1], newestFirst[0], newestFirst[2]};
    latest = QStringLiteral("20261201000000");
    // The walk ends at the 14th, but the key becomes the 15th from the middle of the list: the
    // highest date counts, not the last one visited.
    EXPECT_EQ(NewItemRule::SelectNewItems(unsorted, latest, {}), (QList<int>{2, 1, 0}));
    EXPECT_EQ(latest, "20261215110000");
    // Only what is newer than the stored key counts, wherever it stands.
    latest = QStringLiteral("20261214000000");
    // The 13th at index 0 is older than the key and is left out, though it comes last in the walk.
    EXPECT_EQ(NewItemRule::SelectNewItems(oldestFirst, latest, {}), (QList<int>{2, 1}));
    EXPECT_EQ(latest, "20261215110000");
    // Two items of the same moment are both new.
    latest.clear();
    // Comparing with the starting key also matters here, since an item must be strictly newer: a
    // key raised by the first of the pair would shut out the second.
    EXPECT_EQ(NewItemRule::SelectNewItems({newestFirst[0], Dated("c2", "https://x/3b", "15", "11:00:00")}, latest, {}),
              (QList<int>{1, 0}));
}

TEST(NewItemRule, FiveDecemberIsNewerThanThirtiethNovember) {
    // The day is padded to two digits in the key: 20261205080000 is above 20261130080000, while an
    // unpadded 2026125080000 has one digit fewer and would be the smaller number.
    QString latest = FeedDates::DateKey("2026", "Nov", "30", "08:00:00");
    EXPECT_EQ(NewItemRule::SelectNewItems({Dated("d", "https://x/d", "5", "08:00:00")}, latest, {}), (QList<int>{0}));
    // A key stored by an older version (one-digit day, 13 digits) compares as a number.
    const FeedItemRecord fifth = Dated("d", "https://x/d", "5", "08:00:00");       // 20261205080000
    const FeedItemRecord fifteenth = Dated("f", "https://x/f", "15", "11:47:06");  // 20261215114706
    latest = QStringLiteral("2026125080000");
    // Compared as text, the stored 2026125... would come after 2026120... because 5 is above 0 in
    // the seventh place, and the item would be missed.
    EXPECT_EQ(NewItemRule::SelectNewItems({fifth}, latest, {}), (QList<int>{0}));
    EXPECT_EQ(latest, "20261205080000");
    latest = QStringLiteral("20261215114706");
    // A key equal to the stored one is not new, which keeps the newest item from being stored
    // again at every check.
    EXPECT_EQ(NewItemRule::SelectNewItems({fifteenth}, latest, {}), QList<int>{});
    EXPECT_EQ(NewItemRule::SelectNewItems({fifth}, latest, {}), QList<int>{});
    EXPECT_EQ(latest, "20261215114706");
    // A newest key that is not a number lets the next dated item in.
    latest = QStringLiteral("garbage");
    // Text that is no number must not block the feed: the item is taken and the key is replaced by
    // a proper one.
    EXPECT_EQ(NewItemRule::SelectNewItems({fifth}, latest, {}), (QList<int>{0}));
    EXPECT_EQ(latest, "20261205080000");
}

TEST(NewItemRule, UndatedItemsAreNewOnceAndKeepTheKey) {
    const FeedItemRecord undated = Undated("u", "https://x/u");
    const FeedItemRecord old = Dated("old", "https://x/old", "1", "08:00:00");
    QString latest = QStringLiteral("20261215114706");
    int asked = 0;
    // The callback answers whether an item is stored already; the count shows for how many items
    // the rule asks.
    auto notStored = [&](const FeedItemRecord&) {
        ++asked;
        return false;
    };
    // Walk: undated first (it is last in the document), then an old dated item.
    EXPECT_EQ(NewItemRule::SelectNewItems({old, undated}, latest, notStored), (QList<int>{1}));
    EXPECT_EQ(latest, "20261215114706");
    // Only the undated item is asked about. The dated one is settled by its key alone, so no
    // search of the file is spent on it.
    EXPECT_EQ(asked, 1);
    // With the callback saying that everything is stored, the undated item is no longer new, and
    // the old dated one still is not.
    EXPECT_TRUE(
        NewItemRule::SelectNewItems({old, undated}, latest, [](const FeedItemRecord&) { return true; }).isEmpty());
    // The same undated item twice in one document is taken once; linkless ones differ by title.
    latest.clear();
    // An empty callback means that nothing is stored yet. The walk takes indexes 3, 2 and 1 and
    // then drops index 0 as a repeat, so the later of two equal items is the one kept.
    EXPECT_EQ(NewItemRule::SelectNewItems({undated, undated, Undated("p", ""), Undated("q", "")}, latest, {}),
              (QList<int>{3, 2, 1}));
    // Undated items cannot raise the key, so it stays empty after a document without dates.
    EXPECT_EQ(latest, "");
}

TEST(FeedDataStore, AddNewItemsStoresOnceAcrossChecks) {
    TempProgramFolder folder;
    FeedDataStore store(kFeed);
    const QList<FeedItemRecord> doc = {Dated("c", "https://x/3", "15", "11:47:06"), Undated("u", "https://x/u"),
                                       Dated("a", "https://x/1", "14", "08:00:00")};
    QString latest;
    NewItemsOutcome first = store.AddNewItems(doc, latest);
    EXPECT_TRUE(first.Stored);
    // The indexes point into the document and are in file order, which is why the titles below
    // read a, u, c.
    EXPECT_EQ(first.NewItems, (QList<int>{2, 1, 0}));
    EXPECT_EQ(first.FileItems, 3);
    EXPECT_EQ(latest, "20261215114706");
    FeedDataContents c = store.Read();
    ASSERT_EQ(c.Items.size(), 3);
    EXPECT_EQ(c.Items[0].Title, "a");
    EXPECT_EQ(c.Items[1].Title, "u");
    EXPECT_EQ(c.Items[2].Title, "c");
    EXPECT_EQ(c.LatestKey, "20261215114706");

    // The next check (here as the scheduled check does it: key read afresh) stores nothing.
    const QByteArray before = ReadFile(store.Path());
    latest = store.LoadLatestKey();
    const NewItemsOutcome second = store.AddNewItems(doc, latest);
    // The dated items are held back by the key and the undated one by its presence in the file.
    EXPECT_TRUE(second.NewItems.isEmpty());
    // Having nothing to store counts as success, so a caller can take a false value as a failed
    // save.
    EXPECT_TRUE(second.Stored);
    EXPECT_EQ(second.FileItems, 3);
    EXPECT_EQ(ReadFile(store.Path()), before);

    // Same content as one save per item followed by the key.
    FeedDataStore other(kOther);
    // Following the returned order is what makes the files equal; saving in document order would
    // put c first.
    for (int i : first.NewItems) ASSERT_TRUE(other.SaveNewItem(doc[i]));
    ASSERT_TRUE(other.SaveLatestKey("20261215114706"));
    EXPECT_EQ(ReadFile(other.Path()), before);
}

TEST(FeedDataStore, AStoreThatPausesSavesOnlyOverTheFileItLoaded) {
    TempProgramFolder folder;
    // The slice length is shared by the whole process, so it has to be set back at the end or
    // later stores would pause as well.
    SliceClock::SetSliceMs(0);  // a pause after every item
    const QString stored = QStringLiteral("20261213080000");
    const FeedItemRecord s = Dated("s", "https://x/s", "13", "08:00:00");
    const QList<FeedItemRecord> doc = {Dated("c", "https://x/c", "15", "11:47:06"),
                                       Dated("b", "https://x/b", "14", "10:00:00"), s};
    // Both files start with the same item and key, so the paused and the unpaused store have equal
    // work.
    ASSERT_TRUE(FeedDataStore(kFeed).SaveNewItems({s}, &stored));
    ASSERT_TRUE(FeedDataStore(kOther).SaveNewItems({s}, &stored));

    // Nothing written meanwhile: the same file as a store without pauses.
    int pauses = 0;
    QString latest;
    // The callback runs at every pause, and true means go on; the comparison always holds here and
    // only serves to count. The key variable is empty, but the item s is still not new, because
    // the key in the file counts.
    NewItemsOutcome out = FeedDataStore(kFeed).AddNewItems(doc, latest, [&] { return ++pauses > 0; });
    QString unpausedLatest;
    const NewItemsOutcome unpaused = FeedDataStore(kOther).AddNewItems(doc, unpausedLatest);
    // A lower bound, so further pauses do no harm; fewer would mean that picking or appending ran
    // through without a break.
    EXPECT_GE(pauses, 5);  // three items picked, two appended
    EXPECT_FALSE(out.Abandoned);
    EXPECT_EQ(out.NewItems, unpaused.NewItems);
    EXPECT_EQ(latest, "20261215114706");
    EXPECT_EQ(latest, unpausedLatest);
    EXPECT_EQ(ReadFile(FeedDataStore(kFeed).Path()), ReadFile(FeedDataStore(kOther).Path()));

    // Written in a pause (the user reads an item, the scheduled check stores one): the
    // store starts again from the file as it is then, and keeps what was written.
    const QList<FeedItemRecord> next = {Dated("e", "https://x/e", "17", "09:00:00"),
                                        Dated("d", "https://x/d", "16", "09:00:00")};
    const struct {
        const char* name;
        std::function<void()> write;
        QStringList titles;
        int read;  // the item found read, or -1
    } cases[] = {
        {"an item read", [] { FeedDataStore(kFeed).QueueReadMark("https://x/b"); }, {"s", "b", "c", "d", "e"}, 1},
        {"an item deleted", [] { FeedDataStore(kFeed).DeleteItem("https://x/s"); }, {"b", "c", "d", "e"}, -1},
        // Newer than "d": this store then takes "e" only.
        {"a newer item stored",
         [] {
             // This inner store raises the file's key to 20261216120000. After the restart d, at
             // 09:00 the same day, is older than that and is dropped, while e of the 17th is still
             // newer.
             QString key;
             FeedDataStore(kFeed).AddNewItems({Dated("x", "https://x/x", "16", "12:00:00")}, key);
         },
         {"s", "b", "c", "x", "e"},
         -1},
    };
    // The file now holds s, b and c with the key 20261215114706, and each case starts from these
    // bytes.
    const QByteArray start = ReadFile(FeedDataStore(kFeed).Path());
    for (const auto& c : cases) {
        WriteFile(FeedDataStore(kFeed).Path(), start);
        pauses = 0;
        latest.clear();
        out = FeedDataStore(kFeed).AddNewItems(next, latest, [&] {
            // The second pause comes when both items are picked, so the picks rest on a file that
            // is then changed. Testing for exactly 2 keeps the write from happening again when the
            // restarted store pauses further.
            if (++pauses == 2) c.write();
            return true;
        });
        EXPECT_FALSE(out.Abandoned) << c.name;
        EXPECT_TRUE(out.Stored) << c.name;
        EXPECT_EQ(latest, "20261217090000") << c.name;
        const FeedDataContents contents = FeedDataStore(kFeed).Read();
        QStringList titles;
        for (qsizetype i = 0; i < contents.Items.size(); ++i) {
            titles << contents.Items[i].Title;
            // This checks each item both ways: only the one at the given index may be read, and -1
            // matches no index.
            EXPECT_EQ(contents.Items[i].Read, i == c.read) << c.name << " " << i;
        }
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(contents.LatestKey, "20261217090000") << c.name;
    }

    // A pause that answers false stops the store: the file and the key stay as they were.
    WriteFile(FeedDataStore(kFeed).Path(), start);
    // The stops fall after the first pick, after the last pick and after the last append, when the
    // whole change is ready but not yet saved.
    for (int stopAt : {1, 2, 4}) {
        pauses = 0;
        latest = "kept";
        out = FeedDataStore(kFeed).AddNewItems(next, latest, [&] { return ++pauses < stopAt; });
        EXPECT_TRUE(out.Abandoned) << stopAt;
        EXPECT_TRUE(out.NewItems.isEmpty()) << stopAt;
        // No pause follows the one that answered false, so the store ends at once and does not
        // start again.
        EXPECT_EQ(pauses, stopAt);
        // The caller's key is set only by a store that completes. Otherwise the caller would hold
        // a newer key than the file, and the items would count as old at its next check.
        EXPECT_EQ(latest, "kept");
        EXPECT_EQ(ReadFile(FeedDataStore(kFeed).Path()), start) << stopAt;
    }
    // A negative length ends the forced pausing.
    SliceClock::SetSliceMs(-1);
}
