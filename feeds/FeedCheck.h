#pragma once
// One check of one feed for new items, shared by the feed window and the scheduled check:
// the connection test, one GET of the feed's address awaited with the caller's timer, the
// parse by FeedType, and the new items stored in the feed's Feed Data file by the one
// new-item rule (one load and one save of the file). The rule starts from the newest key
// in the file as it stands at that moment, never from a key a caller kept: a feed window
// and the scheduled check may both check a feed, and neither stores again what the
// other stored.
//
// What differs between the two callers goes through IFeedCheckHost: a feed window shows
// boxes (and offers Retry), sets its caption at each stage and writes "Debug.xml"; the
// scheduled check writes log lines and gives up at the first failure.
//
// The check pumps messages while it waits and while the host shows a box or a caption,
// so the host's owner may go away in the middle. It then ends at once and touches neither
// the host nor the state again: the stopper handed to the check is the owner's, and its
// destruction (or Stop()) is how the check learns of it.
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/SharedTypes.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedFetch.h"
#include "feeds/FeedReporter.h"

class QTimer;

namespace FeedCheck {

// The stages a host hears of, in this order.
enum class Stage {
    Checking,  // the request is about to go out
    Parsing,   // an answer arrived and is parsed now
    Updating,  // the items are compared with the Feed Data file and stored
};

// Why a fetch attempt brought no document.
enum class FetchFailure {
    TimedOut,          // no complete answer within the time-out (the request was aborted)
    ConnectionFailed,  // no HTTP answer at all: refused, reset, TLS, too large, ...
    Refused,           // the request object refused the address
};

// The host's answer to a failure that can be tried again.
enum class Answer { Retry, GiveUp };

// How a check or a fetch ended.
enum class Result {
    Checked,     // a document arrived and was handled (parsed, maybe stored)
    Offline,     // no network connection, and the host gave up
    NotFetched,  // the fetch failed and the host gave up
    Abandoned,   // the owner went away: nothing of the host or the state may be touched
};

// What one feed's check keeps: the state of the feed window, or of the scheduled check
// for the feed in progress.
struct State {
    QString FeedData;                   // the body of the last answer that arrived
    QList<FeedItemRecord> ParsedItems;  // the items of the document parsed last
    QString LatestKey;                  // the feed's newest date key, as the last check left it
    bool TimedOut = false;              // the last attempt ran out of time
    int FileItems = -1;                 // the items the Feed Data file held after the last
                                        // check stored; -1 when that check stored nothing
    // A request for the feed's address that went out before its check began (the scheduled
    // check sends the next feed's while it parses and stores this one): the check's fetch
    // waits for its answer instead of sending another. The fetch takes it.
    std::unique_ptr<platform::HttpRequest> SentAhead;
};

class IFeedCheckHost {
public:
    virtual ~IFeedCheckHost() = default;

    // Where parse failures and failures of the Feed Data file are told.
    virtual IFeedReporter& Reporter() = 0;

    // The machine has no network connection: Retry tests again, GiveUp ends the check.
    virtual Answer Offline() = 0;
    // The check enters a stage. False stops the check at once (the host is going away).
    virtual bool EnterStage(Stage stage) = 0;

    // Each attempt: the request is about to go out, it has gone out (before the wait;
    // must not pump messages), and its wait has ended (answer, time-out or failure).
    virtual void Sending() {}
    virtual void Sent() {}
    virtual void WaitEnded() {}
    // An attempt failed; detail explains a connection failure or a refused address.
    // Retry sends the request again.
    virtual Answer FetchFailed(FetchFailure failure, const QString& detail) = 0;
    // An answer arrived (whatever its HTTP status) and State::FeedData holds it.
    virtual void Fetched(const QString& text) { Q_UNUSED(text); }

    // Long work (storing the items of a large feed) pauses between slices: a host that
    // must keep answering lets messages run here. False stops the check at once (the
    // host is going away).
    virtual bool Pause() { return true; }

    // The document held items and the new ones were picked and stored (or the file did
    // not take them: outcome says so). Not called when the document held no items.
    virtual void Stored(const QList<FeedItemRecord>& parsed, const NewItemsOutcome& outcome) = 0;
    // A host that goes on while the new items are saved gives what runs on the writer's
    // thread once the save has ended (FeedDataStore::AddNewItems with savedBehind); Stored
    // then hears of a save in progress (NewItemsOutcome::SavedBehind). Empty: the save
    // ends before Stored.
    virtual std::function<void(bool)> SavedBehind() { return {}; }
};

// The whole check of one feed: connection test, fetch, parse by the feed's type, store.
// stopper may be null (the check then never counts as abandoned).
Result Run(const FeedRecord& feed, IFeedCheckHost& host, State& state, QTimer& timeout,
           const FeedFetch::FetchStopper* stopper);

// The connection test alone: while the machine has no network connection the host is
// asked (Offline). Checked once connected.
Result WaitForConnection(IFeedCheckHost& host, const FeedFetch::FetchStopper* stopper);

// The fetch alone: one GET of url (with the host's Retry), awaited timeoutMs (the request
// time-out when negative), the answer into State::FeedData. Checked when an answer
// arrived.
Result Fetch(const QString& url, IFeedCheckHost& host, State& state, QTimer& timeout,
             const FeedFetch::FetchStopper* stopper, int timeoutMs = -1);

// The parser by FeedType: RSS for RSS and podcast feeds, ATOM for ATOM feeds; any other
// type parses nothing (0, ParsedItems emptied). Relative links are made absolute against
// baseUrl (the feed's address) where the document gives no base of its own. The item
// count, or -1 after the reporter told the failure. pause as in FeedParser::Parse (a
// parse stopped in a pause gives 0 and reports nothing).
int ParseByType(int feedType, const QString& text, QList<FeedItemRecord>& parsedItems, IFeedReporter& reporter,
                const QString& baseUrl, const std::function<bool()>& pause = {});

// The debug copy of an answer: "Debug.xml" in the program folder, replaced by the text
// (a feed window's host writes every answer that arrives, the subscribing check one that
// loads as XML). A failed write is told as mUtil::WriteTextFile tells it and fails
// nothing. With a pause, a large text is written away from the calling thread, which
// pauses meanwhile (AwayWork::Run).
void WriteDebugCopy(const QString& text, const std::function<bool()>& pause = {});

}  // namespace FeedCheck
