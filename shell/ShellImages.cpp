#include "shell/ShellImages.h"

#include <QFile>

// The resources live in a static library: they must be registered by name before use.
static void InitShellImages() {
    static const bool done = [] {
        Q_INIT_RESOURCE(shell_images);
        return true;
    }();
    Q_UNUSED(done);
}

namespace ShellImages {

QPixmap Splash() {
    InitShellImages();
    return QPixmap(QStringLiteral(":/shell/splash.png"));
}

QIcon Toolbar(const QString& name) {
    InitShellImages();
    const QString base = QStringLiteral(":/shell/toolbar/") + name;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFile::exists(base + QStringLiteral("_32.png"))) return {};
    QIcon icon;
    icon.addFile(base + QStringLiteral("_32.png"), QSize(32, 32));
    icon.addFile(base + QStringLiteral("_64.png"), QSize(64, 64));
    return icon;
}

QIcon TreeImage(int image) {
    InitShellImages();
    if (image < 1 || image > 5) return {};
    const QString base = QStringLiteral(":/shell/tree/") + QString::number(image);
    QIcon icon;
    icon.addFile(base + QStringLiteral("_16.png"), QSize(16, 16));
    icon.addFile(base + QStringLiteral("_32.png"), QSize(32, 32));
    return icon;
}

QIcon ItemImage(const QString& key) {
    InitShellImages();
    if (key != QLatin1String("unread") && key != QLatin1String("read")) return {};
    const QString base = QStringLiteral(":/shell/items/") + key;
    QIcon icon;
    icon.addFile(base + QStringLiteral("_16.png"), QSize(16, 16));
    icon.addFile(base + QStringLiteral("_32.png"), QSize(32, 32));
    return icon;
}

}  // namespace ShellImages
