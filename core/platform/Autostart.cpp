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

// A program path with "%" cannot be the first word of Exec: launchers look that word up
// as a program before they turn "%%" back into "%". A shell named by its fixed path then
// runs it, taking the path (with "%%" already undone) as its $0.
const QString kPercentWrapper = QStringLiteral("/bin/sh -c \"exec \\\"\\$0\\\" \\\"\\$@\\\"\"");

QString WithoutLineBreaks(QString text) {
    text.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    return text;
}

// A value of the desktop-entry format's string type: a backslash, a line break or a tab
// is written as its escape, so the value stays on its line and holds no control character.
QString DesktopString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t')) out += QLatin1String("\\t");
        else out += c;
    }
    return out;
}

// A quoted Exec argument: inside the quotes " ` $ \ take a backslash, and "%" is
// written "%%" (a lone one starts a field code).
QString QuotedArgument(const QString& word) {
    QString out = QStringLiteral("\"");
    for (QChar c : word) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            out += QLatin1Char('%');
        }
        out += c;
    }
    return out + QLatin1Char('"');
}

// The command line is a double quote, the program path, a double quote and optionally a
// blank and the arguments. A folder may hold double quotes, so the path runs to the
// last one (the arguments hold none).
bool SplitCommandLine(const QString& commandLine, QString& program, QString& arguments) {
    const qsizetype close = commandLine.lastIndexOf(QLatin1Char('"'));
    if (!commandLine.startsWith(QLatin1Char('"')) || close < 1) return false;
    program = commandLine.mid(1, close - 1);
    arguments = commandLine.mid(close + 1);
    if (arguments.startsWith(QLatin1Char(' '))) arguments.remove(0, 1);
    return true;
}

// The Exec value: the quoted program path (behind the shell when it holds "%"), then the
// arguments; then as a desktop-entry string. A line break or tab of the path stays inside
// the quotes, where it is part of the word, and is written as its string escape.
QString ExecValue(const QString& program, const QString& arguments) {
    QString exec = QuotedArgument(program);
    if (program.contains(QLatin1Char('%'))) exec = kPercentWrapper + QLatin1Char(' ') + exec;
    if (!arguments.isEmpty()) {
        exec += QLatin1Char(' ') + WithoutLineBreaks(arguments).replace(QLatin1String("%"), QLatin1String("%%"));
    }
    return DesktopString(exec);
}

// The command line of an Exec value as ExecValue wrote it.
QString CommandLineOf(const QString& value) {
    QString exec;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            ++i;
            const QChar n = value.at(i);
            if (n == QLatin1Char('s')) exec += QLatin1Char(' ');
            else if (n == QLatin1Char('n')) exec += QLatin1Char('\n');
            else if (n == QLatin1Char('t')) exec += QLatin1Char('\t');
            else if (n == QLatin1Char('r')) exec += QLatin1Char('\r');
            else exec += n;
        } else {
            exec += value.at(i);
        }
    }
    if (exec.startsWith(kPercentWrapper + QLatin1Char(' '))) exec.remove(0, kPercentWrapper.size() + 1);
    if (!exec.startsWith(QLatin1Char('"'))) return exec;
    QString program;
    qsizetype i = 1;
    for (; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
        if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
        program += exec.at(i);
    }
    QString arguments = exec.mid(i + 1);
    program.replace(QLatin1String("%%"), QLatin1String("%"));
    arguments.replace(QLatin1String("%%"), QLatin1String("%"));
    return QLatin1Char('"') + program + QLatin1Char('"') + arguments;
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
    QString program;
    QString arguments;
    if (path.isEmpty() || !SplitCommandLine(commandLine, program, arguments) || !QDir().mkpath(AutostartFolder())) {
        return false;
    }
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + DesktopString(name) +
                         QStringLiteral("\nExec=") + ExecValue(program, arguments) +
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
        if (line.startsWith(QLatin1String("Exec="))) return CommandLineOf(line.mid(5));
    }
    return {};
}

}  // namespace platform
