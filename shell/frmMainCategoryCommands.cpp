// The main window's commands on the subscriptions: categories and feeds of the Feeds
// Database, and the tree's refresh.
#include "shell/frmMain.h"

void frmMain::mnuCatNew_Click() {}
void frmMain::mnuCatEdit_Click() {}
void frmMain::mnuCatDel_Click() {}
void frmMain::mnuCatRefresh_Click() {}
void frmMain::mnuFeedsAdd_Click() {}
void frmMain::mnuFeedsEdit_Click() {}
void frmMain::mnuFeedsDel_Click() {}
