/*
 * The constructor parses and measures a page; estimates and writings then work from the stored
 * nodes, so trying another number of table levels needs no second parse.
 */
#include "shell/PreviewPage.h"

#include <algorithm>

#include "shell/PreviewTables.h"
#include "shell/PreviewTree.h"
#include "shell/PreviewWriter.h"

namespace PreviewPage {

QString PartNote() {
    return QStringLiteral("Only the first part of this Item is shown here: it is too large to preview in full. "
                          "Export it to TXT or HTML, or View Online, to read the whole Item.");
}

struct Tree::Impl {
    KeptTree kept;
    int deepest = 0;
};

Tree::Tree(const QString& page) : d_(std::make_unique<Impl>()) {
    d_->kept = KeepPage(page);
    MeasureTables(d_->kept.nodes);
    for (const Node& n : d_->kept.nodes) d_->deepest = std::max(d_->deepest, n.tableLevel);
    // Caps only the reported depth, not the nodes' own levels: 11 becomes 8.
    d_->deepest = std::min(d_->deepest, kMaxTableNesting);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Tree::~Tree() = default;

int Tree::DeepestTable() const { return d_->deepest; }

double Tree::Estimate(int levels) const { return EstimateOf(d_->kept.nodes, levels); }

Page Tree::Write(int levels, const QString& styleSheet, qsizetype firstPartChars) const {
    Page page = WritePage(d_->kept.nodes, levels, styleSheet, firstPartChars);
    // Both picture lists cover the whole tree even when firstPartChars cuts the body, so they can
    // name pictures absent from html.
    page.images = d_->kept.images;
    page.sizedImages = d_->kept.sizedImages;
    return page;
}

}  // namespace PreviewPage
