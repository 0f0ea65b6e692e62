// The main window's Tools commands: the settings dialogs and sending an item by e-mail.
#include "shell/frmAppSettings.h"
#include "shell/frmMain.h"
#include "shell/frmScheduler.h"

namespace {
// A dialog that is open already (opened from the tray while it was up, say) comes
// forward instead of opening a second time over itself.
void ShowSettingsDialog(platform::Form& dialog, QWidget* owner) {
    if (dialog.IsVisible()) {
        dialog.Window()->raise();
        dialog.Window()->activateWindow();
        return;
    }
    dialog.ShowModal(owner);
}
}  // namespace

void frmMain::mnuToolsEmailSettings_Click() {}
void frmMain::mnuToolsSchedule_Click() {
    if (IsLoaded()) ShowSettingsDialog(frmScheduler::Default(), Window());
}
void frmMain::mnuToolsAppSettings_Click() {
    if (IsLoaded()) ShowSettingsDialog(frmAppSettings::Default(), Window());
}
void frmMain::mnuFeedItemEmail_Click() {}
