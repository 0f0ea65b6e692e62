/*
 * Writes a kept tree out as HTML and adds up an estimate of what that HTML costs to read and lay
 * out. EstimateOf and WritePage run the same Writer walk in different modes, so an estimate
 * follows the same choices as the writing. Body starts the walk, Emit recurses over elements, and
 * Text passes characters through bounds_, whose state runs across the whole page. A Writer
 * therefore serves one walk only: its cost, output and stop flag are never reset.
 */
#include "shell/PreviewWriter.h"

#include <algorithm>
#include <cmath>

#include "shell/PreviewText.h"

namespace PreviewPage {

namespace {

// attribute matters only for the double quote, which would end a value, since Emit puts values
// between double quotes.
void Escape(QStringView text, QString& out, bool attribute) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"':
            if (attribute) {
                out += QStringLiteral("&quot;");
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
}

// What a Writer does with the tree: only counts what it costs, writes it all out, or writes
// out its first part.
enum class WriterMode { Measure, Write, WriteFirstPart };

class Writer {
public:
    // levels: the levels of tables kept as tables; maxChars: of the first part written.
    Writer(const std::vector<Node>& nodes, int levels, WriterMode mode, qsizetype maxChars = 0)
        : nodes_(nodes), levels_(levels), mode_(mode), maxChars_(maxChars) {}

    // Node 0 must exist. Its own tag is not written here, as WritePage puts the body tags around
    // the result.
    void Body() {
        for (const int c : nodes_[0].children) {
            if (stopped_) break;
            Emit(c, 0, false);
        }
    }

    double cost = 0;
    QString out;
    int linearised = 0;
    bool BreaksAdded() const { return bounds_.BreaksAdded(); }
    bool Stopped() const { return stopped_; }

private:
    bool Writes() const { return mode_ != WriterMode::Measure; }
    // Room for chars more characters of the first part; none stops it.
    bool Room(qsizetype chars) {
        // A stop is final: nothing clears the flag, and the loops over children check it before
        // each further node.
        if (mode_ == WriterMode::WriteFirstPart && out.size() + chars > maxChars_) stopped_ = true;
        return !stopped_;
    }

    // Each kept table around a node doubles its layout cost: 1 outside tables, 2 in one, 4 in a
    // table within a table.
    static double Scale(int tables) { return std::ldexp(1.0, tables); }

    // tables counts the kept tables around the node, and pre tells whether an element above it
    // keeps its lines.
    void Emit(int index, int tables, bool pre) {
        const Node& n = nodes_[index];
        if (n.text) {
            Text(n.content, tables, pre);
            return;
        }
        // A table beyond the levels kept, and its parts, are written out as blocks.
        const Node* table = nullptr;
        if (IsTablePart(n.name)) {
            // The search starts at the node itself, so a table finds itself and a cell its nearest
            // table. A part with no table above it is written as it stands.
            int t = index;
            while (t >= 0 && nodes_[t].name != QLatin1String("table")) t = nodes_[t].parent;
            if (t >= 0) table = &nodes_[t];
        }
        // With levels_ at 1, an outer table (tableLevel 1) stays a table and one inside it
        // (tableLevel 2) becomes blocks.
        const bool asBlocks = table && (table->tableLevel > levels_ || table->blocksOnly);
        QString name = n.name;
        Attributes attributes = n.attributes;
        if (asBlocks) {
            if (NameIn(n.name, {"thead", "tbody", "tfoot", "tr"})) {
                name.clear();  // only their cells are shown
            } else {
                name = QStringLiteral("div");
                // A div has no bgcolor, so the colour moves into a style. Attributes other than
                // align, dir and class are dropped, an earlier style among them.
                Attributes kept;
                QString style;
                for (const auto& [key, value] : attributes) {
                    if (key == QLatin1String("bgcolor"))
                        style += QStringLiteral("background-color: ") + value + QLatin1Char(';');
                    if (key == QLatin1String("align") || key == QLatin1String("dir") || key == QLatin1String("class"))
                        kept.append({key, value});
                }
                if (n.name == QLatin1String("th")) style += QStringLiteral("font-weight: bold;");
                if (!style.isEmpty()) kept.append({QStringLiteral("style"), style});
                attributes = kept;
            }
        }
        // Tested on the name as written: a table turned into a div adds no grid cost and no level
        // for its children.
        const bool keptTable = name == QLatin1String("table");
        const bool cell = NameIn(name, {"td", "th"});
        // A longest line of 256 characters stays unwrapped, one of 257 wraps.
        const bool wrap = n.pre && LongestLine(index) > 256;
        QString tag;
        if (!name.isEmpty() && Writes()) {
            tag = QLatin1Char('<') + name;
            for (const auto& [key, value] : attributes) {
                tag += QLatin1Char(' ') + key + QStringLiteral("=\"");
                QString v = value;
                // Put last, so that it overrides a white-space given earlier in the same style.
                if (key == QLatin1String("style") && wrap && name != QLatin1String("pre"))
                    v += QStringLiteral("; white-space: pre-wrap");
                Escape(v, tag, true);
                tag += QLatin1Char('"');
            }
            if (wrap && name == QLatin1String("pre")) tag += QStringLiteral(" style=\"white-space: pre-wrap\"");
            tag += QLatin1Char('>');
            // An element of the first part comes with its end tag, or not at all.
            if (!Room(tag.size() + name.size() + 3)) return;
        }
        if (!name.isEmpty()) {
            if (asBlocks && n.name == QLatin1String("table")) ++linearised;
            // Reading is paid once, layout by depth: a td in one table costs kReadCostUs + 2 *
            // (kElementCostUs + kCellCostUs).
            cost += kReadCostUs + Scale(tables) * (kElementCostUs + (cell ? kCellCostUs : 0));
            // The grid is charged at the level inside the table, so even an outermost table's
            // places count twice.
            if (keptTable) cost += Scale(tables + 1) * kGridCostUs * static_cast<double>(n.gridPlaces);
            if (IsBlock(name)) bounds_.EndLine();
            out += tag;
        }
        if (!IsVoid(name)) {
            const int inner = tables + (keptTable ? 1 : 0);
            for (const int c : n.children) {
                if (stopped_) break;
                Emit(c, inner, pre || n.pre);
            }
            // Written after a stop too, so that every element opened is closed. The first part can
            // thus run past maxChars_.
            if (Writes() && !name.isEmpty()) out += QStringLiteral("</") + name + QLatin1Char('>');
        }
        if (!name.isEmpty() && IsBlock(name)) bounds_.EndLine();
    }

    // Walks the subtree in document order, children pushed in reverse. The count runs on across
    // elements: "ab" in one and "cd" in the next make a line of 4, and only a newline resets it.
    qsizetype LongestLine(int index) const {
        qsizetype longest = 0, line = 0;
        std::vector<int> stack{index};
        while (!stack.empty()) {
            const Node& n = nodes_[stack.back()];
            stack.pop_back();
            if (n.text) {
                for (const QChar c : n.content) {
                    line = c == u'\n' ? 0 : line + 1;
                    longest = std::max(longest, line);
                }
            } else {
                for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
            }
        }
        return longest;
    }

    void Text(const QString& content, int tables, bool pre) {
        // bounds_ keeps a running total for the page, so the difference is this text's share,
        // scaled by its own depth.
        const double before = bounds_.CostUs();
        // Each line of a pre is a block of its own, and its end ends the words on it.
        qsizetype lineEnds = 0;
        QString bounded;
        if (Writes()) bounded.reserve(content.size() + content.size() / kWordRun);
        auto append = [&](QStringView text) {
            if (Writes()) {
                bounds_.Append(text, bounded);
            } else {
                bounds_.Count(text);
            }
        };
        if (pre) {
            qsizetype start = 0;
            // For "ab\nc" the pieces are "ab" and "c", with one line end. The last piece ends no
            // line, so its words may go on in the next text.
            while (start <= content.size()) {
                qsizetype lf = content.indexOf(QLatin1Char('\n'), start);
                if (lf < 0) lf = content.size();
                append(QStringView(content).mid(start, lf - start));
                if (lf < content.size()) {
                    if (Writes()) bounded += QLatin1Char('\n');
                    bounds_.EndLine();
                    ++lineEnds;
                }
                start = lf + 1;
            }
        } else {
            append(content);
        }
        // Each line end is charged like an element: read once, laid out by depth.
        cost += Scale(tables) * (bounds_.CostUs() - before) +
                static_cast<double>(lineEnds) * (kReadCostUs + Scale(tables) * kElementCostUs);
        if (!Writes()) return;
        if (mode_ == WriterMode::WriteFirstPart) {
            // As much of the text as the first part has room for.
            const qsizetype room = maxChars_ - out.size();
            // Room is negative once end tags or escapes have run past the limit, and then nothing
            // is kept. It is counted before escaping, so a kept "&" still grows to five
            // characters.
            if (bounded.size() > room) {
                qsizetype keep = std::max<qsizetype>(0, room);
                // Cutting between the halves of a surrogate pair would leave a broken character,
                // so the first half goes too.
                if (keep > 0 && bounded[keep - 1].isHighSurrogate()) --keep;
                bounded.truncate(keep);
                stopped_ = true;
            }
        }
        Escape(bounded, out, false);
    }

    const std::vector<Node>& nodes_;
    const int levels_;
    const WriterMode mode_;
    const qsizetype maxChars_;
    bool stopped_ = false;
    TextBounds bounds_;
};

}  // namespace

double EstimateOf(const std::vector<Node>& nodes, int levels) {
    Writer measure(nodes, levels, WriterMode::Measure);
    measure.Body();
    return measure.cost;
}

// A negative firstPartChars writes the whole page; zero or more limits the body, not the style
// sheet or the note.
Page WritePage(const std::vector<Node>& nodes, int levels, const QString& styleSheet, qsizetype firstPartChars) {
    Writer writer(nodes, levels, firstPartChars >= 0 ? WriterMode::WriteFirstPart : WriterMode::Write, firstPartChars);
    writer.Body();
    Page result;
    QString css = styleSheet;
    // A "</style" in the sheet would end the style element early; the backslash breaks it up, and
    // CSS reads an escaped slash in a string as a plain one.
    css.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    result.html = QStringLiteral("<html><head>");
    if (!css.trimmed().isEmpty())
        result.html += QStringLiteral("<style type=\"text/css\">") + css + QStringLiteral("</style>");
    result.html += QStringLiteral("</head><body>");
    result.firstPartOnly = writer.Stopped();
    if (result.firstPartOnly) {
        result.html += QStringLiteral("<p><i>");
        Escape(PartNote(), result.html, false);
        result.html += QStringLiteral("</i></p>");
    }
    result.html += writer.out + QStringLiteral("</body></html>");
    result.bodyChars = writer.out.size();
    result.breaksAdded = writer.BreaksAdded();
    // A text cut short is counted whole, since Text adds its cost before cutting.
    result.costUs = writer.cost;
    result.tableLevels = levels;
    result.linearisedTables = writer.linearised;
    return result;
}

}  // namespace PreviewPage
