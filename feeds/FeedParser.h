#pragma once
// The RSS 2.0 and ATOM 1.0 parsers: a feed document's text becomes a list of items, one
// FeedItemRecord each, in document order. Used by the feed window and the scheduled
// check alike; a failure goes to the caller's reporter.
#include <QList>
#include <QString>

#include "core/SharedTypes.h"
#include "feeds/FeedReporter.h"

// The outcome of one parse: the items, or why the document was refused.
struct ParseResult {
    bool Ok = false;
    ParseFailure Failure = ParseFailure::EmptyData;  // meaningful when !Ok
    QList<FeedItemRecord> Items;
};

class FeedParser {
public:
    // Parses without reporting. RSS: the "item" children of the first "channel" below an
    // "rss" element; ATOM: the "entry" children of the first "feed" element. Element names
    // match as written, prefix included.
    static ParseResult Parse(FeedParserKind parser, const QString& text);

    // Parse and report: fills ParsedItems (emptied first) and returns the number of items
    // (0 is a success), or -1 after reporting the failure, with ParsedItems empty. The
    // report is the last thing done, so a window that closes while its box is open is not
    // touched afterwards.
    static int ParseRSS(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter);
    static int ParseATOM(const QString& text, QList<FeedItemRecord>& ParsedItems, IFeedReporter& reporter);
    static int ParseWith(FeedParserKind parser, const QString& text, QList<FeedItemRecord>& ParsedItems,
                         IFeedReporter& reporter);
};
