#include "shell/PreviewPlainText.h"

#include <QStringList>
#include <QTextDocument>
#include <algorithm>
#include <limits>

#include "feeds/FeedText.h"
#include "shell/PreviewMarkup.h"
#include "shell/PreviewPage.h"

namespace PreviewPage {

namespace {

// Elements whose text is no text of the page: a style sheet, a script, the window title.
bool HoldsNoPageText(QStringView name) { return NameIsOneOf(name, {"style", "script", "title"}); }

// Elements that start a line of their own in plain text.
bool BreaksTheLine(QStringView name) {
    return NameIsOneOf(name, {"br", "p",  "div", "tr",         "li",  "dt", "dd",    "h1", "h2", "h3",
                              "h4", "h5", "h6",  "blockquote", "pre", "hr", "table", "ul", "ol", "dl"});
}

// The text of a page as lines of plain text, no more than a number of characters and, when
// bounded, no more than the preview lays out in its budget, its slow text bounded as in a
// page: what follows is not even read, however large the page.
class PlainLines {
public:
    PlainLines(qsizetype maxChars, bool bounded, qsizetype maxLines)
        : max_(maxChars), bounded_(bounded), maxLines_(maxLines) {}

    // Text of the page, character references still undecoded; false once full.
    bool Text(QStringView text) {
        while (!full_) {
            const qsizetype lf = text.indexOf(QLatin1Char('\n'));
            pending_ += lf < 0 ? text : text.left(lf);
            if (lf >= 0) {
                EndLine();
                text = text.mid(lf + 1);
            } else {
                // A line that goes on and on is read no further than it can be shown.
                if (pending_.size() > 2 * (max_ - total_) + 1024) EndLine();
                break;
            }
        }
        return !full_;
    }
    // A tag: blanks keep the words of neighbouring elements apart, blocks start a line.
    bool Tag(QStringView name) {
        if (BreaksTheLine(name)) {
            EndLine();
        } else {
            pending_ += QLatin1Char(' ');
        }
        return !full_;
    }
    QStringList Finish() {
        EndLine();
        return lines_;
    }
    // True when the text went on beyond what is shown.
    bool Cut() const { return full_; }
    bool BreaksAdded() const { return bounds_.BreaksAdded(); }

private:
    void EndLine() {
        if (full_) return;
        QString line = FeedText::DecodeHtmlEntities(pending_).simplified();
        pending_.clear();
        if (line.isEmpty()) return;
        if (lines_.size() >= maxLines_) {
            // As many lines as allowed: the last tells that more follow.
            lines_.back() += QStringLiteral(" ...");
            full_ = true;
            return;
        }
        if (bounded_) {
            QString shown;
            const double before = bounds_.CostUs();
            bounds_.Append(line, shown);
            bounds_.EndLine();
            // Each line is an element of the page, and its text costs what it shapes.
            const double us = kReadCostUs + kElementCostUs + bounds_.CostUs() - before;
            if (cost_ + us > kLayoutBudgetUs) {
                // As much as the budget allows, and no more than the characters allowed.
                const double share = std::max(0.0, (kLayoutBudgetUs - cost_) / us);
                shown.truncate(std::min(static_cast<qsizetype>(static_cast<double>(shown.size()) * share),
                                        std::max<qsizetype>(0, max_ - total_ - 1)));
                Full(shown);
                return;
            }
            cost_ += us;
            line = shown;
        }
        // Each line counts with its line break.
        if (line.size() + 1 > max_ - total_) {
            line.truncate(std::max<qsizetype>(0, max_ - total_ - 1));
            Full(line);
            return;
        }
        total_ += line.size() + 1;
        lines_ << line;
    }
    // The last line, cut at the end of a word where there is one.
    void Full(QString line) {
        const qsizetype blank = line.lastIndexOf(QLatin1Char(' '));
        if (blank > 0) line.truncate(blank);
        if (!line.isEmpty() && line.back().isHighSurrogate()) line.chop(1);
        lines_ << line + QStringLiteral(" ...");
        full_ = true;
    }

    const qsizetype max_;
    const bool bounded_;
    const qsizetype maxLines_;
    qsizetype total_ = 0;
    double cost_ = 0;
    QString pending_;
    QStringList lines_;
    bool full_ = false;
    TextBounds bounds_;
};

// The plain text of a page, at most maxChars of it in at most maxLines lines.
PlainLines PlainTextOf(const QString& html, qsizetype maxChars, bool bounded,
                       qsizetype maxLines = std::numeric_limits<qsizetype>::max()) {
    PlainLines lines(maxChars, bounded, maxLines);
    QString skipped;  // the element whose contents are no page text, while inside it
    WalkMarkup(
        html,
        [&](QStringView name, bool closing, bool selfClosing, QStringView) {
            if (!skipped.isEmpty()) {
                if (closing && name.compare(skipped, Qt::CaseInsensitive) == 0) skipped.clear();
                return true;
            }
            if (!closing && !selfClosing && HoldsNoPageText(name)) {
                skipped = name.toString();
                return true;
            }
            return lines.Tag(name);
        },
        [&](QStringView text) { return !skipped.isEmpty() || lines.Text(text); });
    return lines;
}

}  // namespace

qsizetype PageChars(const QString& page) { return page.size() - page.count(QStringLiteral("\r\n")); }

QString CutShortNote() {
    return QStringLiteral("Only the first part of this Item is shown here, as plain text: it is too large to preview "
                          "in full. Export it to TXT or HTML, or View Online, to read the whole Item.");
}

QString PlainTextNote() {
    return QStringLiteral("This Item is shown here as plain text: it is too large or too intricate to preview as a "
                          "page. Export it to HTML, or View Online, to see it as it is written.");
}

PlainPage AsPlainPage(const QString& page, qsizetype maxChars, bool noted, qsizetype maxLines) {
    PlainLines text =
        PlainTextOf(page, maxChars, true, maxLines < 0 ? std::numeric_limits<qsizetype>::max() : maxLines);
    const QStringList lines = text.Finish();
    PlainPage plain;
    plain.html = Qt::convertFromPlainText(lines.join(QLatin1Char('\n')), Qt::WhiteSpaceNormal);
    plain.cut = text.Cut();
    plain.breaksAdded = text.BreaksAdded();
    if (noted) {
        const QString note = plain.cut ? CutShortNote() : PlainTextNote();
        plain.html.prepend(QStringLiteral("<p><i>") + note.toHtmlEscaped() + QStringLiteral("</i></p>"));
    }
    return plain;
}

QString WholeText(const QString& page) {
    const qsizetype all = std::numeric_limits<qsizetype>::max() / 4;
    return PlainTextOf(page, all, false).Finish().join(QStringLiteral("\r\n"));
}

}  // namespace PreviewPage
