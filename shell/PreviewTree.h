#pragma once
// The tree the preview keeps of a page: the page read once as a browser reads it (the HTML5
// parsing algorithm, Gumbo), and of it only the elements, attributes and style properties
// the preview can show, each value checked, nesting bounded, slow text and pictures within
// their bounds. Nothing here touches a widget: it runs on any thread.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>
#include <vector>

namespace PreviewPage {

using Attributes = QList<std::pair<QString, QString>>;

struct Node {
    bool text = false;
    QString name;  // an element's name as written out
    Attributes attributes;
    QString content;  // a text's characters
    int parent = -1;
    std::vector<int> children;
    // Tables: the levels of tables a table is in, itself counted; a table too wide for
    // the grid the browser keeps is always shown as blocks.
    int tableLevel = 0;
    bool blocksOnly = false;
    qint64 gridPlaces = 0;
    // An element whose lines never wrap (a pre, or one styled so).
    bool pre = false;
};

bool NameIn(const QString& name, std::initializer_list<const char*> names);
bool IsTablePart(const QString& name);
bool IsBlock(const QString& name);
bool IsVoid(const QString& name);

// The tree kept of a page: its body first, each node's children after it.
struct KeptTree {
    std::vector<Node> nodes;
    QStringList images;         // the addresses of the pictures, as the page names them
    QSet<QString> sizedImages;  // those whose width and height the page gives
};
KeptTree KeepPage(const QString& page);

}  // namespace PreviewPage
