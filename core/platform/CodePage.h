#pragma once
// The "system code page" of the program: Windows-1252. Used wherever one byte per
// character matters (the item digest, the settings scrambler). Text files are UTF-8.
#include <QByteArray>
#include <QString>

namespace platform {

// One byte per UTF-16 code unit; a character that Windows-1252 lacks becomes '?'.
QByteArray ToAnsi(const QString& text);

// Each byte becomes its Windows-1252 character; the five unassigned bytes map to the
// C1 control of the same value.
QString FromAnsi(const QByteArray& bytes);

// The Windows-1252 code of one character, or -1 when the code page lacks it.
int AnsiCode(QChar c);

}  // namespace platform
