// The main window's Tools commands: the settings dialogs and sending an item by e-mail.
#include "shell/frmMain.h"

void frmMain::mnuToolsEmailSettings_Click() {}
void frmMain::mnuToolsSchedule_Click() {}
void frmMain::mnuToolsAppSettings_Click() {}
void frmMain::mnuFeedItemEmail_Click() {}
