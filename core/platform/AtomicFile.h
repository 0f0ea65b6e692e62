#pragma once
// Whole-file replacement: the new content goes to a temporary file in the same folder,
// which then replaces the old file in one rename, so a crash or a full disk never
// leaves half a file.
#include <QByteArray>
#include <QString>

namespace platform {

// Writes the bytes; on failure the old file stays as it was and the reason is stored
// in *error when given.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace platform
