#pragma once
// The program folder: the folder that holds the executable. Every file of the program
// (feeds.fdb, AppCfg.cfg, Data/, Localization.txt, templates, log) lives in it.
#include <QString>

namespace platform {

// The program folder without a trailing separator. Defaults to the folder of the
// running executable.
QString ProgramFolder();

// Points the program at another folder (tests use a temporary one). An empty text
// restores the default.
void SetProgramFolder(const QString& folder);

}  // namespace platform
