#pragma once
// A Feed Data file parsed, as FeedDataStore, FeedDataCache and the writer's saves read and
// change it: its elements found, its items read by name or position as the program writes
// them, an item found by the key of its list row, new items and the newest key written,
// read marks set. Nothing here waits for the writer or touches the file but Load*.
#include <QList>
#include <QString>
#include <QStringList>

#include "core/SharedTypes.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedDataStore.h"

struct FeedDataDocument {
    platform::XmlDocument xml;
    platform::XmlNode data;
    platform::XmlNode items;
    platform::XmlNode latest;

    // The seeds of a missing file: for new items, and for the newest key alone.
    static constexpr char kItemsSeed[] = "<data><items/></data>";
    static constexpr char kDataSeed[] = "<data/>";

    // Reads the file as it stands (through from, when given: the same file opened
    // already); Missing, LoadFailed (logged) or Ok.
    FeedDataStatus Load(const QString& path, const QString& from = {});
    // Parses the bytes read from the file at path (none: the file is missing); as Load.
    FeedDataStatus Parse(const QString& path, const QByteArray* bytes);
    // The same for a reader: the newest key when the file has one, and NoItems when it
    // holds no "items" element.
    FeedDataStatus LoadForReading(const QString& path, bool& hasLatest, QString& latestKey);
    FeedDataStatus ForReading(FeedDataStatus loaded, bool& hasLatest, QString& latestKey) const;
    // For a change: a missing file starts from the seed text. With needItems, a "data"
    // element without "items" gets one (before "latest"), so that items are never dropped
    // for want of it.
    FeedDataStatus ForWrite(FeedDataStatus loaded, const QString& path, const char* seed, bool needItems);
    // The document as the file holds it.
    QByteArray Bytes() const;

    // The item elements under "items".
    int ItemCount() const;
    // The items, those with a read mark in pending as read already.
    QList<StoredItem> Items(const QStringList& pending = {}) const;
    // The identities of the stored items (NewItemRule::Identity).
    QSet<QString> Identities() const;
    // The first item the key of a list row finds (FeedDataStore::GetItemInfo tells the
    // rule), or a null node; id receives the identifier it was found by.
    pugi::xml_node Find(const QString& key, QString* id = nullptr) const;
    // The stored item as "getinfo" gives it, with the identifier it was found by.
    static FeedItemRecord InfoOf(const pugi::xml_node& item, const QString& id);
    // About how many bytes the item's texts hold.
    static qsizetype TextBytes(const pugi::xml_node& item);

    // Appends one item as unread.
    void AppendItem(const FeedItemRecord& item);
    // Writes the newest key into "latest" (made after "items" when missing).
    void SetLatest(const QString& key);
    // Sets "status" to "1" on the item each key finds; how many keys found one.
    int SetReadMarks(const QStringList& keys);
    // Finds "data", "items" and "latest" in the document just loaded.
    FeedDataStatus Found();
    // Removes an item element.
    void Remove(const pugi::xml_node& item);

    // Replaces the file with the document (folder made when missing); WriteFailed (logged)
    // when the file did not take it.
    FeedDataStatus Save(const QString& path) const;
};

// The position of the first of the items that the key of a list row finds, or -1.
qsizetype FindStoredItem(const QList<StoredItem>& items, const QString& key);

// Logs a problem of the Feed Data file at path.
void WarnFeedData(const QString& path, const QString& what);
