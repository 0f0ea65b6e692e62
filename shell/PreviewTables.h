#pragma once
// The tables of a kept tree: the levels of tables each is in, and the grid the browser makes
// of each (a cell spans its columns and rows within its group of rows; a table of more
// columns than the browser keeps is shown as blocks). Row and column spans are clamped to
// the grid.
#include <vector>

#include "shell/PreviewTree.h"

namespace PreviewPage {

void MeasureTables(std::vector<Node>& nodes);

}  // namespace PreviewPage
