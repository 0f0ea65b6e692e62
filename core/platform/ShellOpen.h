#pragma once
// Opens an address or a file with the program the desktop associates with it. Only
// http, https and mailto addresses and existing local files are opened, and never
// through a shell. Tests replace the opener.
#include <QString>
#include <functional>

namespace platform {

using ShellOpener = std::function<bool(const QString& target)>;

// Returns false when the target is refused or nothing could open it.
bool ShellOpen(const QString& target);

ShellOpener SetShellOpener(ShellOpener opener);

}  // namespace platform
