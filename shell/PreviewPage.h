#pragma once
// The page a feed window's preview shows, made from the merged template page. An item's
// description is written by whoever runs the feed, so the page is read once, as a browser
// reads it (the HTML5 parsing algorithm, Gumbo), what the preview can show is kept from it
// (an allowlist of elements, attributes and style properties, with every size clamped),
// and the result is written out as plain, well-formed HTML that the preview's browser
// (QTextDocument) reads exactly as it was kept here.
//
// The browser lays a page out on the window's thread, and within a table it lays each cell
// out twice (to learn the widths of the columns, then at its width), and any table in the
// cell with it: every table around a piece of the page doubles its time. A page can be
// written out keeping fewer levels of tables (the cells of the inner ones are shown as
// blocks, as mail programs do on small screens), or only its first part. Which of these
// reaches the window is decided by laying it out (PreviewReading); the estimate here of
// what a page costs only picks where to start. Nothing here touches a widget: it runs on
// any thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

namespace PreviewPage {

// The estimate: measured in a real window on a first showing (read on its thread, and laid
// out twice when the scroll bar appears), each piece of a page costs, times 2 to the power of
// the tables around it: a character of text 0.5 us (up to five times as much in scripts that
// shape slowly), a change of script or of writing direction within a text, and each control
// of the direction, 12 us (each such run is shaped on its own), an element or a line of a pre
// 10 us, a table cell 25 us more, a place of a table's grid 2.5 us (a cell that spans many
// columns fills them all); and each element 20 us to be read, at any depth. On pages of
// cells, text, elements, scripts and newsletters 1 to 8 tables deep it came within 0.6 to 1.3
// times the time taken; shapes it does not count cost more.
constexpr double kCharCostUs = 0.5;
constexpr double kRunCostUs = 12;
constexpr double kElementCostUs = 10;
constexpr double kCellCostUs = 25;
constexpr double kGridCostUs = 2.5;
constexpr double kReadCostUs = 20;
// A flat table of 1,400 cells in an item is estimated at about 270 ms: pages estimated
// beyond this are not tried with all their levels of tables, nor is plain text beyond it.
constexpr double kLayoutBudgetUs = 300000;

// Bounds of what no page needs more of. Deeper tables are shown as blocks; elements nested
// deeper, and lists and quotes indented deeper, lose their element (their contents stay).
constexpr int kMaxTableNesting = 8;
constexpr int kMaxNesting = 64;
constexpr int kMaxIndentNesting = 8;
// Pictures fetched for one page; the rest show their alternative text.
constexpr int kMaxImages = 100;
// The largest picture, in pixels each way: one taller than this would make a page taller
// than the browser can lay out.
constexpr int kMaxImageSide = 2000;
// A table's columns, and the columns one cell spans.
constexpr int kMaxColumns = 100;
constexpr int kMaxColSpan = 50;
// A letter keeps at most this many combining marks; a word gets a break chance (U+200B)
// after every so many letters (a long word is broken a line at a time, each time from its
// start, and a letter with many marks is shaped as one piece).
constexpr int kMaxMarks = 4;
constexpr int kWordRun = 64;

struct Page {
    QString html;                // what the browser reads
    bool firstPartOnly = false;  // only the first part of the page, below PartNote()
    bool breaksAdded = false;    // break chances (U+200B) were added to long words
    double costUs = 0;           // the estimate of html
    int tableLevels = 0;         // the levels of tables kept as tables
    int linearisedTables = 0;    // tables shown as blocks
    qsizetype bodyChars = 0;     // the characters of the body written
    QStringList images;          // the addresses of the pictures, as the page names them
    QSet<QString> sizedImages;   // those whose width and height the page gives
};

// A merged page read once, the tree kept from it and its tables measured; written out as
// often as asked.
class Tree {
public:
    explicit Tree(const QString& page);
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // The levels of tables the page has, at most kMaxTableNesting.
    int DeepestTable() const;
    // What the page costs with levels levels of tables kept.
    double Estimate(int levels) const;
    // The page with levels levels of tables kept, its style sheet that of the template
    // (see StyleSheetOf). firstPartChars >= 0: only the first part of the body, of about
    // that many characters, below PartNote() (the whole when it is no longer).
    Page Write(int levels, const QString& styleSheet = QString(), qsizetype firstPartChars = -1) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The text of the style elements of a template page.
QString StyleSheetOf(const QString& templatePage);
// The line above a page shown only in part.
QString PartNote();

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
