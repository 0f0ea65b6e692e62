// The main window's commands on feed windows: checking and opening the selected feed,
// and the item menu relayed to the active feed window.
#include "shell/frmMain.h"

void frmMain::mnuFeedsCheck_Click() {}
void frmMain::mnuFeedsOpen_Click() {}
void frmMain::mnuFeedItemShow_Click() {}
void frmMain::mnuFeedItemOnline_Click() {}
void frmMain::mnuFeedItemDel_Click() {}
void frmMain::mnuFeedItemExport_Click(int index) { Q_UNUSED(index); }
