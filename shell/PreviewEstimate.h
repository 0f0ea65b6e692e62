#pragma once
// What a page costs to lay out, as estimated on the tree kept from it: a cheap first look
// that only says at which level of tables a reader starts to try a page (PreviewReading),
// and bounds plain text before its trial. What decides is the layout itself (PreviewTrial).
namespace PreviewPage {

// The estimate: measured in a real window on a first showing (read on its thread, and laid
// out twice when the scroll bar appears), each piece of a page costs, times 2 to the power of
// the tables around it: a character of text 0.5 us (up to five times as much in scripts that
// shape slowly), a change of script or of writing direction within a text, and each control
// of the direction, 12 us (each such run is shaped on its own), an element or a line of a pre
// 10 us, a table cell 25 us more, a place of a table's grid 2.5 us (a cell that spans many
// columns fills them all); and each element 20 us to be read, at any depth. On pages of
// cells, text, elements, scripts and newsletters 1 to 8 tables deep it came within 0.6 to 1.3
// times the time taken; shapes it does not count cost more.
constexpr double kCharCostUs = 0.5;
constexpr double kRunCostUs = 12;
constexpr double kElementCostUs = 10;
constexpr double kCellCostUs = 25;
constexpr double kGridCostUs = 2.5;
constexpr double kReadCostUs = 20;
// A flat table of 1,400 cells in an item is estimated at about 270 ms: pages estimated
// beyond this are not tried with all their levels of tables, nor is plain text beyond it.
constexpr double kLayoutBudgetUs = 300000;

}  // namespace PreviewPage
