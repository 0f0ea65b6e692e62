#pragma once
// The check of a feed address before it is subscribed: one GET through the feed fetch
// (same request, header and decoding as a feed window's), the answer loaded as XML, its
// kind told (RSS, ATOM or podcast) and its title read. Every failure is told to the user
// in a message box, after which the check has failed.
#include <QString>

#include "feeds/FeedFetch.h"

class QTimer;

namespace platform {
class XmlDocument;
}

namespace FeedCheckUrl {

// What kind of feed a document is.
struct FeedKind {
    // 0 = RSS, 1 = ATOM, 2 = podcast (an RSS channel with "itunes:summary"); -1 = none.
    int FeedType = -1;
    // The document has a title element for its channel (or feed); Title is its text.
    bool HasTitle = false;
    QString Title;
};

// Types a loaded document by its first element named "rss", else "feed", else "rdf"
// (names as written, prefix included); a document with both an rss and a feed element
// is typed by its rss element. The title is the element's text on one line.
FeedKind DetectFeedType(const platform::XmlDocument& doc);

struct CheckResult {
    int FeedType = -1;  // as FeedKind; -1 when the check failed (the user has been told)
    bool HasTitle = false;
    QString Title;
    // The stopper ended the wait or was stopped during a box: its owner is gone or
    // going, and neither it nor the timer may be touched.
    bool Abandoned = false;
};

// The check of sURL, as typed:
// - while the machine has no network connection: "Failed to access Internet!" with
//   Retry and Cancel;
// - one GET, awaited for FeedFetch::CurrentTimeouts().CheckFeedMs on tmrTimeout (which
//   the caller owns and finds stopped afterwards): "Timeout Error!" when no answer came;
// - no answer at all (refused connection, unknown host, TLS failure, answer too large):
//   "Connection Failed!" with the request's explanation, Retry and Cancel;
// - an address the request object refuses: the "CheckFeed Function" error box;
// - an answer that is not XML: "Invalid Feed Data Format!"; otherwise the answer is
//   written to "Debug.xml" in the program folder;
// - no rss, feed or rdf element: "Feed Type Not Supported!".
// The HTTP status is not looked at: an error page is judged by its text.
// stopper may be null; when it is stopped or destroyed, the check ends with Abandoned
// and shows nothing more.
CheckResult CheckFeed(const QString& sURL, QTimer& tmrTimeout, const FeedFetch::FetchStopper* stopper);

}  // namespace FeedCheckUrl
