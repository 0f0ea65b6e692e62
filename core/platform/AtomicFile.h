#pragma once
// Whole-file replacement: the new content goes to a temporary file in the same folder,
// which then replaces the old file in one rename, so a crash or a full disk never
// leaves half a file.
#include <QByteArray>
#include <QString>

namespace platform {

// Writes the bytes; on failure the old file stays as it was, the reason is stored in
// *error when given, and errno holds the failure's number. A link is followed: its target
// gets the new content.
//
// The new content goes to an unnamed file where the file system has them (a killed save
// then leaves nothing), else to ".<name>.tolvane-tmp-" and six random letters or digits
// (".feeds.fdb.tolvane-tmp-pW3uag"; a very long name is cut to make room). Before
// writing, removes the regular files of exactly that form for this file, last changed
// before this save began: what earlier saves left when they were killed half-way. Nothing
// else is touched ("feeds.fdb.backup" stays).
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace platform
