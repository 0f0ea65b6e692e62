/*
 * Maps each failure code to the prompt and title of a box and shows that box. The two text
 * functions only choose literals and keep no state. The two reporter methods call the matching one
 * and hand its result to platform::MsgBox as their last step, so a change of wording belongs in
 * the text functions alone.
 */
#include "feeds/FeedReporter.h"

#include "core/platform/MsgBox.h"

FailureText ParseFailureText(FeedParserKind parser, ParseFailure failure) {
    switch (failure) {
    case ParseFailure::EmptyData:
        return {QStringLiteral("Server returned empty data stream!"), QStringLiteral("Invalid Server Response!")};
    case ParseFailure::NotXml:
        return {QStringLiteral("Server returned Feed data in invalid XML format!"),
                QStringLiteral("Invalid Data Format!")};
    // Leaves the switch for the text below, the one that depends on the parser. With no default
    // label, a compiler that checks enum switches can point out an enumerator without a case.
    case ParseFailure::WrongType: break;
    }
    // Anything but Rss is worded as ATOM, so a third parser kind would need its own branch here.
    const QString type = parser == FeedParserKind::Rss ? QStringLiteral("RSS") : QStringLiteral("ATOM");
    return {QStringLiteral("Server returned invalid Feed XML! Either Feed Type is not %1 or Feed XML is not "
                           "well-formed.")
                .arg(type),
            QStringLiteral("Invalid Feed XML!")};
}

FailureText FeedDataFailureText(FeedDataFailure failure) {
    switch (failure) {
    case FeedDataFailure::FileMissing:
        return {QStringLiteral("Application failed to access Feed Data file. Item details cannot be fetched."),
                QStringLiteral("Feed Data file is missing!")};
    case FeedDataFailure::LoadFailed:
        return {QStringLiteral("Failed to load the Feed Data file details."), QStringLiteral("Invalid File format!")};
    case FeedDataFailure::NoRecords:
        return {QStringLiteral("Application failed to access Records in Feed Data file!"),
                QStringLiteral("Invalid File format!")};
    case FeedDataFailure::SaveFailed: break;
    }
    return {QStringLiteral("Application failed to save the Feed Data file. Its Items could not be updated; new "
                           "Items shown now will be missing when the Feed is opened again."),
            QStringLiteral("Feed Data file not saved!")};
}

void MsgBoxFeedReporter::ReportParseFailure(FeedParserKind parser, ParseFailure failure) {
    const FailureText t = ParseFailureText(parser, failure);
    platform::MsgBox(t.Prompt, platform::vbExclamation | platform::vbOKOnly, t.Title);
}

void MsgBoxFeedReporter::ReportFeedDataFailure(FeedDataFailure failure) {
    const FailureText t = FeedDataFailureText(failure);
    platform::MsgBox(t.Prompt, platform::vbExclamation | platform::vbOKOnly, t.Title);
}

MsgBoxFeedReporter& MsgBoxFeedReporter::Instance() {
    // Built on the first call and kept until the program ends; callers may hold the reference but
    // must not delete it.
    static MsgBoxFeedReporter reporter;
    return reporter;
}
