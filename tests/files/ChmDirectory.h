#pragma once
// The directory of a compiled help file (.chm), read far enough to list the names of the
// files it holds: what the help file's tests need to see that the delivered file is a
// real compiled help file holding every page, without a help viewer.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace help_file_tests {

struct ChmDirectory {
    quint32 version = 0;
    quint32 headerLength = 0;
    QStringList names;
    QString error;  // empty when the directory was read whole
};

// Little-endian numbers of the file's headers, at a byte offset (inside the bytes).
quint32 U32(const QByteArray& b, qint64 at);
quint64 U64(const QByteArray& b, qint64 at);

// Reads the directory of the file's bytes; a damaged file gives an error, never a crash.
ChmDirectory ReadChmDirectory(const QByteArray& file);

}  // namespace help_file_tests
