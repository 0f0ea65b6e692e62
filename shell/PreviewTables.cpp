/*
 * Works out the grid a browser would make of each table in the kept tree and stores the results on
 * the table's node. It counts the tables around it, sorts its rows into groups, then places the
 * cells row by row, tracking the columns still held by row spans from above. Spans are clamped and
 * written back to the cells on the way, so the tree must be complete first.
 */
#include "shell/PreviewTables.h"

#include <algorithm>
#include <utility>

#include "shell/PreviewPage.h"

namespace PreviewPage {

void MeasureTables(std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& table = nodes[i];
        if (table.text || table.name != QLatin1String("table")) continue;
        int level = 1;
        for (int p = table.parent; p >= 0; p = nodes[p].parent) {
            if (nodes[p].name == QLatin1String("table")) ++level;
        }
        table.tableLevel = level;
        // The rows, by group: a row span ends with its group.
        std::vector<std::vector<int>> groups;
        std::vector<int> loose;
        for (const int c : table.children) {
            const Node& child = nodes[c];
            if (child.name == QLatin1String("tr")) {
                loose.push_back(c);
            } else if (NameIn(child.name, {"thead", "tbody", "tfoot"})) {
                // Rows that stand outside a group form one of their own, which ends here; the
                // exchange empties the list for rows that follow.
                if (!loose.empty()) groups.push_back(std::exchange(loose, {}));
                std::vector<int> rows;
                for (const int r : child.children) {
                    if (nodes[r].name == QLatin1String("tr")) rows.push_back(r);
                }
                groups.push_back(rows);
            }
        }
        if (!loose.empty()) groups.push_back(loose);
        qint64 rows = 0;
        int columns = 0;
        for (const std::vector<int>& group : groups) {
            std::vector<int> spanning;  // per column: rows it is still taken for
            for (std::size_t r = 0; r < group.size(); ++r) {
                int column = 0;
                for (const int cell : nodes[group[r]].children) {
                    Node& c = nodes[cell];
                    if (!NameIn(c.name, {"td", "th"})) continue;
                    while (column < static_cast<int>(spanning.size()) && spanning[column] > 0) ++column;
                    int colspan = 1, rowspan = 1;
                    for (auto& [name, value] : c.attributes) {
                        if (name == QLatin1String("colspan")) colspan = value.toInt();
                        if (name == QLatin1String("rowspan")) rowspan = value.toInt();
                    }
                    const int rowsLeft = static_cast<int>(group.size() - r);
                    // Zero or less takes the rest of the group, more is cut to it: 5 on the second
                    // of three rows gives min(5, 3 - 1) = 2.
                    rowspan = rowspan <= 0 ? rowsLeft : std::min(rowspan, rowsLeft);
                    // A cell gets at least one column even past kMaxColumns, so a row of too many
                    // cells still raises the count above the limit and sets blocksOnly.
                    colspan = std::clamp(colspan, 1, std::max(1, kMaxColumns - column));
                    for (auto& [name, value] : c.attributes) {
                        if (name == QLatin1String("colspan")) value = QString::number(colspan);
                        if (name == QLatin1String("rowspan")) value = QString::number(rowspan);
                    }
                    if (column + colspan > static_cast<int>(spanning.size())) spanning.resize(column + colspan, 0);
                    for (int k = column; k < column + colspan; ++k) spanning[k] = rowspan;
                    column += colspan;
                    columns = std::max(columns, column);
                }
                // The row is done: a column is free again once its count reaches 0.
                for (int& s : spanning) s = std::max(0, s - 1);
            }
            rows += static_cast<qint64>(group.size());
        }
        table.gridPlaces = rows * columns;
        // The browser makes a column for every cell of the widest row.
        table.blocksOnly = columns > kMaxColumns;
    }
}

}  // namespace PreviewPage
