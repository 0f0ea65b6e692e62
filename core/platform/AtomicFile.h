#pragma once
// Whole-file replacement: the new content goes to a temporary file in the same folder,
// which then replaces the old file in one rename, so a crash or a full disk never
// leaves half a file.
#include <QByteArray>
#include <QString>

namespace platform {

// Writes the bytes; on failure the old file stays as it was and the reason is stored
// in *error when given.
//
// Before writing, removes what earlier saves of the same file left when they were
// killed half-way: regular files beside it named as the file, ".", and six random
// letters ("feeds.fdb.pWsuag"), last changed before this save began. Six letters that
// read like a typed word ("feeds.fdb.backup", "BACKUP", "Backup") are left alone.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace platform
