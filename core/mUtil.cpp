/*
 * Gathers the small helpers, most of which hand their work to the platform layer and turn a
 * failure into a message box. The text file functions use errno for the error number: each clears
 * it before the file is touched, and LastErrno puts kErrFileAccess in place of a zero. Writing is
 * split so that WriteTextFileQuietly only records the outcome and TellTextFileWrite shows it
 * later. The cache deleter is the one thing that callers can change and that lasts between calls.
 */
#include "core/mUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "core/platform/AppPath.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Autostart.h"
#include "core/platform/ComboAutoComplete.h"
#include "core/platform/Connection.h"
#include "core/platform/Errors.h"
#include "core/platform/Events.h"
#include "core/platform/Form.h"
#include "core/platform/Guid.h"
#include "core/platform/MsgBox.h"
#include "core/platform/ShellOpen.h"

namespace mUtil {
namespace {

constexpr QChar kSeparator = QLatin1Char('/');

// Error numbers of our own for failures that carry no system error code.
using platform::kErrFileAccess;

UrlCacheDeleter& CacheDeleter() {
    static UrlCacheDeleter deleter;
    return deleter;
}

// Calling an empty std::function throws, so with no deleter installed the entry is passed over.
void DeleteCacheEntry(const QString& entry) {
    if (CacheDeleter()) CacheDeleter()(entry);
}

long LastErrno(long fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

void ShowErrorBox(long number, const QString& description, const QString& title) {
    platform::MsgBox(QString::number(number) + QStringLiteral(" : \r\n\r\n") + description, platform::vbInformation,
                     title);
}

QString AddBackslash(const QString& path) {
    if (path.isEmpty() || path.endsWith(kSeparator)) return path;
    return path + kSeparator;
}

QString ProgramFile(const QString& name) { return AddBackslash(platform::ProgramFolder()) + name; }

bool FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    // Links are followed: a link to a file counts as a file, one whose target is gone does not.
    return QFileInfo(path).isFile();
}

bool FolderExists(const QString& path) {
    if (path.isEmpty()) return false;
    return QFileInfo::exists(path);
}

bool IsEmpty(const QString& text) {
    for (QChar c : text) {
        if (c != QLatin1Char(' ')) return false;
    }
    return true;
}

QString ReadTextFile(const QString& path) {
    QFile file(path);
    // A successful call leaves errno as it was, so a stale number from earlier work would
    // otherwise end up in the box.
    errno = 0;
    // Opened for reading and writing, as the program always did: a missing file is
    // created empty.
    if (!file.open(QIODevice::ReadWrite)) {
        // A file the user may read but not write fails the first open and is still readable this
        // way.
        if (!file.open(QIODevice::ReadOnly)) {
            ShowErrorBox(LastErrno(kErrFileAccess), file.errorString());
            return {};
        }
    }
    const QByteArray bytes = file.readAll();
    // readAll reports no failure of its own, so the error state is asked. The caller gets "" both
    // for an empty file and for a failure; only the box tells them apart.
    if (file.error() != QFileDevice::NoError) {
        ShowErrorBox(LastErrno(kErrFileAccess), file.errorString());
        return {};
    }
    return QString::fromUtf8(bytes);
}

bool WriteTextFile(const QString& path, const QString& text) {
    return TellTextFileWrite(WriteTextFileQuietly(path, text));
}

TextFileWrite WriteTextFileQuietly(const QString& path, const QString& text) {
    TextFileWrite write;
    errno = 0;
    write.written = platform::WriteFileAtomically(path, (text + QStringLiteral("\r\n")).toUtf8(), &write.error);
    // errno still holds the failure's number here, because the destructor of the atomic write's
    // temporary file restores it after its own clean-up.
    if (!write.written) write.number = LastErrno(kErrFileAccess);
    return write;
}

bool TellTextFileWrite(const TextFileWrite& write) {
    if (!write.written) ShowErrorBox(write.number, write.error);
    return write.written;
}

void ClearUrlCache(const QString& address) {
    QString url = address;
    url.remove(QStringLiteral("http://"), Qt::CaseSensitive);
    url.prepend(QStringLiteral("http://"));
    DeleteCacheEntry(url);
    if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
    DeleteCacheEntry(url);
}

UrlCacheDeleter SetUrlCacheDeleter(UrlCacheDeleter deleter) {
    // The old deleter is moved out before the new one is stored, so the caller can put it back
    // later.
    UrlCacheDeleter previous = std::move(CacheDeleter());
    CacheDeleter() = std::move(deleter);
    return previous;
}

bool IsConnected() { return platform::InternetConnected(); }

void OpenURL(const QString& address, QWidget* owner) {
    Q_UNUSED(owner);
    platform::ShellOpen(address);
}

QString CreateGUID() {
    platform::GuidBytes bytes{};
    if (!platform::NewGuid(bytes)) return {};
    QString hex;
    // Each byte must give exactly two digits, 10 becoming "0A" and not "A", because the cuts below
    // are made at fixed positions 8, 12, 16 and 20.
    for (std::uint8_t b : bytes) hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

bool IsGuidText(const QString& text) {
    // The pattern is anchored at both ends, so extra text around a GUID fails, even a final line
    // break, and so do lower-case digits. It is compiled once, on the first call.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return form.match(text).hasMatch();
}

QString StartupCommandLine(const QString& exeName, const QString& folder, const QString& arguments) {
    // The executable keeps its name: this platform gives programs no suffix.
    QString data = QLatin1Char('"') + AddBackslash(folder) + exeName + QLatin1Char('"');
    // Trimming only decides whether there are arguments; they are appended as given. Folder
    // "/opt/my app", name "prog" and arguments "-x" give "/opt/my app/prog" in quotes, then a
    // blank and -x. The quotes keep a folder with blanks in one piece.
    if (!arguments.trimmed().isEmpty()) data += QLatin1Char(' ') + arguments;
    return data;
}

void SetStartupOption(const QString& valueName, const QString& exeName, const QString& folder, const QString& arguments,
                      bool add) {
    try {
        // The results are not examined: an entry that cannot be written is not reported.
        if (add) {
            platform::WriteAutostartEntry(valueName, StartupCommandLine(exeName, folder, arguments));
        } else {
            platform::DeleteAutostartEntry(valueName);
        }
    } catch (const std::exception& e) {
        platform::MsgBox(QString::fromUtf8(e.what()), platform::vbCritical,
                         QStringLiteral("Source: SetStartupOption Function"));
    }
}

QString GetMonthNumber(const QString& monthName) {
    const QLocale locale;
    const QString trimmed = monthName.trimmed().toLower();
    const QString asGiven = monthName.toLower();
    for (int m = 1; m <= 12; ++m) {
        // The first month that matches wins. In an English locale " march " matches the full name
        // and gives "03", while " mar " matches nothing because the abbreviation is compared
        // untrimmed.
        if (locale.monthName(m, QLocale::LongFormat).toLower() == trimmed ||
            locale.monthName(m, QLocale::ShortFormat).toLower() == asGiven) {
            return QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
        }
    }
    return {};
}

void UnloadAllForms() {
    try {
        platform::Form::UnloadAll();
    } catch (const std::exception& e) {
        ShowErrorBox(kErrFileAccess, QString::fromUtf8(e.what()));
    }
}

void ComboAutoComplete(QComboBox* box, int& keyAscii, bool limitToList, bool beep) {
    platform::ComboAutoComplete(box, keyAscii, limitToList, beep);
}

}  // namespace mUtil
