#pragma once
// The kept tree written out as the plain, well-formed HTML the browser reads, with a number
// of levels of tables kept (the cells of deeper ones as blocks), whole or its first part
// below PartNote(); and what it costs by the estimate, counted on the same walk as writing
// it, so that the two never differ. Nothing here touches a widget: it runs on any thread.
#include <QString>
#include <vector>

#include "shell/PreviewPage.h"
#include "shell/PreviewTree.h"

namespace PreviewPage {

// What the page costs with levels levels of tables kept.
double EstimateOf(const std::vector<Node>& nodes, int levels);
// The page with levels levels of tables kept, below a head of the style sheet given;
// firstPartChars >= 0: only the first part of the body, of about that many characters.
Page WritePage(const std::vector<Node>& nodes, int levels, const QString& styleSheet, qsizetype firstPartChars);

}  // namespace PreviewPage
