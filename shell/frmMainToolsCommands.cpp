// The main window's Tools commands: the settings dialogs and sending an item by e-mail.
#include "shell/frmEmailSettings.h"
#include "shell/frmMain.h"
#include "shell/mFeedWindows.h"

void frmMain::mnuToolsEmailSettings_Click() {
    frmEmailSettings& dialog = frmEmailSettings::Default();
    // Asked again (from the tray) while it is open: bring it forward.
    if (dialog.IsVisible()) {
        dialog.Window()->raise();
        dialog.Window()->activateWindow();
        return;
    }
    // Every showing starts from the stored values (a hidden, still loaded copy is let go).
    if (dialog.IsLoaded()) dialog.Unload();
    dialog.ShowModal(IsLoaded() ? Window() : nullptr);
}
void frmMain::mnuToolsSchedule_Click() {}
void frmMain::mnuToolsAppSettings_Click() {}
void frmMain::mnuFeedItemEmail_Click() { mFeedWindows::RelayItemCommand(QStringLiteral("email")); }
