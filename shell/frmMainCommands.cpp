// The main window's own commands: File, the option bar, languages, help, About and the
// product's web site. The commands of the other areas stand in their own files.
#include <QAction>
#include <QDockWidget>

#include "core/modQuindle.h"
#include "shell/Form8.h"
#include "shell/frmAbout.h"
#include "shell/frmLanguage.h"
#include "shell/frmMain.h"
#include "shell/frmWebsite.h"

void frmMain::mnuFileItem_Click(int index) {
    if (index == 0) Unload(platform::UnloadMode::FormCode);
}

void frmMain::mnuToolsOptionBar_Click() {
    // The item's own click flips its mark first; a call from code does the same.
    if (QAction* bar = MenuItem(QStringLiteral("mnuToolsOptionBar"))) bar->trigger();
}

void frmMain::cmdToggle_Click() { mnuToolsOptionBar_Click(); }

void frmMain::OptionBarToggled(bool checked) {
    if (!ucFormDock_) return;
    if (checked) {
        ucFormDock_->show();
        ucFormDock_->raise();
    } else {
        ucFormDock_->hide();
    }
}

void frmMain::ucFormDock_PanelClosed() {
    if (QAction* bar = MenuItem(QStringLiteral("mnuToolsOptionBar"))) bar->setChecked(false);
}

void frmMain::mnuLanguageItem_Click(int index) {
    Q_UNUSED(index);
    frmLanguage::Default().Show();
}

void frmMain::mnuHelpFile_Click() { Form8::OpenHelp(); }

void frmMain::mnuAboutItem_Click(int index) {
    Q_UNUSED(index);
    frmAbout::Default().Show();
}

void frmMain::mnuHelpWebsite_Click() { cmdWebsite_Click(); }

void frmMain::cmdWebsite_Click() {
    modQuindle::WebsiteMode = QStringLiteral("Website");
    frmWebsite::Default().Load();
}
