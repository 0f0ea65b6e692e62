#pragma once
// A quick look at a page's markup, before anything reads it as a browser does: the tags one
// after the other, and what they would make the HTML5 parser (Gumbo) do. The parser keeps a
// stack of the open elements and looks through it for many tags (an end tag with no element
// of its name open, a block that closes an open paragraph), and it opens again the text
// styles a block closed when text follows; on markup that opens thousands of elements and
// then names what is not open, that is seconds of work (40,000 <b> then 19,000 </p> took
// 8 s). The look is linear in the page and counts that work, so that such a page is shown
// as plain text instead of being read. Nothing here touches a widget: it runs on any thread.
#include <QString>
#include <QStringView>
#include <initializer_list>

namespace PreviewPage {

// Walks the tags of a page once: calls onTag(name, closing, selfClosing, attributes) for
// each, and onText(text) for the text between them; comments and declarations are skipped.
// Either callback ends the walk by returning false.
template <typename OnTag, typename OnText>
void WalkMarkup(const QString& html, OnTag onTag, OnText onText) {
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            onText(QStringView(html).mid(i));
            return;
        }
        if (lt > i && !onText(QStringView(html).mid(i, lt - i))) return;
        if (QStringView(html).mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const qsizetype gt = html.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) {
            onText(QStringView(html).mid(lt));
            return;
        }
        qsizetype p = lt + 1;
        const bool closing = p < gt && html[p] == QLatin1Char('/');
        if (closing) ++p;
        const qsizetype start = p;
        while (p < gt && (html[p].isLetterOrNumber() || html[p] == QLatin1Char(':') || html[p] == QLatin1Char('-')))
            ++p;
        if (p > start && html[start].isLetter() &&
            !onTag(QStringView(html).mid(start, p - start), closing, html[gt - 1] == QLatin1Char('/'),
                   QStringView(html).mid(p, gt - p))) {
            return;
        }
        i = gt + 1;
    }
}

// Tag names compared as HTML compares them, without regard to case.
bool NameIs(QStringView name, const char* other);
bool NameIsOneOf(QStringView name, std::initializer_list<const char*> names);

// What a page's markup makes the parser do: the deepest stack of open elements, and the
// steps through that stack its tags cost (each tag looked up through the elements open
// above it, each text style opened again).
struct MarkupLoad {
    qsizetype deepest = 0;
    double steps = 0;
};
MarkupLoad LoadOfMarkup(const QString& html);

// Bounds of what the parser is given: the steps through its stack, and the elements open at
// once. A page of a hundred thousand tags nested ten deep takes a million steps, 5,000
// nested quotes 12.5 million; the parser takes about 0.1 s for 15 million.
constexpr double kMaxParserSteps = 1.5e7;
constexpr qsizetype kMaxOpenElements = 10000;

// True when the page is not to be read as a page: the parser would take long over it.
bool TakesTheParserLong(const QString& html);

}  // namespace PreviewPage
