#include "shell/ShellImages.h"

#include <QFile>
#include <QHash>

// The resources live in a static library: they must be registered by name before use.
static void InitShellImages() {
    static const bool done = [] {
        Q_INIT_RESOURCE(shell_images);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

// An icon of two sizes of one picture, built on first use and then shared: every node of
// a tree of thousands, and every row of a long item list, shows the same icon instead of
// decoding the pictures again and keeping pixmaps of its own. The icons are never
// destroyed: a pixmap must not be released after the application object is gone, which
// is when the other statics go.
QIcon SharedIcon(const QString& base, int small, int large) {
    InitShellImages();
    static auto* const icons = new QHash<QString, QIcon>;
    const auto found = icons->constFind(base);
    if (found != icons->cend()) return *found;
    QIcon icon;
    icon.addFile(base + QStringLiteral("_%1.png").arg(small), QSize(small, small));
    icon.addFile(base + QStringLiteral("_%1.png").arg(large), QSize(large, large));
    icons->insert(base, icon);
    return icon;
}

}  // namespace

namespace ShellImages {

QPixmap Splash() {
    InitShellImages();
    return QPixmap(QStringLiteral(":/shell/splash.png"));
}

QIcon Toolbar(const QString& name) {
    InitShellImages();
    const QString base = QStringLiteral(":/shell/toolbar/") + name;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFile::exists(base + QStringLiteral("_32.png")))
        return {};
    return SharedIcon(base, 32, 64);
}

QIcon TreeImage(int image) {
    if (image < 1 || image > 5) return {};
    return SharedIcon(QStringLiteral(":/shell/tree/") + QString::number(image), 16, 32);
}

QIcon ItemImage(const QString& key) {
    if (key != QLatin1String("unread") && key != QLatin1String("read")) return {};
    return SharedIcon(QStringLiteral(":/shell/items/") + key, 16, 32);
}

}  // namespace ShellImages
