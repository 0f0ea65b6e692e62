#include "feeds/FeedCheck.h"

#include <QPointer>
#include <QTimer>
#include <utility>

#include "core/mUtil.h"
#include "core/platform/HttpRequest.h"
#include "feeds/AwayWork.h"
#include "feeds/FeedParser.h"

namespace FeedCheck {
namespace {

// Tells whether the owner behind the stopper went away; a check without a stopper is
// never abandoned.
class OwnerWatch {
public:
    explicit OwnerWatch(const FeedFetch::FetchStopper* stopper) : stopper_(stopper), alive_(stopper) {}
    bool Gone() const { return stopper_ != nullptr && (alive_.isNull() || alive_->Stopped()); }

private:
    const FeedFetch::FetchStopper* stopper_;
    QPointer<const FeedFetch::FetchStopper> alive_;
};

}  // namespace

int ParseByType(int feedType, const QString& text, QList<FeedItemRecord>& parsedItems, IFeedReporter& reporter,
                const QString& baseUrl, const std::function<bool()>& pause) {
    switch (feedType) {
    case kFeedRss:
    case kFeedPodcast: return FeedParser::ParseWith(FeedParserKind::Rss, text, parsedItems, reporter, baseUrl, pause);
    case kFeedAtom: return FeedParser::ParseWith(FeedParserKind::Atom, text, parsedItems, reporter, baseUrl, pause);
    default: break;
    }
    parsedItems.clear();
    return 0;
}

Result WaitForConnection(IFeedCheckHost& host, const FeedFetch::FetchStopper* stopper) {
    const OwnerWatch owner(stopper);
    while (!mUtil::IsConnected()) {
        const Answer answer = host.Offline();
        if (owner.Gone()) return Result::Abandoned;
        if (answer != Answer::Retry) return Result::Offline;
    }
    return Result::Checked;
}

Result Fetch(const QString& url, IFeedCheckHost& host, State& state, QTimer& timeout,
             const FeedFetch::FetchStopper* stopper, int timeoutMs) {
    const OwnerWatch owner(stopper);
    if (owner.Gone()) return Result::Abandoned;
    mUtil::ClearUrlCache(url);
    // One request object for every attempt of this fetch; it never outlives the fetch. A
    // request sent ahead is the first attempt's.
    std::unique_ptr<platform::HttpRequest> request = std::move(state.SentAhead);
    bool sentAhead = request != nullptr;
    if (!sentAhead) request = std::make_unique<platform::HttpRequest>();
    for (;;) {
        state.TimedOut = false;
        host.Sending();
        FeedFetch::Attempt attempt;
        if (std::exchange(sentAhead, false)) {
            if (owner.Gone()) return Result::Abandoned;
            host.Sent();
            attempt = FeedFetch::Await(*request, timeout, stopper, timeoutMs);
        } else {
            attempt = FeedFetch::Run(
                *request, url, timeout, stopper, [&host] { host.Sent(); }, timeoutMs);
        }
        if (attempt.Result == FeedFetch::AttemptResult::Abandoned) return Result::Abandoned;
        timeout.stop();
        host.WaitEnded();

        FetchFailure failure = FetchFailure::ConnectionFailed;
        QString detail;
        switch (attempt.Result) {
        case FeedFetch::AttemptResult::Refused:
            failure = FetchFailure::Refused;
            detail = attempt.Error;
            break;
        case FeedFetch::AttemptResult::TimedOut:
            // A late answer of this attempt is dropped.
            request->Abort();
            failure = FetchFailure::TimedOut;
            state.TimedOut = true;
            break;
        case FeedFetch::AttemptResult::Completed:
            if (!request->TransportFailed()) {
                // A large answer is decoded away from this thread, which pauses meanwhile
                // (nothing changes the completed request).
                QString text = AwayWork::Run([&request] { return request->ResponseText(); },
                                             [&host, &owner] { return !owner.Gone() && host.Pause() && !owner.Gone(); },
                                             request->ResponseBody().size() > AwayWork::kLargeBytes);
                if (owner.Gone()) return Result::Abandoned;
                state.FeedData = std::move(text);
                host.Fetched(state.FeedData);
                return owner.Gone() ? Result::Abandoned : Result::Checked;
            }
            // No answer at all (refused connection, unknown host, TLS failure, insecure
            // redirect) is no empty document: the host says what happened.
            detail = request->ErrorString();
            break;
        case FeedFetch::AttemptResult::Abandoned: return Result::Abandoned;
        }
        const Answer answer = host.FetchFailed(failure, detail);
        if (owner.Gone()) return Result::Abandoned;
        if (answer != Answer::Retry) return Result::NotFetched;
    }
}

Result Run(const FeedRecord& feed, IFeedCheckHost& host, State& state, QTimer& timeout,
           const FeedFetch::FetchStopper* stopper) {
    const OwnerWatch owner(stopper);
    state.FileItems = -1;
    if (const Result connected = WaitForConnection(host, stopper); connected != Result::Checked) return connected;
    if (!host.EnterStage(Stage::Checking) || owner.Gone()) return Result::Abandoned;
    const Result fetched = Fetch(feed.FeedURL, host, state, timeout, stopper);
    if (fetched != Result::Checked) return fetched;

    // The parse and the store of a large feed pause for the host; the state belongs to
    // the owner, who may go meanwhile, so they work on copies, which are the state's
    // again once each is done.
    const auto pause = [&host, &owner] { return !owner.Gone() && host.Pause() && !owner.Gone(); };
    if (!host.EnterStage(Stage::Parsing) || owner.Gone()) return Result::Abandoned;
    const QString text = state.FeedData;
    QList<FeedItemRecord> parsed;
    const int count = ParseByType(feed.FeedType, text, parsed, host.Reporter(), feed.FeedURL, pause);
    if (owner.Gone()) return Result::Abandoned;
    state.ParsedItems = parsed;

    if (!host.EnterStage(Stage::Updating) || owner.Gone()) return Result::Abandoned;
    if (count > 0) {
        QString latestKey = state.LatestKey;
        const NewItemsOutcome outcome =
            FeedDataStore(feed.FeedID).AddNewItems(parsed, latestKey, pause, host.SavedBehind());
        if (outcome.Abandoned || owner.Gone()) return Result::Abandoned;
        state.LatestKey = latestKey;
        state.FileItems = outcome.FileItems;
        host.Stored(parsed, outcome);
        if (owner.Gone()) return Result::Abandoned;
    }
    return Result::Checked;
}

void WriteDebugCopy(const QString& text, const std::function<bool()>& pause) {
    const QString path = mUtil::ProgramFile(QStringLiteral("Debug.xml"));
    mUtil::TellTextFileWrite(AwayWork::Run([path, text] { return mUtil::WriteTextFileQuietly(path, text); }, pause,
                                           text.size() > AwayWork::kLargeBytes));
}

}  // namespace FeedCheck
