#include "shell/SoundPlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#ifdef TOLVANE_HAVE_MULTIMEDIA
#include <QPointer>
#include <QSoundEffect>
#else
#include <QProcess>
#include <QStandardPaths>
#endif

namespace SoundPlayer {
namespace {

Backend& Installed() {
    static Backend backend;
    return backend;
}

#ifdef TOLVANE_HAVE_MULTIMEDIA
// One effect for the program, so that a new sound replaces the one playing. It belongs
// to the application object and goes with it.
QSoundEffect* Effect() {
    static QPointer<QSoundEffect> effect;
    if (!effect) effect = new QSoundEffect(QCoreApplication::instance());
    return effect;
}
#endif

void PlayOnOutput(const QString& absolutePath) {
#ifdef TOLVANE_HAVE_MULTIMEDIA
    QSoundEffect* effect = Effect();
    effect->stop();
    // Clearing the source first makes the effect read the file again, so a sound file
    // replaced under the same name plays its new content.
    effect->setSource(QUrl());
    effect->setSource(QUrl::fromLocalFile(absolutePath));
    effect->play();  // plays as soon as the file is loaded, in the background
#else
    // Without Qt Multimedia, the desktop's own players; started without a shell, the
    // path passed as one argument.
    for (const char* tool : {"paplay", "aplay"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        if (!program.isEmpty()) {
            QProcess::startDetached(program, {absolutePath});
            return;
        }
    }
#endif
}

}  // namespace

void PlayAsync(const QString& path) {
    if (Installed()) {
        Installed()(path);
        return;
    }
    if (QCoreApplication::instance() == nullptr) return;
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) return;
    PlayOnOutput(file.absoluteFilePath());
}

Backend SetBackend(Backend backend) {
    Backend previous = std::move(Installed());
    Installed() = std::move(backend);
    return previous;
}

}  // namespace SoundPlayer
