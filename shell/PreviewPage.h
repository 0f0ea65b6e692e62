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
// reaches the window is decided by laying it out (PreviewReading); the estimate of what a
// page costs (PreviewEstimate) only picks where to start.
//
// The parts: the tree kept of the page (PreviewTree, its values checked by PreviewStyle,
// slow text bounded by PreviewText), its tables measured (PreviewTables), and the page
// written out and estimated on one walk (PreviewWriter). Nothing here touches a widget: it
// runs on any thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

#include "shell/PreviewEstimate.h"
#include "shell/PreviewText.h"

namespace PreviewPage {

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

}  // namespace PreviewPage
