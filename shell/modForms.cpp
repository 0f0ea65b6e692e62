#include "shell/modForms.h"

#include "core/modLanguages.h"
#include "shell/frmAppSettings.h"
#include "shell/frmConfirmClose.h"
#include "shell/frmLanguage.h"
#include "shell/frmMain.h"
#include "shell/frmNotification.h"
#include "shell/frmOptionBar.h"
#include "shell/frmScheduler.h"

namespace modForms {

void RegisterWindows() {
    modLanguages::RegisterForm(QStringLiteral("frmAppSettings"),
                               []() -> platform::Form& { return frmAppSettings::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmConfirmClose"),
                               []() -> platform::Form& { return frmConfirmClose::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmScheduler"), []() -> platform::Form& { return frmScheduler::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmLanguage"), []() -> platform::Form& { return frmLanguage::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmNotification"),
                               []() -> platform::Form& { return frmNotification::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmOptionBar"), []() -> platform::Form& { return frmOptionBar::Default(); });
    // The running program's main window is loaded already; without it, a copy that runs
    // no start-up step lends its design texts.
    modLanguages::RegisterForm(QStringLiteral("frmMain"), []() -> platform::Form& {
        frmMain& main = frmMain::Default();
        return main.IsLoaded() ? static_cast<platform::Form&>(main) : frmMain::DesignCopy();
    });
}

}  // namespace modForms
