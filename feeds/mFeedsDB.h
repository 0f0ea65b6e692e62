#pragma once
// The Feeds Database "feeds.fdb" in the program folder: the user's categories and, inside
// each, the feeds subscribed under it.
//
//   <categories>
//     <category name="News">
//       <feed name="Caption" type="0" id="GUID text">https://example.org/feed.xml</feed>
//     </category>
//   </categories>
//
// (written without whitespace). Readers take attributes by position: a category's name
// is its first attribute; a feed's name, type and id are its first, second and third.
// Writers create them in exactly that order. Category names are compared without regard
// to case. Nothing is cached: every operation loads the whole file and every change saves
// it whole, replacing the file in one step, before the operation returns. A missing file
// is created as "<categories/>" first.
//
// A change holds the file (platform::LockedFile) from its load to its save, so that copies
// of the program sharing the folder change it in turn and none saves over another's
// change; when another program replaced the file meanwhile, the change is made again on
// the file as it is then. Looking at the database does not wait for it.
//
// Failures are reported to the user with message boxes and end the operation with false;
// the file is then left as it was. A database another copy keeps longer than
// platform::kFileLockWait is reported as a save that failed. The boxes of an operation are
// shown once it let go of the database.
#include <QString>

#include "core/SharedTypes.h"
#include "core/platform/XmlDom.h"

namespace platform {
class ITreeView;
class IComboList;
}  // namespace platform

namespace mFeedsDB {

// Conventions of the category tree.
inline const QString kRootKey = QStringLiteral("main");
inline const QString kRootText = QStringLiteral("Subscribed Feeds");
inline const QString kCategoryKeyPrefix = QStringLiteral("cat_");
constexpr int kRootImage = 1;
constexpr int kCategoryImage = 2;
constexpr int kFeedImageBase = 3;  // a feed's image is its type plus this

// Where the database lives: "feeds.fdb" in the program folder.
QString DatabasePath();
// Copies the seed "default.fdb" to the database when the database is missing.
void SeedDatabase();

// ---- Categories ----

// Appends a category of that name (the name is not checked here: callers test for blank
// and existing names). True when the file was saved.
bool AddCategory(const QString& categoryName);
// True when a category of that name exists, without regard to case.
bool CategoryExists(const QString& categoryName);
// Gives the first category matching oldName the new name. False, without a message, when
// no category matches.
bool EditCategory(const QString& oldName, const QString& newName);
// Removes the first matching category with all its feeds (their Feed Data files stay).
// False, without a message, when no category matches.
bool DeleteCategory(const QString& categoryName);

// Rebuilds a category tree: the root "main" ("Subscribed Feeds", image 1, sorted and
// expanded), one collapsed node "cat_<position>" per category (image 2) and, under it,
// one node per feed in file order (key = id, text = name, image = type + 3, tag = URL).
// After a failure the nodes added so far stay.
void LoadCategories(platform::ITreeView& tree);
// Refills a combo box with the category names in file order.
void LoadCategories(platform::IComboList& list);

// Drops the working set (the loaded document and the elements an operation works on).
// Every operation does so on each of its exits; callers never need to.
void ReleaseCategoryDatabase();

// ---- Feeds ----

// The first child of the database root whose first attribute equals the name without
// regard to case, or a null node. Throws platform::VbError when a child has no attribute.
platform::XmlNode FindCategory(const platform::XmlNode& root, const QString& categoryName);

// True when the record's category holds a feed with the same name (FeedCaption) or the
// same URL, both without regard to case.
bool FeedExists(const FeedRecord& feed);
// Appends the feed (name, type, id, URL text) to the record's category; no duplicate test.
bool AddFeed(const FeedRecord& feed);
// Finds the feed by FeedID (exact) in the record's category. Without moveFeed it takes the
// record's name, type and URL; with moveFeed it becomes the last feed of targetCategory.
// False, without a message, when the feed is not there.
bool EditFeed(const FeedRecord& feed, bool moveFeed, const QString& targetCategory);
// Removes the feed (found by FeedID) and then its Feed Data file. False, without a
// message, when the feed is not there.
bool DeleteFeed(const FeedRecord& feed);

// The Feed Data file of a feed: "Data/<FeedID>.fdb" in the program folder. Empty when the
// id is not GUID text, so that no other text ever reaches the file system.
QString FeedDataPath(const QString& feedID);
// Deletes the feed's Feed Data file when there is one. Reports nothing.
void DeleteFeedData(const QString& feedID);

// Drops the working set of the feed operations (see ReleaseCategoryDatabase).
void ReleaseFeedDatabase();

// True while a category or feed operation holds a loaded database.
bool IsDatabaseHeld();

}  // namespace mFeedsDB
