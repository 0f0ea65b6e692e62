/*
 * Gives the language module a name and an accessor for each window listed here, so that it can
 * reach their forms without including their headers. main calls this once, after QApplication
 * exists and before the splash loads. Feed windows are not in the list: they are created one by
 * one and have no single default instance.
 */
#include "shell/modForms.h"

#include "core/modLanguages.h"
#include "shell/frmAddFeed.h"
#include "shell/frmAppSettings.h"
#include "shell/frmCategory.h"
#include "shell/frmConfirmClose.h"
#include "shell/frmEmailSettings.h"
#include "shell/frmLanguage.h"
#include "shell/frmMain.h"
#include "shell/frmNotification.h"
#include "shell/frmOptionBar.h"
#include "shell/frmScheduler.h"
#include "shell/frmSendEmail.h"

namespace modForms {

// Registering builds no window by itself, since Default() sits inside a lambda and runs when that
// lambda is called. The return type is spelled out because a deduced one would drop the reference
// and return the form by value.
void RegisterWindows() {
    modLanguages::RegisterForm(QStringLiteral("frmAddFeed"), []() -> platform::Form& { return frmAddFeed::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmAppSettings"),
                               []() -> platform::Form& { return frmAppSettings::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmCategory"),
                               []() -> platform::Form& { return frmCategory::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmConfirmClose"),
                               []() -> platform::Form& { return frmConfirmClose::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmEmailSettings"),
                               []() -> platform::Form& { return frmEmailSettings::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmScheduler"),
                               []() -> platform::Form& { return frmScheduler::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmLanguage"),
                               []() -> platform::Form& { return frmLanguage::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmNotification"),
                               []() -> platform::Form& { return frmNotification::Default(); });
    modLanguages::RegisterForm(QStringLiteral("frmOptionBar"),
                               []() -> platform::Form& { return frmOptionBar::Default(); });
    // The same instance that mItemEmail fills and shows.
    modLanguages::RegisterForm(QStringLiteral("frmSendEmail"),
                               []() -> platform::Form& { return frmSendEmail::Default(); });
    // The running program's main window is loaded already; without it, a copy that runs
    // no start-up step lends its design texts.
    modLanguages::RegisterForm(QStringLiteral("frmMain"), []() -> platform::Form& {
        // The loaded state is tested at every call, not at registration: a call before the main
        // window loads gets the design copy, a later one the window itself.
        frmMain& main = frmMain::Default();
        return main.IsLoaded() ? static_cast<platform::Form&>(main) : frmMain::DesignCopy();
    });
}

}  // namespace modForms
