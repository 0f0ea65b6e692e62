#pragma once
// How an item is found again in its Feed Data file. An item with a link is known by its
// link: its identifier is the digest of the link (clsMD5), and its list row carries the
// link. An item without a link has an identifier made from what else it has, and its row
// carries that identifier in a form of its own. The parsers, the list rows and the Feed
// Data file all take both from here.
#include <QString>

namespace ItemKey {

// The identifier of an item without a link: from its guid (RSS) or id (ATOM) when it has
// one, else from its title, stored date ("Year-Month-DayTTime"), enclosure address and
// description. 32 lower-case hexadecimal digits, like the digest of a link.
QString LinklessId(const QString& guid, const QString& title, const QString& storedDate, const QString& media,
                   const QString& description);

// The identifier of a stored item: its "id" attribute; an item stored with neither id nor
// link (as older versions stored items without a link) takes LinklessId of its stored
// fields, so that it can be found again.
QString StoredId(const QString& id, const QString& link, const QString& title, const QString& storedDate,
                 const QString& media, const QString& description);

// The key of an item's list row: its link, or, for an item without a link, "#" followed
// by its identifier. Empty when the item has neither.
QString RowKey(const QString& link, const QString& id);

// The identifier inside the row key of an item without a link. False for any other key.
// A link can look the same ("#" and 32 digits), so a key is first taken as a link.
bool LinklessKeyId(const QString& key, QString& id);

}  // namespace ItemKey
