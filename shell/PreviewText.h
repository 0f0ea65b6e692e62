#pragma once
// Text that shapes slowly, bounded the same way in a page and in its plain text. Nothing here
// touches a widget: it runs on any thread.
#include <QString>
#include <QStringView>

#include "shell/PreviewEstimate.h"

namespace PreviewPage {

// A letter keeps at most this many combining marks; a word gets a break chance (U+200B)
// after every so many letters (a long word is broken a line at a time, each time from its
// start, and a letter with many marks is shaped as one piece).
constexpr int kMaxMarks = 4;
constexpr int kWordRun = 64;

// The break chance added to long words.
constexpr char16_t kBreakChance = 0x200B;

// Text that shapes slowly, bounded the same way in a page and in plain text: a letter keeps
// at most kMaxMarks combining marks, and a word gets a break chance after every kWordRun
// letters. Also counts what the text costs to lay out (characters and script runs).
class TextBounds {
public:
    // Appends text to out, bounded.
    void Append(QStringView text, QString& out) { Add(text, &out); }
    // Counts what the text costs as Append would, without writing it.
    void Count(QStringView text) { Add(text, nullptr); }
    // A line or block ends here: the word and the letter end with it.
    void EndLine();
    bool BreaksAdded() const { return breaksAdded_; }
    // The characters appended and the runs of one script and direction among them.
    qsizetype Chars() const { return chars_; }
    qsizetype Runs() const { return runs_; }
    double CostUs() const { return charsUs_ + static_cast<double>(runs_) * kRunCostUs; }

private:
    void Add(QStringView text, QString* out);

    int word_ = 0;         // letters since the last break chance
    int marks_ = 0;        // marks on the last letter
    bool joiner_ = false;  // the last character joins it to the next (ZWJ)
    int script_ = -1;      // of the last letter
    int direction_ = -1;
    qsizetype chars_ = 0;
    double charsUs_ = 0;
    qsizetype runs_ = 0;
    bool breaksAdded_ = false;
};

}  // namespace PreviewPage
