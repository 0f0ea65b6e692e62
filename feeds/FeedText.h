#pragma once
// Item texts as a reader shows and opens them: titles as plain text, links as absolute
// addresses. Feeds write both loosely: titles with HTML character references ("caf&eacute;")
// and blanks around them, links with line breaks around them or relative to the feed.
#include <QString>

namespace FeedText {

// Decodes HTML character references: the named ones of HTML 4 and "&apos;", each with
// its ";", and numeric ones ("&#233;", "&#xE9;"; 128 to 159 read as Windows-1252, as
// browsers do; a number that is no character gives U+FFFD). Anything else, such as the
// "&" of "AT&T" or an unknown name, stays as written.
QString DecodeHtmlEntities(const QString& text);

// A title as plain text: character references decoded, blanks and line breaks around it
// dropped. For the item list, a mail's subject and wherever else a title is not HTML.
QString PlainTitle(const QString& title);

// The text without the blanks and line breaks around it (spaces, tabs, CR, LF; a no-break
// space is content).
QString TrimBlanks(QString text);
inline bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

// Replaces every occurrence of before in text (exact, from left to right) by after, in
// one pass: QString::replace moves the rest of the text again for every 1,024
// occurrences, which takes seconds for a description of many megabytes.
void ReplaceAll(QString& text, const QString& before, const QString& after);
// The text with every line feed as carriage return and line feed.
QString CrLfLines(const QString& text);

// True when the link starts with a scheme ("https:", "mailto:"): it needs no base.
bool HasScheme(QStringView link);

// A link as the user opens, mails or previews it: blanks and line breaks around it
// dropped, and a relative link resolved against `base` (the feed's address, or the
// xml:base in force). A link with a scheme ("https:", "mailto:") stays as written, and so
// does a relative one when the base is not an absolute address.
QString AbsoluteLink(const QString& link, const QString& base);

}  // namespace FeedText
