#include "shell/Form8.h"

#include <QWidget>

#include "core/mRegistry.h"
#include "core/mUtil.h"
#include "core/modQuindle.h"
#include "core/platform/Events.h"
#include "core/platform/ShellOpen.h"

Form8& Form8::Default() {
    static Form8* const instance = new Form8;
    return *instance;
}

Form8::Form8() : platform::Form(QStringLiteral("Form8")) {}

QString Form8::HelpFilePath() { return mUtil::ProgramFile(QStringLiteral("Help.chm")); }

void Form8::OpenHelp() {
    Form8& launcher = Default();
    launcher.Load();
    launcher.Show();
    platform::DoEvents();
    launcher.Unload();
}

QWidget* Form8::CreateWindow() {
    auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // The launcher only opens the file; it never appears on screen.
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->setWindowTitle(QStringLiteral("Help"));
    w->resize(0, 0);
    return w;
}

void Form8::OnLoad() {
    Hide();
    const QString help = HelpFilePath();
    if (!mUtil::FileExists(help)) return;
    // Whether a viewer opened is not known here; nothing is reported either way.
    platform::ShellOpen(help);
    mRegistry::SaveRegSetting(modQuindle::VersionInfo().productName, mRegistry::kSettingsSection, mRegistry::kShowHelp,
                              QStringLiteral("0"));
}
