#include "core/platform/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Six letters as a person names a copy ("backup", "BACKUP", "Backup") rather than as a
// random placeholder: all lower case, all upper case, or capitalised.
bool LooksTyped(QStringView letters) {
    const auto lower = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const bool restLower = std::all_of(letters.begin() + 1, letters.end(), lower);
    const bool allUpper = std::none_of(letters.begin(), letters.end(), lower);
    return restLower || allUpper;
}

// The name a save gives its new content just before the rename: QSaveFile writes an
// unnamed file, links it as "<name>.XXXXXX" (six random letters) on commit, and renames
// that over the target.
bool IsStaleSaveName(const QString& fileName, const QString& candidate) {
    constexpr qsizetype kPlaceholder = 6;
    if (candidate.size() != fileName.size() + 1 + kPlaceholder) return false;
    if (!candidate.startsWith(fileName) || candidate[fileName.size()] != u'.') return false;
    const QStringView letters = QStringView(candidate).right(kPlaceholder);
    return std::all_of(letters.begin(), letters.end(), IsAsciiLetter) && !LooksTyped(letters);
}

void RemoveStaleSaveFiles(const QString& path, const QDateTime& saveStarted) {
    const QFileInfo target(path);
    const QString name = target.fileName();
    if (name.isEmpty()) return;
    const QString folder = target.absolutePath();
    // The folder's names are compared as the system gives them, and only a leftover's
    // is looked at closer: a save in a folder of many files (the Feed Data files of
    // every feed) must not cost a pattern match and a file lookup for each.
    const QByteArray start = QFile::encodeName(name) + '.';
    QStringList candidates;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, start.constData(), static_cast<size_t>(start.size())) == 0)
                candidates << QFile::decodeName(entry->d_name);
        }
        ::closedir(dir);
    }
    for (const QString& candidate : candidates) {
        if (!IsStaleSaveName(name, candidate)) continue;
        const QFileInfo entry(folder + QLatin1Char('/') + candidate);
        if (entry.isSymLink() || !entry.isFile()) continue;
        if (entry.lastModified() >= saveStarted) continue;  // possibly another save under way
        QFile::remove(entry.absoluteFilePath());
    }
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    // A save killed between naming its temporary file and renaming it leaves the file
    // behind; the next save of the same file clears such leftovers.
    RemoveStaleSaveFiles(path, QDateTime::currentDateTimeUtc());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // QSaveFile::commit() does not notice a buffered write that the disk took only in
    // part (a full disk, a file-size limit) and would put the cut file in place; so the
    // data is pushed out and synced here, where a failure can still cancel the commit.
    if (!file.flush()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.handle() >= 0 && ::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace platform
