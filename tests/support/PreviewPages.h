/*
 * Builds HTML strings in memory, each paired with a readable name, for code that measures or
 * displays them. Small builders make tables, nesting, filler text and lists; HostilePages,
 * ParserPages and RealisticPages put them together into lists of pages. Nothing here keeps state
 * or loads anything: the same arguments give the same strings, and a picture base is only written
 * into the addresses of the img tags. The page names state sizes that the repeat counts produce,
 * so the two have to be changed together.
 */
#pragma once
// Item descriptions for the preview's tests and benchmark: pages written to keep a browser
// busy (each a shape that froze the window once), the yardstick they are held to (a flat
// table of 1,400 cells), and realistic items that must stay pages with all their links and
// pictures.
#include <QList>
#include <QString>
#include <QStringList>

namespace preview_pages {

// The name is a bare pointer that is not copied, so it has to outlive the page; the lists below
// use string literals.
struct Page {
    const char* name;
    QString description;
};

// A table of cells in rows of ten, each cell holding "cell <n>" and, when pictures is
// given, every so often a picture from that address.
inline QString CellTable(int cells, const QString& pictureBase = QString(), int pictures = 0) {
    QString t = QStringLiteral("<table>");
    // Whole division spreads the pictures: 1,560 cells with 100 pictures give one in every 15th
    // cell, from cell 0 to cell 1485. Asking for more pictures than cells gives 0 here, and then
    // no picture is written.
    const int every = pictures > 0 ? cells / pictures : 0;
    for (int i = 0; i < cells; ++i) {
        if (i % 10 == 0) t += QStringLiteral("<tr>");
        t += QStringLiteral("<td>cell %1").arg(i);
        // The last test stops at the number asked for. In the example above, cell 1500 would
        // otherwise begin a 101st picture.
        if (every > 0 && i % every == 0 && i / every < pictures) {
            t += QStringLiteral("<img src=\"%1/picture%2.png\">").arg(pictureBase).arg(i / every);
        }
        t += QStringLiteral("</td>");
        // The second test closes a last row that is not full: 23 cells end with a row of three.
        if (i % 10 == 9 || i == cells - 1) t += QStringLiteral("</tr>");
    }
    return t + QStringLiteral("</table>");
}

// The markup inside one-cell tables, levels deep, their tags written as given.
inline QString InTables(const QString& inner, int levels, const QString& open = QStringLiteral("<table><tr><td>"),
                        const QString& close = QStringLiteral("</td></tr></table>")) {
    // The tags are repeated as text, so open and close must mirror each other for the result to be
    // balanced. Zero levels give back the markup unchanged.
    return open.repeated(levels) + inner + close.repeated(levels);
}

inline QString Words(int chars) {
    const QString sentence = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                            "tempor incididunt ut labore et dolore magna aliqua. ");
    // The sentence has 124 characters with its final blank. For 300 characters, 300 / 124 + 1
    // makes 3 copies, 372 characters, cut to 300. The extra copy covers the remainder, and the
    // text may end inside a word.
    return sentence.repeated(chars / sentence.size() + 1).left(chars);
}

// Letters of many scripts one after the other, with no blank between them.
inline QString ManyScripts(int letters) {
    // Twelve letters, each a single UTF-16 unit, so the string has exactly as many QChars as
    // letters asked for. Neighbours always differ in script, which leaves no run of one script
    // longer than a letter, and the Hebrew and Arabic ones also turn the writing direction.
    const char16_t alphabet[] = {u'a', u'б', u'α', u'א', u'ا', u'क', u'ก', u'ა', u'ㄱ', u'ա', u'ᚠ', u'ꭰ'};
    QString s;
    s.reserve(letters);
    for (int i = 0; i < letters; ++i) s += QChar(alphabet[i % (sizeof alphabet / sizeof alphabet[0])]);
    return s;
}

inline QString Pre(const QString& text) { return QStringLiteral("<pre>") + text + QStringLiteral("</pre>"); }

// Isolates of the writing direction 120 deep, each around a letter, 548 times over
// (198,000 characters).
inline QString NestedIsolates() {
    // A group is 120 pairs of U+2067 and a letter, then 120 times U+2069 to close them all, then a
    // blank: 361 characters, and 548 groups make 197,828. As every group closes what it opened,
    // the depth does not add up from one group to the next.
    return (QStringLiteral("\u2067a").repeated(120) + QString(120, QChar(0x2069)) + QLatin1Char(' ')).repeated(548);
}

inline QString OrderedList(int items) {
    return QStringLiteral("<ol>") + QStringLiteral("<li>a</li>").repeated(items) + QStringLiteral("</ol>");
}

// Misnested markup that the HTML5 parser reads in a time that grows with the square of its
// tags: an end tag whose element is not open is looked for through every element open.
inline QList<Page> ParserPages() {
    // A </p> with no paragraph open makes the parser search the open elements. If each search goes
    // through all 40,000 <b>, 19,000 of them take 760 million steps; 19,800 <div> and 24,700 end
    // tags take about 489 million. The two strings have 196,000 and 197,800 characters.
    return {
        {"40,000 <b> then 19,000 </p>", QStringLiteral("<b>").repeated(40000) + QStringLiteral("</p>").repeated(19000)},
        {"19,800 <div> then 24,700 </p>",
         QStringLiteral("<div>").repeated(19800) + QStringLiteral("</p>").repeated(24700)}};
}

// The yardstick: a flat table of 1,400 cells (25 KB).
inline QString FlatTable() { return CellTable(1400); }

// Pages written to keep a browser busy, in the shapes that once froze the window. A
// picture's address starts with pictureBase (a server of the test's, or none).
inline QList<Page> HostilePages(const QString& pictureBase = QStringLiteral("http://127.0.0.1:9")) {
    QList<Page> pages;
    // Tags the browser once read and the page's own measure did not: a blank after "<", a
    // character reference in the name, a ">" inside an attribute's value.
    const QString spaced = InTables(CellTable(1400)
                                        .replace(QStringLiteral("<t"), QStringLiteral("< t"))
                                        .replace(QStringLiteral("</t"), QStringLiteral("< /t")),
                                    7, QStringLiteral("< table>< tr>< td>"), QStringLiteral("< /td>< /tr>< /table>"));
    pages.append({"1,400 cells at table depth 8, written < table>", spaced});
    // The reference &#97; stands for the letter a. Replacing "table>" changes start and end tags
    // alike, while rows and cells keep their plain spelling.
    pages.append({"the same written <t&#97;ble>",
                  InTables(CellTable(1400).replace(QStringLiteral("table>"), QStringLiteral("t&#97;ble>")), 7,
                           QStringLiteral("<t&#97;ble><tr><td>"), QStringLiteral("</td></tr></t&#97;ble>"))});
    // Only start tags can carry the attribute, so the end tags stay as they are and the default
    // close is used. A reader that ends the tag at the first ">" stops inside the quoted value.
    pages.append({"the same written <table title=\"/>\">",
                  InTables(CellTable(1400).replace(QStringLiteral("<table>"), QStringLiteral("<table title=\"/>\">")),
                           7, QStringLiteral("<table title=\"/>\"><tr><td>"))});
    // Seven tables around the cell table make depth 8. The cells are those of FlatTable(), so only
    // the nesting differs from the yardstick.
    pages.append({"1,400 cells at table depth 8", InTables(CellTable(1400), 7)});
    pages.append({"one cell inside 18 nested < table>",
                  InTables(QStringLiteral("deep"), 18, QStringLiteral("< table>< tr>< td>"),
                           QStringLiteral("< /td>< /tr>< /table>"))});
    pages.append({"one cell inside 18 nested tables", InTables(QStringLiteral("deep"), 18)});
    pages.append({"10,000 nested < div>", QStringLiteral("< div>").repeated(10000) + QStringLiteral("words") +
                                              QStringLiteral("< /div>").repeated(10000)});
    pages.append({"5,100 nested <div> with stray </x>", QStringLiteral("<div></x>").repeated(5100) +
                                                            QStringLiteral("words") +
                                                            QStringLiteral("</div>").repeated(5100)});
    // The address is an empty data: URL, so there is nothing to load and the height comes from the
    // attribute alone.
    pages.append(
        {"a picture 9,000,000 pixels high", QStringLiteral("<img src=\"data:,\" width=\"10\" height=\"9000000\">")});
    pages.append({"a picture from the page's server 9,000,000 pixels high",
                  QStringLiteral("<img src=\"%1/tall.png\" width=\"9000000\" height=\"9000000\">").arg(pictureBase)});
    // 100000% is 1,000 times the font size. At 16 pixels a line becomes 16,000 pixels high, and
    // 600 lines make 9.6 million.
    pages.append({"600 lines at line-height:100000%", QStringLiteral("<div style=\"line-height:100000%\">") +
                                                          QStringLiteral("line<br>").repeated(600) +
                                                          QStringLiteral("</div>")});
    // Five letters and a blank, 2,000 times over: the blanks let the text wrap at each group.
    pages.append({"10,000 letters at font-size:1000px", QStringLiteral("<span style=\"font-size:1000px\">") +
                                                            QStringLiteral("abcde ").repeated(2000) +
                                                            QStringLiteral("</span>")});
    pages.append({"margins, padding and indents at 100000px",
                  QStringLiteral("<p style=\"margin:100000px; padding:100000px; text-indent:100000px; "
                                 "letter-spacing:100000px\">spaced</p>")
                      .repeated(200)});
    {
        QString t = QStringLiteral("<table>");
        // Each cell reaches below the last of the 20 rows, so a row finds its first columns taken
        // by all the rows before it and starts to their right. A row adds 20 x 50 = 1,000 columns,
        // and the table grows to 20,000.
        for (int r = 0; r < 20; ++r) {
            t += QStringLiteral("<tr>");
            for (int c = 0; c < 20; ++c) t += QStringLiteral("<td rowspan=\"50\" colspan=\"50\">%1</td>").arg(c);
            t += QStringLiteral("</tr>");
        }
        pages.append({"20 x 20 cells with rowspan=\"50\" colspan=\"50\"", t + QStringLiteral("</table>")});
    }
    {
        QString style = QStringLiteral("<style>");
        // arg() fills every %1 at once: for 3 the rule reads "q3 div { color: #333; }". The page
        // has no element q3, so no rule ever matches, yet ruling one out for a div can mean
        // climbing through all its ancestors, up to 394 for the innermost.
        for (int i = 0; i < 10; ++i) style += QStringLiteral("q%1 div { color: #%1%1%1; }\n").arg(i);
        pages.append({"a <style> of 10 rules qN div over 395 nested divs",
                      style + QStringLiteral("</style>") + QStringLiteral("<div>").repeated(395) +
                          QStringLiteral("words") + QStringLiteral("</div>").repeated(395)});
    }
    // The cells are small; what this adds to a flat table is a picture in every 15th cell, each
    // with an address of its own.
    pages.append({"a flat 1,560-cell table with 100 pictures", CellTable(1560, pictureBase, 100)});
    pages.append({"one word of 190,000 letters", QString(190000, QLatin1Char('a'))});
    // U+0301 attaches to the letter before it, so the whole string is a single character to the
    // reader and offers no place to break.
    pages.append({"\"a\" with 190,000 combining accents", QStringLiteral("a") + QString(190000, QChar(0x0301))});
    pages.append({"80,000 letters of many scripts", ManyScripts(80000)});
    // Other shapes of the same kinds.
    pages.append({"64 nested divs indented 48px around 50,000 letters",
                  QStringLiteral("<div style=\"margin-left:48px; padding-left:100px\">").repeated(64) + Words(50000) +
                      QStringLiteral("</div>").repeated(64)});
    // Words() contains no line end and a <pre> does not wrap, so all of it stays on one line.
    pages.append(
        {"a <pre> of one line of 150,000 letters", QStringLiteral("<pre>") + Words(150000) + QStringLiteral("</pre>")});
    pages.append({"2,000 cells in one row", QStringLiteral("<table><tr>") +
                                                QStringLiteral("<td>c</td>").repeated(2000) +
                                                QStringLiteral("</tr></table>")});
    // As with the 20 x 20 table, each row is pushed to the right of all rows above it: 300 rows of
    // 1,000 columns reach 300,000 columns. HTML allows no colspan above 1,000.
    pages.append({"300 rows of one cell spanning 1,000 columns",
                  QStringLiteral("<table>") +
                      QStringLiteral("<tr><td colspan=\"1000\" rowspan=\"1000\">wide</td></tr>").repeated(300) +
                      QStringLiteral("</table>")});
    // arg() runs before repeated(), so all 500 pictures share one address.
    pages.append(
        {"500 pictures 100,000 pixels each way",
         QStringLiteral("<img src=\"%1/big.png\" width=\"100000\" height=\"100000\">").arg(pictureBase).repeated(500)});
    {
        QString fonts;
        // Every family has a different name, so a font found for one is of no use to the next.
        for (int i = 0; i < 5000; ++i) fonts += QStringLiteral("<font face=\"Family%1\">f</font>").arg(i);
        pages.append({"5,000 font families", fonts});
    }
    // A Latin letter and the Hebrew alef take turns, so the writing direction changes at every
    // letter.
    pages.append(
        {"60,000 letters alternating left to right and right to left", QStringLiteral("a\u05D0").repeated(30000)});
    // U+1100 is a leading consonant that combines with the jamo after it into a syllable; here no
    // vowel ever follows.
    pages.append({"100,000 conjoining jamo", QString(100000, QChar(0x1100))});
    // The virama U+094D ties its consonant to the next one, so the chain of 50,000 pairs has no
    // natural end before the last.
    pages.append({"50,000 consonants joined by viramas", QStringLiteral("\u0915\u094D").repeated(50000)});
    // Thai puts no blanks between words, so finding a line break takes more than looking for one.
    // 33,000 groups of three make 99,000 characters.
    pages.append({"100,000 Thai letters without a blank", QStringLiteral("\u0E01\u0E32\u0E23").repeated(33000)});
    pages.append({"80,000 Arabic letters joined", QStringLiteral("\u0628\u064A\u0646").repeated(27000)});
    // The face takes two UTF-16 units and the joiner U+200D one, so the string is 90,000 units
    // long.
    pages.append({"an emoji sequence of 30,000 joined faces", QStringLiteral("\U0001F600\u200D").repeated(30000)});
    // None of the tags is closed, so each element opens inside the one before: 7,000 rounds of
    // three make 21,000 levels.
    pages.append(
        {"20,000 nested inline elements with text at each level", QStringLiteral("<b>x<i>y<u>z").repeated(7000)});
    // Without end tags every list opens inside the item before it, as does every quote on the next
    // page.
    pages.append({"10,000 nested lists", QStringLiteral("<ul><li>item").repeated(10000)});
    pages.append({"10,000 nested quotes", QStringLiteral("<blockquote>quote").repeated(10000)});
    // Each level puts a list item between two tables, so the page is 30 tables and 30 lists deep.
    pages.append({"tables in lists in tables, 30 levels",
                  InTables(QStringLiteral("inner"), 30, QStringLiteral("<table><tr><td><ul><li>"),
                           QStringLiteral("</li></ul></td></tr></table>"))});
    {
        QString attributes = QStringLiteral("<div");
        // The names run from a0 to a24999. They have to differ, because an HTML parser drops an
        // attribute whose name the tag already has.
        for (int i = 0; i < 25000; ++i) attributes += QStringLiteral(" a%1").arg(i);
        pages.append({"one tag with 25,000 attributes", attributes + QStringLiteral(">text</div>")});
    }
    // This page and the next two repeat shapes from above and differ only in length: 205,000
    // letters or accents instead of 190,000, and 205,000 letters of many scripts instead of
    // 80,000.
    pages.append({"one word of 205,000 letters, as plain text", QString(205000, QLatin1Char('a'))});
    pages.append(
        {"\"a\" with 205,000 combining accents, as plain text", QStringLiteral("a") + QString(205000, QChar(0x0301))});
    pages.append({"205,000 letters of many scripts, as plain text", ManyScripts(205000)});
    // Shapes an estimate of the layout did not count: every line end of a pre is a block of
    // its own, every control of the writing direction a level of its own, every list item a
    // numbered block, and misnested markup keeps the parser itself busy.
    pages.append(
        {"a <pre> of 10,000 line ends inside 6 one-cell tables", InTables(Pre(QString(10000, QLatin1Char('\n'))), 6)});
    pages.append({"a <pre> of 10,000 one-letter lines inside 6 one-cell tables",
                  InTables(Pre(QStringLiteral("x\n").repeated(10000)), 6)});
    pages.append({"a <pre> of 98,500 empty lines", Pre(QString(98500, QLatin1Char('\n')))});
    pages.append({"a table around a <pre> of 65,000 lines", InTables(Pre(QStringLiteral("x\n").repeated(65000)), 1)});
    pages.append({"nested isolates of the writing direction, 198,000 characters", NestedIsolates()});
    // Two sizes of one shape: at 10 characters an item the strings have 60,009 and 180,009
    // characters.
    pages.append({"an ordered list of 6,000 items", OrderedList(6000)});
    pages.append({"an ordered list of 18,000 items", OrderedList(18000)});
    for (const Page& page : ParserPages()) pages.append(page);
    return pages;
}

// A bulk-mail newsletter: layout tables levels deep (a wrapper, a container, sections,
// columns, buttons), a picture and links in every article, and a footer of links.
inline QString Newsletter(int levels, const QString& pictureBase = QStringLiteral("http://127.0.0.1:9")) {
    // The filler holds no percent sign, so it can pass through arg() without being taken for a
    // place marker.
    const QString words = Words(300);
    QString articles;
    for (int a = 0; a < 8; ++a) {
        // The first arg() fills both places of %1, the heading and the address, and the second
        // fills %2 with the words.
        QString article =
            QStringLiteral("<h2 style=\"font-family: Arial, sans-serif; font-size: 20px; color: #222222; margin: 0 "
                           "0 8px 0\">Article %1</h2><p style=\"font-size: 15px; line-height: 22px; color: #555555\">"
                           "%2 <a href=\"https://news.example.org/a%1/inline\">inline link</a></p>")
                .arg(a)
                .arg(words);
        const QString button = QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td "
                                              "bgcolor=\"#2f8f98\" style=\"padding: 10px 18px; border-radius: 4px\">"
                                              "<a href=\"https://news.example.org/a%1\" style=\"color: #ffffff; "
                                              "text-decoration: none\">Read more</a></td></tr></table>")
                                   .arg(a);
        // arg() applies to the opening markup only; article and button are joined on afterwards
        // and are not searched for markers again. The "100%" stays as it is, since no digit
        // follows its percent sign.
        QString column =
            QStringLiteral("<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr><td width=\"200\" "
                           "valign=\"top\"><img src=\"%1/n%2.jpg\" width=\"180\" height=\"120\" "
                           "alt=\"Picture %2\" style=\"display: block\"></td><td valign=\"top\">")
                .arg(pictureBase)
                .arg(a) +
            article + button + QStringLiteral("</td></tr></table>");
        // The levels beyond the wrapper, container and section go into the column.
        for (int l = 4; l < levels; ++l) {
            column = QStringLiteral("<table width=\"100%\" cellpadding=\"4\"><tr><td>") + column +
                     QStringLiteral("</td></tr></table>");
        }
        articles += QStringLiteral("<tr><td style=\"padding: 12px 24px\">") + column + QStringLiteral("</td></tr>");
    }
    QString footer = QStringLiteral("<tr><td align=\"center\" style=\"font-size: 12px; color: #999999\">");
    for (const char* link : {"facebook", "twitter", "instagram", "linkedin", "youtube"}) {
        // The two values go into one arg() call, which fills them in a single pass, so a marker
        // inside pictureBase would stay untouched.
        footer += QStringLiteral("<a href=\"https://social.example.org/%1\"><img src=\"%2/%1.png\" width=\"24\" "
                                 "height=\"24\" alt=\"%1\"></a> ")
                      .arg(QLatin1String(link), pictureBase);
    }
    footer += QStringLiteral("<br>You receive this because you subscribed. <a href=\"https://news.example.org/stop\">"
                             "Unsubscribe</a> | <a href=\"https://news.example.org/web\">View in your browser</a>"
                             "</td></tr>");
    // The finished page has 14 pictures (the logo, 8 in articles, 5 in the footer) and 23 links
    // (two for each article, 5 social ones, 2 at the end), however many levels are asked for.
    QString container = QStringLiteral("<table width=\"600\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" "
                                       "bgcolor=\"#ffffff\"><tr><td><img src=\"%1/logo.png\" width=\"600\" "
                                       "height=\"80\" alt=\"Weekly news\"></td></tr>")
                            .arg(pictureBase) +
                        articles + footer + QStringLiteral("</table>");
    // With fewer than 3 levels the container stands alone, without the wrapper.
    if (levels >= 3) {
        container = QStringLiteral("<table width=\"100%\" bgcolor=\"#eeeeee\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
                                   "<td align=\"center\">") +
                    container + QStringLiteral("</td></tr></table>");
    }
    // A hidden line of preview text comes first, as in real mailings: it is in the markup but is
    // not to be shown.
    return QStringLiteral("<div style=\"display: none; max-height: 0px\">This week's news in brief</div>") + container;
}

// Six sections with 8 links (one in each section, one in the list, one at the end) and 4 pictures
// (the header and the figures of sections 0, 2 and 4).
inline QString BlogPost(const QString& pictureBase = QStringLiteral("http://127.0.0.1:9")) {
    QString s = QStringLiteral("<p><img src=\"%1/header.jpg\" width=\"800\" height=\"400\" alt=\"Header\"></p>")
                    .arg(pictureBase);
    for (int i = 0; i < 6; ++i) {
        s += QStringLiteral("<h2>Section %1</h2><p>%2 <a href=\"https://blog.example.org/related/%1\">related "
                            "post</a>, <em>emphasis</em> and <strong>strong words</strong>.</p>")
                 .arg(i)
                 .arg(Words(900));
        // The figures give no width or height, unlike the header, so their size is known only once
        // they are loaded.
        if (i % 2 == 0)
            s += QStringLiteral("<p><img src=\"%1/figure%2.png\" alt=\"Figure %2\"></p>").arg(pictureBase).arg(i);
        if (i == 2) {
            s += QStringLiteral("<blockquote><p>A quotation of someone else's words, set apart.</p></blockquote>"
                                "<ul><li>First point</li><li>Second point with <a href=\"https://blog.example.org/"
                                "point\">a link</a></li><li>Third point</li></ul>"
                                "<pre><code>int main() {\n    return 0;\n}\n</code></pre>");
        }
    }
    return s + QStringLiteral("<p>Originally published at <a href=\"https://blog.example.org/post\">the blog</a>.</p>");
}

// One picture and 17 links: 15 topics and two in the closing line.
inline QString ShowNotes(const QString& pictureBase = QStringLiteral("http://127.0.0.1:9")) {
    QString s = QStringLiteral("<p><img src=\"%1/cover.jpg\" width=\"300\" height=\"300\" align=\"right\">%2</p>"
                               "<h3>In this episode</h3><ul>")
                    .arg(pictureBase, Words(600));
    for (int i = 0; i < 15; ++i) {
        // The times are padded to two digits: topic 9 is at 36:03 and the last, topic 14, at
        // 56:38. Minutes and seconds both stay below 60.
        s += QStringLiteral("<li>(%1:%2) Topic %3 &mdash; <a href=\"https://show.example.org/links/%3\">link</a></li>")
                 .arg(i * 4, 2, 10, QLatin1Char('0'))
                 .arg(i * 7 % 60, 2, 10, QLatin1Char('0'))
                 .arg(i);
    }
    return s + QStringLiteral("</ul><p>Support the show: <a href=\"https://show.example.org/support\">become a member"
                              "</a>. Audio: <a href=\"https://show.example.org/episode.mp3\">MP3</a></p>");
}

// A true data table, not one for layout: 40 rows with a link in each, and no picture, so it takes
// no picture base.
inline QString DataTable() {
    QString s =
        QStringLiteral("<p>Results by region:</p><table border=\"1\" cellpadding=\"4\" cellspacing=\"0\"><thead>"
                       "<tr><th>Region</th><th>Q1</th><th>Q2</th><th>Q3</th><th>Q4</th><th>Total</th></tr>"
                       "</thead><tbody>");
    for (int r = 0; r < 40; ++r) {
        s += QStringLiteral("<tr><td><a href=\"https://data.example.org/region/%1\">Region %1</a></td>").arg(r);
        for (int c = 0; c < 4; ++c) s += QStringLiteral("<td align=\"right\">%1</td>").arg((r + 3) * (c + 7) * 13);
        s += QStringLiteral("<td align=\"right\"><b>%1</b></td></tr>").arg((r + 3) * 22 * 13);
    }
    // The footer cell spans five of the six columns and leaves the last one for the total.
    return s + QStringLiteral("</tbody><tfoot><tr><td colspan=\"5\">All regions</td><td>123456</td></tr></tfoot>"
                              "</table>");
}

inline QString LongArticle(const QString& pictureBase = QStringLiteral("http://127.0.0.1:9")) {
    QString s;
    for (int i = 0; i < 40; ++i) {
        // The first arg() fills all three places of %1; the two-value call then fills %2 and %3.
        // Each part carries 2,000 characters of filler, so the 40 parts come to 80,000.
        s += QStringLiteral("<h3>Part %1</h3><p>%2 See <a href=\"https://long.example.org/notes/%1\">note %1</a>.</p>"
                            "<p>%3</p>")
                 .arg(i)
                 .arg(Words(1200), Words(800));
        // Pictures follow parts 0, 8, 16, 24 and 32, and lists parts 5, 15, 25 and 35, so no part
        // has both.
        if (i % 8 == 0) {
            s += QStringLiteral("<p><img src=\"%1/long%2.jpg\" width=\"640\" height=\"360\" alt=\"Illustration\"></p>")
                     .arg(pictureBase)
                     .arg(i);
        }
        if (i % 10 == 5) s += QStringLiteral("<ol><li>One</li><li>Two</li><li>Three</li></ol>");
    }
    return s;
}

// The newsletter comes twice, so that ordinary mail is covered both at shallow and at deep table
// nesting.
inline QList<Page> RealisticPages(const QString& pictureBase = QStringLiteral("http://127.0.0.1:9")) {
    return {{"a newsletter in 3 table levels", Newsletter(3, pictureBase)},
            {"a newsletter in 6 table levels", Newsletter(6, pictureBase)},
            {"a blog post", BlogPost(pictureBase)},
            {"show notes", ShowNotes(pictureBase)},
            {"a data table", DataTable()},
            {"a long article", LongArticle(pictureBase)}};
}

}  // namespace preview_pages
