#pragma once
// The scheduled check's reporter: where a feed window shows a box, the check writes one
// line to "schedule.log" and goes on with the next feed.
#include <QString>
#include <functional>

#include "feeds/FeedDataStore.h"
#include "feeds/FeedReporter.h"

class ScheduleLogReporter : public IFeedReporter {
public:
    // Receives each entry's text; the check passes its log writer.
    using EntryWriter = std::function<void(const QString& entry)>;

    explicit ScheduleLogReporter(EntryWriter writer);

    void ReportParseFailure(FeedParserKind parser, ParseFailure failure) override;
    void ReportFeedDataFailure(FeedDataFailure failure) override;
    // A store outcome that left the Feed Data file without the new items.
    void ReportNotStored(FeedDataStatus status);

    // The log's texts. Failures start at the margin with "--> Error: "; the RSS parser's
    // not-XML entry has always been written without the blank ("-->Error: ").
    static QString ParseFailureEntry(FeedParserKind parser, ParseFailure failure);
    static QString FeedDataFailureEntry(FeedDataFailure failure);
    static QString NotStoredEntry(FeedDataStatus status);

private:
    EntryWriter writer_;
};
