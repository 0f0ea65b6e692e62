#pragma once
// The per-user start-up entry: an XDG autostart file
// (<config>/autostart/<name>.desktop) whose Exec line is the given command line.
#include <QString>

namespace platform {

// The folder of the entries: $XDG_CONFIG_HOME/autostart (or ~/.config/autostart),
// unless overridden.
QString AutostartFolder();
void SetAutostartFolder(const QString& folder);

// The file of the entry of that name. Names that could leave the folder are refused
// (empty result).
QString AutostartEntryPath(const QString& name);

// Writes the entry; the command line is a quoted program path optionally followed by
// arguments, as the start-with-login value holds it. The path may hold any character
// (it runs to the last double quote); the arguments hold no double quote. False when
// the command line has no quoted path or the file cannot be written.
bool WriteAutostartEntry(const QString& name, const QString& commandLine);
bool DeleteAutostartEntry(const QString& name);

// The command line of an entry, as it was written; empty when there is none.
QString ReadAutostartEntry(const QString& name);

}  // namespace platform
