#include "shell/modForms.h"

#include "core/modLanguages.h"
#include "shell/frmLanguage.h"

namespace modForms {

void RegisterWindows() {
    modLanguages::RegisterForm(QStringLiteral("frmLanguage"), []() -> platform::Form& { return frmLanguage::Default(); });
}

}  // namespace modForms
