#pragma once
// How the feed engine's failures reach the user. A feed window shows a message box
// (MsgBoxFeedReporter); the scheduled check writes a log line instead. The engine only
// says what failed; each reporter chooses its words.
#include <QString>

// Which parser failed.
enum class FeedParserKind { Rss, Atom };

// Why a feed document was refused.
enum class ParseFailure {
    EmptyData,  // the text is blank
    NotXml,     // the text is not well-formed XML
    WrongType,  // no ".//rss/channel" (RSS) or ".//feed" (ATOM)
};

// What went wrong with a feed's Feed Data file.
enum class FeedDataFailure {
    FileMissing,  // the file is not there (an item's details were asked for)
    LoadFailed,   // the file does not load as XML
    NoRecords,    // the file has no ".//data/items"
    SaveFailed,   // a change could not be stored (the file did not load, or could not be written)
};

class IFeedReporter {
public:
    virtual ~IFeedReporter() = default;
    virtual void ReportParseFailure(FeedParserKind parser, ParseFailure failure) = 0;
    virtual void ReportFeedDataFailure(FeedDataFailure failure) = 0;
};

// The texts and titles of the feed window's boxes.
struct FailureText {
    QString Prompt;
    QString Title;
};
FailureText ParseFailureText(FeedParserKind parser, ParseFailure failure);
FailureText FeedDataFailureText(FeedDataFailure failure);

// Shows each failure in a modal box with an exclamation icon and an OK button. Holds no
// state, so a window may close while one of its boxes is open.
class MsgBoxFeedReporter : public IFeedReporter {
public:
    void ReportParseFailure(FeedParserKind parser, ParseFailure failure) override;
    void ReportFeedDataFailure(FeedDataFailure failure) override;

    // One shared instance for windows that need no reporter of their own.
    static MsgBoxFeedReporter& Instance();
};
