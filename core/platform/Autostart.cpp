#include "core/platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "core/platform/AtomicFile.h"

namespace platform {
namespace {
QString& Override() {
    static QString folder;
    return folder;
}

// Inside a quoted Exec argument the characters " ` $ \ take a backslash; the value as
// a whole then doubles every backslash (desktop-entry string escaping).
QString EscapeExec(const QString& commandLine) {
    QString quoted;
    for (QChar c : commandLine) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) continue;
        quoted += c;
    }
    QString out;
    bool inQuotes = false;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const QChar c = quoted.at(i);
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            out += c;
            continue;
        }
        if (inQuotes && (c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return out;
}

QString UnescapeExec(const QString& value) {
    QString level1;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            ++i;
            const QChar n = value.at(i);
            if (n == QLatin1Char('s')) level1 += QLatin1Char(' ');
            else if (n == QLatin1Char('n')) level1 += QLatin1Char('\n');
            else if (n == QLatin1Char('t')) level1 += QLatin1Char('\t');
            else if (n == QLatin1Char('r')) level1 += QLatin1Char('\r');
            else level1 += n;
        } else {
            level1 += value.at(i);
        }
    }
    QString out;
    bool inQuotes = false;
    for (qsizetype i = 0; i < level1.size(); ++i) {
        const QChar c = level1.at(i);
        if (c == QLatin1Char('"')) inQuotes = !inQuotes;
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < level1.size()) {
            out += level1.at(++i);
            continue;
        }
        out += c;
    }
    return out;
}
}  // namespace

QString AutostartFolder() {
    if (!Override().isEmpty()) return Override();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

void SetAutostartFolder(const QString& folder) { Override() = folder; }

QString AutostartEntryPath(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty() || n.contains(QLatin1Char('/')) || n.contains(QLatin1Char('\\')) || n == QLatin1String(".") ||
        n == QLatin1String("..") || n.contains(QChar(0))) {
        return {};
    }
    return AutostartFolder() + QLatin1Char('/') + n + QStringLiteral(".desktop");
}

bool WriteAutostartEntry(const QString& name, const QString& commandLine) {
    const QString path = AutostartEntryPath(name);
    if (path.isEmpty() || !QDir().mkpath(AutostartFolder())) return false;
    QString display = name;
    display.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + display +
                         QStringLiteral("\nExec=") + EscapeExec(commandLine) +
                         QStringLiteral("\nX-GNOME-Autostart-enabled=true\nTerminal=false\n");
    return WriteFileAtomically(path, text.toUtf8());
}

bool DeleteAutostartEntry(const QString& name) {
    const QString path = AutostartEntryPath(name);
    if (path.isEmpty()) return false;
    return !QFile::exists(path) || QFile::remove(path);
}

QString ReadAutostartEntry(const QString& name) {
    const QString path = AutostartEntryPath(name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Exec="))) return UnescapeExec(line.mid(5));
    }
    return {};
}

}  // namespace platform
