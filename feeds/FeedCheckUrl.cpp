/*
 * Checks the address typed for a feed: one fetch, a well-formedness test, then a guess at the
 * feed's type and title from the elements present. CheckFeed borrows the connection test and the
 * fetch from FeedCheck, and CheckHost answers their questions with message boxes. The answer's
 * text then becomes an XmlDocument, which DetectFeedType probes by path. Since boxes let messages
 * run, the stopper's owner can vanish at several points, so each such point is followed by another
 * look at whether it is gone.
 */
#include "feeds/FeedCheckUrl.h"

#include <QPointer>
#include <QTimer>
#include <functional>

#include "core/platform/Errors.h"
#include "core/platform/Events.h"
#include "core/platform/MsgBox.h"
#include "core/platform/XmlDom.h"
#include "feeds/FeedCheck.h"
#include "feeds/FeedReporter.h"

namespace FeedCheckUrl {
namespace {

using platform::MsgBox;

const QString kProcedure = QStringLiteral("CheckFeed");

// A title may be laid out over several lines in the document; a name is one line.
FeedKind Typed(const platform::XmlDocument& doc, int type, const QString& titlePath) {
    FeedKind kind;
    kind.FeedType = type;
    // A title element that is present but empty still sets HasTitle. Text such as "My\n   Feed "
    // becomes "My Feed".
    if (const platform::XmlNode title = doc.SelectSingleNode(titlePath)) {
        kind.HasTitle = true;
        kind.Title = title.Text().simplified();
    }
    return kind;
}

}  // namespace

// The probes run in order and the first root name found decides. An rss document whose channel has
// itunes:summary gives 2, one without it gives 0, and a feed element gives 1. Names match as
// written, so the itunes prefix must appear literally. With no match the default FeedKind goes
// back, and CheckFeed treats a negative type as unsupported.
FeedKind DetectFeedType(const platform::XmlDocument& doc) {
    if (doc.SelectSingleNode(QStringLiteral(".//rss"))) {
        const bool podcast = static_cast<bool>(doc.SelectSingleNode(QStringLiteral(".//rss/channel/itunes:summary")));
        return Typed(doc, podcast ? 2 : 0, QStringLiteral(".//rss/channel/title"));
    }
    if (doc.SelectSingleNode(QStringLiteral(".//feed"))) return Typed(doc, 1, QStringLiteral(".//feed/title"));
    if (doc.SelectSingleNode(QStringLiteral(".//rdf"))) {
        const bool podcast = static_cast<bool>(doc.SelectSingleNode(QStringLiteral(".//rdf/channel/itunes:summary")));
        return Typed(doc, podcast ? 2 : 0, QStringLiteral(".//rdf/channel/title"));
    }
    return {};
}

namespace {

// The feed dialog's side of the fetch: its own boxes, no captions, nothing stored.
class CheckHost : public FeedCheck::IFeedCheckHost {
public:
    // gone refers to locals of CheckFeed, so the host must not outlive that call.
    explicit CheckHost(std::function<bool()> gone) : gone_(std::move(gone)) {}

    IFeedReporter& Reporter() override { return MsgBoxFeedReporter::Instance(); }

    FeedCheck::Answer Offline() override {
        const int answer = MsgBox(
            QStringLiteral("Application attempted to fetch Feed data to test Feed URL but failed to access Internet "
                           "connection on this machine. Please make sure that you're connected to Internet and "
                           "Firewall application (if any) is configured properly to grant Internet Access for this "
                           "application."),
            platform::vbInformation | platform::vbRetryCancel, QStringLiteral("Failed to access Internet!"));
        return answer == platform::vbRetry ? FeedCheck::Answer::Retry : FeedCheck::Answer::GiveUp;
    }

    // Only FeedCheck::Run enters stages or stores items, and CheckFeed calls the two steps before
    // them directly.
    bool EnterStage(FeedCheck::Stage) override { return true; }

    // Only a connection failure offers Retry. GiveUp makes Fetch return NotFetched, and CheckFeed
    // then ends without a second message, so every failure has to be told here.
    FeedCheck::Answer FetchFailed(FeedCheck::FetchFailure failure, const QString& detail) override {
        switch (failure) {
        case FeedCheck::FetchFailure::Refused:
            platform::ShowFunctionError(kProcedure, 0, detail);
            return FeedCheck::Answer::GiveUp;
        case FeedCheck::FetchFailure::TimedOut:
            // Whatever the dropped answer queued runs before the box.
            platform::DoEvents();
            // The owner may have gone while those messages ran, and then no box may appear. Fetch
            // tests the owner itself right after this returns and reports Abandoned, whatever the
            // answer.
            if (gone_()) return FeedCheck::Answer::GiveUp;
            MsgBox(QStringLiteral("Server did not respond in timely manner. Application failed to access Feed data. "
                                  "Server may be down right now, please try again later."),
                   platform::vbInformation | platform::vbOKOnly, QStringLiteral("Timeout Error!"));
            return FeedCheck::Answer::GiveUp;
        case FeedCheck::FetchFailure::ConnectionFailed: break;
        }
        // No answer at all is not an empty document: say what happened.
        const int answer =
            MsgBox(QStringLiteral("Application failed to connect to the Feed server.\r\n\r\n") + detail,
                   platform::vbExclamation | platform::vbRetryCancel, QStringLiteral("Connection Failed!"));
        return answer == platform::vbRetry ? FeedCheck::Answer::Retry : FeedCheck::Answer::GiveUp;
    }

    void Stored(const QList<FeedItemRecord>&, const NewItemsOutcome&) override {}

private:
    std::function<bool()> gone_;
};

}  // namespace

CheckResult CheckFeed(const QString& sURL, QTimer& tmrTimeout, const FeedFetch::FetchStopper* stopper) {
    CheckResult result;
    // The QPointer turns null when the stopper is destroyed, so the raw pointer is only ever
    // compared with null afterwards. A null stopper means the check never counts as abandoned.
    const QPointer<const FeedFetch::FetchStopper> alive(stopper);
    // A box pumps messages: the stopper's owner may have gone meanwhile.
    auto gone = [&] { return stopper != nullptr && (!alive || alive->Stopped()); };
    // Resets the result first, so an abandoned check carries no type or title.
    auto abandon = [&result] {
        result = CheckResult{};
        result.Abandoned = true;
        return result;
    };

    try {
        CheckHost host(gone);
        FeedCheck::State state;
        // Checked here means no more than connected; the fetch then overwrites it with its own
        // outcome.
        FeedCheck::Result fetched = FeedCheck::WaitForConnection(host, stopper);
        if (fetched == FeedCheck::Result::Checked) {
            fetched =
                FeedCheck::Fetch(sURL, host, state, tmrTimeout, stopper, FeedFetch::CurrentTimeouts().CheckFeedMs);
        }
        if (fetched == FeedCheck::Result::Abandoned || gone()) return abandon();
        if (fetched != FeedCheck::Result::Checked) return result;
        // The state is local to this call, so this reference holds even if the owner goes while a
        // box is open.
        const QString& text = state.FeedData;

        platform::XmlDocument doc;
        if (!doc.LoadXml(text)) {
            MsgBox(QStringLiteral("Feed data returned by specified URL is not in a valid format. Please check URL and "
                                  "try again ..."),
                   platform::vbExclamation | platform::vbOKOnly, QStringLiteral("Invalid Feed Data Format!"));
            return gone() ? abandon() : result;
        }
        // A failed write is reported by WriteTextFile and does not fail the check.
        FeedCheck::WriteDebugCopy(text);
        if (gone()) return abandon();

        const FeedKind kind = DetectFeedType(doc);
        if (kind.FeedType < 0) {
            MsgBox(QStringLiteral("Format of data returned by specified Feed URL is not supported by current version "
                                  "of application. Please specify RSS 2.0 or ATOM 1.0 type Feed that may include "
                                  "PodCast media information."),
                   platform::vbInformation | platform::vbOKOnly, QStringLiteral("Feed Type Not Supported!"));
            return gone() ? abandon() : result;
        }
        // The result is filled only once every test has passed; each earlier return hands back a
        // default one.
        result.FeedType = kind.FeedType;
        result.HasTitle = kind.HasTitle;
        result.Title = kind.Title;
        return result;
    } catch (const platform::VbError& e) {
        platform::ShowFunctionError(kProcedure, 0, e.Description());
    } catch (const std::exception& e) {
        platform::ShowFunctionError(kProcedure, 0, QString::fromLocal8Bit(e.what()));
    }
    // Reached only after an exception. The error box may have let the owner go, so that is tested
    // once more.
    return gone() ? abandon() : CheckResult{};
}

}  // namespace FeedCheckUrl
