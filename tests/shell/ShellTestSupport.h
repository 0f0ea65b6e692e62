#pragma once
// What the tests of the program's windows share: the process-wide state the main window
// reads at its load, reset as a run that is not the first finds it, the control library
// laid beside the program, and one way to let queued work and released windows go.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSettings>

#include "core/mRegistry.h"
#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "shell/PreviewBrowser.h"
#include "shell/frmMain.h"
#include "tests/support/TestSupport.h"

namespace shell_tests {

// Per-user settings emptied, then English and no first-run help; branding and the
// language object made; no scheduled feeds; no start switch.
inline void ResetProgramState() {
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    mRegistry::SaveUserSetting(mRegistry::kLanguage, QStringLiteral("English"));
    mRegistry::SaveUserSetting(mRegistry::kShowHelp, QStringLiteral("0"));
    modQuindle::InitBranding();
    modLanguages::CreateLang();
    mSettings::SchedulerEnabled = 0;
    mSettings::ScheduleInterval = -1;
    mSettings::ScheduleList.Clear();
    frmMain::SetCommandLine(QString());
    // A preview shows a page as read, not as plain text because a loaded machine read it
    // slowly.
    PreviewBrowser::SetPrepareDeadlineMs(120000);
}

// The scheduler clock's library and its manifest, as the build lays them beside the
// program.
inline void PlaceControlLibrary(const testing_support::TempProgramFolder& folder) {
    QFile::link(QStringLiteral(TOLVANE_BIN_DIR "/libTicklet.so"), folder.File(QStringLiteral("program/libTicklet.so")));
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Ticklet.manifest"),
                folder.File(QStringLiteral("program/Ticklet.manifest")));
}

// Runs what was queued and deletes what was released, this many times over.
inline void Settle(int rounds = 1) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace shell_tests
