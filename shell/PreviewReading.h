#pragma once
// Reading one page for the preview, on a reader's thread: what the window is given is a page
// whose layout, made here as the window will make it, took no longer than the budget
// (PreviewTrial). A page over it is tried again with fewer levels of tables (the inner ones
// as blocks), then in its first part below a line that says so (PartNote); plain text with
// its line is left for a page too large to be read as a page (kMaxPageChars), markup that
// would keep the parser long (PreviewMarkup), and a page of which not even a small first
// part lays out in time.
//
// No trial runs long, however the page is written: a page is first laid out in a small part,
// and each larger part is tried only when the smaller one says it will lay out in about the
// budget; the whole is tried once a part says it fits. A level of tables whose estimate is
// far beyond the budget is not tried. All trials of one reading together stop at
// kReadingBudgetMs; a reading no longer wanted stops at its next step.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "shell/PreviewTrial.h"

class QThread;

namespace PreviewPage {

// What a reading is given.
struct Reading {
    QString source;      // the merged page
    QString styleSheet;  // the template's
    LayoutSettings layout;
};

// Deletes a document on its own thread, wherever it is let go.
struct DeleteLater {
    void operator()(QObject* object) const;
};

// What a reading makes: the page for the window, laid out.
struct ReadPage {
    // Laid out, and belonging to the thread Read was given; without one (it could not be
    // handed over), the window reads html itself.
    std::unique_ptr<PageDocument, DeleteLater> document;
    QString html;
    bool asText = false;         // the page's text only, below its note
    bool firstPartOnly = false;  // only the first part, below its note
    bool breaksAdded = false;    // break chances (U+200B) were added to long words
    bool tall = false;           // taller than the preview: it shows the scroll bar
    int tableLevels = 0;         // the levels of tables kept as tables
    int linearisedTables = 0;    // tables shown as blocks
    double costUs = 0;           // the estimate of html
    double layoutMs = 0;         // its longest layout in the trial
    QStringList images;          // the addresses of the pictures, as the page names them
    QSet<QString> sizedImages;   // those whose width and height the page gives
};

// The first part tried of a page, in characters of its body.
constexpr qsizetype kFirstTrialChars = 1024;
// Reading a page into a document is the reader's work, not the window's, but one that takes
// longer than this is not waited for (a list of 6,000 items takes 0.9 s).
constexpr double kMaxReadMs = 1200;
// All trials of one reading, in the reader's processor time.
constexpr double kReadingBudgetMs = 3000;
// Levels of tables whose estimate is beyond this many budgets are not tried.
constexpr double kEstimateFilter = 2;

// Reads the page. wanted is asked between steps: once it answers false the reading stops
// and makes nothing. window: the thread the document is handed to.
std::optional<ReadPage> Read(const Reading& reading, const std::function<bool()>& wanted, QThread* window);

}  // namespace PreviewPage
