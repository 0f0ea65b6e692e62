#pragma once
// A page as plain text: its text without its markup, and without what its style, script and
// title elements hold. The preview shows it so when a page is too large to be read as a
// page, when its markup would keep the parser long, or when even its first part does not lay
// out in time; and for a moment in place of a page not yet read. An export of the text of
// such a page writes its whole text. Nothing here touches a widget: it runs on any thread.
#include <QString>

namespace PreviewPage {

// A page of more characters is shown as plain text without being read as a page (a 50 MB
// description took 35 s to read). Line ends are counted once, as the description has them,
// not as the CR LF the template's merge makes of them.
constexpr qsizetype kMaxPageChars = 200000;
// Of a page shown as plain text, at most this many characters are shown (a plain page of
// 100,000 characters is laid out in about 0.15 s), below a line that says where the rest is.
constexpr qsizetype kMaxPlainChars = 100000;

// The characters a page counts against kMaxPageChars.
qsizetype PageChars(const QString& page);

// The line above a page shown as plain text in part, and above one shown whole as text.
QString CutShortNote();
QString PlainTextNote();

struct PlainPage {
    QString html;              // what the browser reads
    bool cut = false;          // only the first part of the text, below CutShortNote()
    bool breaksAdded = false;  // break chances (U+200B) were added to long words
};
// At most maxChars characters of the page's text (in at most maxLines lines, when given),
// and no more than the preview's estimate lays out in its budget; slow text is bounded as in
// a page. noted: the line above says why the page is shown as text (CutShortNote when cut,
// else PlainTextNote); a page shown so only for a moment has none.
PlainPage AsPlainPage(const QString& page, qsizetype maxChars, bool noted, qsizetype maxLines = -1);

// Plain text that is laid out without a trial (in place of a page not yet read, or once a
// reading's time is spent) holds no more than this, so that it lays out at once however
// written: a line costs the layout as much as many characters.
constexpr qsizetype kUntriedChars = 10000;
constexpr qsizetype kUntriedLines = 200;
// The whole text of the page, lines ending in CR LF, however large.
QString WholeText(const QString& page);

}  // namespace PreviewPage
