// The main window's Tools commands: the settings dialogs and sending an item by e-mail.
#include "shell/frmAppSettings.h"
#include "shell/frmEmailSettings.h"
#include "shell/frmMain.h"
#include "shell/frmScheduler.h"
#include "shell/mFeedWindows.h"

namespace {
// A dialog that is open already (opened from the tray while it was up, say) comes
// forward instead of opening a second time over itself. Every other showing starts from
// the stored values: a hidden, still loaded copy is let go first.
void ShowSettingsDialog(platform::Form& dialog, QWidget* owner) {
    if (dialog.IsVisible()) {
        dialog.Window()->raise();
        dialog.Window()->activateWindow();
        return;
    }
    if (dialog.IsLoaded()) dialog.Unload();
    dialog.ShowModal(owner);
}
}  // namespace

void frmMain::mnuToolsEmailSettings_Click() {
    ShowSettingsDialog(frmEmailSettings::Default(), IsLoaded() ? Window() : nullptr);
}

void frmMain::mnuToolsSchedule_Click() {
    if (IsLoaded()) ShowSettingsDialog(frmScheduler::Default(), Window());
}

void frmMain::mnuToolsAppSettings_Click() {
    if (IsLoaded()) ShowSettingsDialog(frmAppSettings::Default(), Window());
}

void frmMain::mnuFeedItemEmail_Click() { mFeedWindows::RelayItemCommand(QStringLiteral("email")); }
