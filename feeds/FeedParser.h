#pragma once
// The RSS 2.0 and ATOM 1.0 parsers: a feed document's text becomes a list of items, one
// FeedItemRecord each, in document order. Used by the feed window and the scheduled
// check alike; a failure goes to the caller's reporter.
#include <QList>
#include <QString>
#include <functional>

#include "core/SharedTypes.h"
#include "feeds/FeedReporter.h"

// The outcome of one parse: the items, or why the document was refused.
struct ParseResult {
    bool Ok = false;
    ParseFailure Failure = ParseFailure::EmptyData;  // meaningful when !Ok
    QList<FeedItemRecord> Items;
    // The parse was stopped in a pause (see Parse): no items, and no failure to tell.
    bool Stopped = false;
};

namespace FeedParser {

// Parses without reporting. RSS: the "item" children of the first "channel" below an
// "rss" element; ATOM: the "entry" children of the first "feed" element. Element names
// match as written, prefix included. Titles and links come without the blanks around
// them; a relative link or enclosure address is resolved against the xml:base in
// force, itself resolved against baseUrl (the feed's address; none: such a link stays
// as written). pause, when given, runs between slices of the items (SliceClock) and may
// pump messages; false stops the parse (Stopped). text must outlive the parse.
ParseResult Parse(FeedParserKind parser, const QString& text, const QString& baseUrl = QString(),
                  const std::function<bool()>& pause = {});

// Parse and report: fills ParsedItems (emptied first) and returns the number of items
// (0 is a success), or -1 after reporting the failure, with ParsedItems empty. The
// report is the last thing done, so a window that closes while its box is open is not
// touched afterwards.
int ParseRSS(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter,
             const QString& baseUrl = QString());
int ParseATOM(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter,
              const QString& baseUrl = QString());
// With pause (see Parse), a parse stopped in a pause returns 0 with ParsedItems empty and
// reports nothing.
int ParseWith(FeedParserKind parser, const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter,
              const QString& baseUrl = QString(), const std::function<bool()>& pause = {});

}  // namespace FeedParser
