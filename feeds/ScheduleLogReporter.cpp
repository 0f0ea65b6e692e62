/*
 * Turns the failures of a scheduled check into single log entries and hands each to the writer
 * given at construction. The static functions build a text from the failure values alone, and the
 * Report methods pass it on. Store outcomes are mapped to Feed Data failures where one fits, so
 * both paths share their wording.
 */
#include "feeds/ScheduleLogReporter.h"

namespace {
const QString kError = QStringLiteral("--> Error: ");
const QString kNotSaved = QStringLiteral(" New Items were not saved!");
}  // namespace

ScheduleLogReporter::ScheduleLogReporter(EntryWriter writer) : writer_(std::move(writer)) {}

QString ScheduleLogReporter::ParseFailureEntry(FeedParserKind parser, ParseFailure failure) {
    // The wording is the feed window's box text, so both tell the same story.
    const QString prompt = ParseFailureText(parser, failure).Prompt;
    if (failure == ParseFailure::NotXml && parser == FeedParserKind::Rss) return QStringLiteral("-->Error: ") + prompt;
    return kError + prompt;
}

QString ScheduleLogReporter::FeedDataFailureEntry(FeedDataFailure failure) {
    switch (failure) {
    case FeedDataFailure::FileMissing:
        return kError + QStringLiteral("Application failed to access Feed Data file.") + kNotSaved;
    case FeedDataFailure::LoadFailed:
        return kError + QStringLiteral("Failed to load the Feed Data file details.") + kNotSaved;
    case FeedDataFailure::NoRecords:
        return kError + QStringLiteral("Application failed to access Records in Feed Data file!") + kNotSaved;
    // Leaves the switch for the return below it, which also answers a value outside the
    // enumerators, so every call yields a text.
    case FeedDataFailure::SaveFailed: break;
    }
    return kError + QStringLiteral("Application failed to save the Feed Data file.") + kNotSaved;
}

QString ScheduleLogReporter::NotStoredEntry(FeedDataStatus status) {
    switch (status) {
    case FeedDataStatus::InvalidId:
        // The FeedID of a scheduled feed comes from a file the user may edit: it names
        // no file unless it is a GUID text.
        return kError + QStringLiteral("The Feed has no valid Feed ID, so it has no Feed Data file.") + kNotSaved;
    case FeedDataStatus::Missing: return FeedDataFailureEntry(FeedDataFailure::FileMissing);
    case FeedDataStatus::LoadFailed: return FeedDataFailureEntry(FeedDataFailure::LoadFailed);
    case FeedDataStatus::NoItems: return FeedDataFailureEntry(FeedDataFailure::NoRecords);
    // Ok would come out as a failed save here, so ReportNotStored is to be called only when the
    // new items were not stored.
    case FeedDataStatus::Ok:
    case FeedDataStatus::WriteFailed: break;
    }
    return FeedDataFailureEntry(FeedDataFailure::SaveFailed);
}

void ScheduleLogReporter::ReportParseFailure(FeedParserKind parser, ParseFailure failure) {
    // Without a writer the entry is dropped; calling an empty std::function would throw
    // std::bad_function_call.
    if (writer_) writer_(ParseFailureEntry(parser, failure));
}

void ScheduleLogReporter::ReportFeedDataFailure(FeedDataFailure failure) {
    if (writer_) writer_(FeedDataFailureEntry(failure));
}

void ScheduleLogReporter::ReportNotStored(FeedDataStatus status) {
    if (writer_) writer_(NotStoredEntry(status));
}
