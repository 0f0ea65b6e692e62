/*
 * Keeps named string and number values in a folder tree, in the manner of a registry: a key is a
 * folder, and its values are lines of one text file inside it. Each public call turns the key path
 * into a folder and checks that it exists, then works on the disk afresh, since no values are held
 * between calls. A change to a value reads the whole list, alters one entry and writes the list
 * back. The root folder and the write-denied switch are the state that calls share. Results are
 * status codes.
 */
#include "core/platform/MachineStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include "core/platform/AtomicFile.h"

namespace platform::MachineStore {
namespace {

constexpr auto kValuesFile = "values.reg";

QString& RootOverride() {
    static QString root;
    return root;
}

// While true, creating, deleting and setting report kAccessDenied before the disk is changed;
// reads go on as usual.
bool& WriteDenied() {
    static bool denied = false;
    return denied;
}

struct Entry {
    QString name;
    Value value;
};

// A key path becomes nested folders of lower-case names; names that could leave the
// store are refused.
bool FolderOf(const QString& keyPath, QString& folder) {
    QStringList parts;
    for (const QString& part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        const QString p = part.toLower();
        // A slash inside a part would add a folder level that the key path does not show, and ".."
        // would climb out of the root.
        if (p == QLatin1String(".") || p == QLatin1String("..") || p.contains(QLatin1Char('/')) ||
            p.contains(QChar(0))) {
            return false;
        }
        parts << p;
    }
    folder = RootFolder();
    if (!parts.isEmpty()) folder += QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return true;
}

// Tabs separate fields and newlines separate entries, so neither may stand raw in a name or text.
// The backslash is doubled so that Unescape can tell a stored backslash followed by t from a tab.
QString Escape(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t')) out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}

// Goes left to right and consumes two characters per escape, so a doubled backslash before t
// yields a backslash and a t. A lone backslash at the end is kept.
QString Unescape(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s.at(++i);
            out += n == QLatin1Char('t')   ? QChar('\t')
                   : n == QLatin1Char('n') ? QChar('\n')
                   : n == QLatin1Char('r') ? QChar('\r')
                                           : n;
        } else {
            out += s.at(i);
        }
    }
    return out;
}

QList<Entry> ReadEntries(const QString& folder) {
    QList<Entry> entries;
    QFile file(folder + QLatin1Char('/') + QLatin1String(kValuesFile));
    // A key without a values file reads as one with no values.
    if (!file.open(QIODevice::ReadOnly)) return entries;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // An empty text still leaves three fields, as this split keeps empty parts.
        if (f.size() != 3) continue;  // a damaged line is skipped, the rest stays readable
        Entry e;
        e.name = Unescape(f[0]);
        const int type = f[1].toInt();
        if (type == kDword) {
            e.value.type = kDword;
            e.value.number = f[2].toUInt();
        } else {
            e.value.type = kString;
            e.value.text = Unescape(f[2]);
        }
        entries.append(e);
    }
    return entries;
}

long WriteEntries(const QString& folder, const QList<Entry>& entries) {
    if (WriteDenied()) return kAccessDenied;
    QString text;
    for (const Entry& e : entries) {
        text += Escape(e.name) + QLatin1Char('\t') + QString::number(e.value.type) + QLatin1Char('\t') +
                (e.value.type == kDword ? QString::number(e.value.number) : Escape(e.value.text)) + QLatin1Char('\n');
    }
    return WriteFileAtomically(folder + QLatin1Char('/') + QLatin1String(kValuesFile), text.toUtf8()) ? kSuccess
                                                                                                      : kAccessDenied;
}

// The key must already exist. Names match without regard to case, and a match keeps its stored
// spelling and place: setting PATH over Path changes only the value.
long SetValue(const QString& keyPath, const QString& name, const Value& value) {
    QString folder;
    if (!FolderOf(keyPath, folder)) return kNotFound;
    if (!QFileInfo(folder).isDir()) return kNotFound;
    QList<Entry> entries = ReadEntries(folder);
    bool found = false;
    for (Entry& e : entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            e.value = value;
            found = true;
            break;
        }
    }
    if (!found) entries.append(Entry{name, value});
    return WriteEntries(folder, entries);
}

}  // namespace

QString RootFolder() {
    // Looked up on every call, so a new override counts from the next one; an empty override falls
    // through to the environment, then to the default.
    if (!RootOverride().isEmpty()) return RootOverride();
    const QString env = qEnvironmentVariable("TOLVANE_MACHINE_STORE");
    return env.isEmpty() ? QStringLiteral("/etc/xdg/Tolvane") : env;
}

void SetRootFolder(const QString& folder) { RootOverride() = folder; }

void SetWriteDenied(bool denied) { WriteDenied() = denied; }

long OpenKey(const QString& keyPath) {
    QString folder;
    if (!FolderOf(keyPath, folder)) return kNotFound;
    return QFileInfo(folder).isDir() ? kSuccess : kNotFound;
}

long CreateKey(const QString& keyPath) {
    QString folder;
    if (!FolderOf(keyPath, folder)) return kNotFound;
    // An existing key counts as created, except while writes are denied.
    if (QFileInfo(folder).isDir()) return WriteDenied() ? kAccessDenied : kSuccess;
    if (WriteDenied()) return kAccessDenied;
    return QDir().mkpath(folder) ? kSuccess : kAccessDenied;
}

long DeleteKey(const QString& keyPath) {
    QString folder;
    // A missing key is reported as such even while writes are denied.
    if (!FolderOf(keyPath, folder) || !QFileInfo(folder).isDir()) return kNotFound;
    if (WriteDenied()) return kAccessDenied;
    // Subkeys are folders within this one, so they go with their values too.
    return QDir(folder).removeRecursively() ? kSuccess : kAccessDenied;
}

long QueryValue(const QString& keyPath, const QString& name, Value& value) {
    QString folder;
    if (!FolderOf(keyPath, folder) || !QFileInfo(folder).isDir()) return kNotFound;
    for (const Entry& e : ReadEntries(folder)) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            value = e.value;
            return kSuccess;
        }
    }
    return kNotFound;
}

long SetString(const QString& keyPath, const QString& name, const QString& text) {
    return SetValue(keyPath, name, Value{kString, text, 0});
}

long SetDword(const QString& keyPath, const QString& name, quint32 number) {
    return SetValue(keyPath, name, Value{kDword, {}, number});
}

}  // namespace platform::MachineStore
