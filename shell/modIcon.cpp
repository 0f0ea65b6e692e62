/*
 * Finds the PNG images of an icon group in the built-in resources and makes icons and pixmaps of
 * them. Both loaders take their size-to-file map from GroupFiles, which registers the resources
 * first, so callers need no set-up step. SetIcon joins a large and a small image, at the sizes the
 * style reports, into one icon. A missing group passes through as an empty map, then null pixmaps,
 * and ends as a null icon.
 */
#include "shell/modIcon.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <map>

// The resources live in a static library: they must be registered by name before use.
static void InitCoreResources() {
    // The initialiser of a static local runs once, however often this is called. Q_INIT_RESOURCE
    // does not work inside a namespace, so the function stays outside modIcon.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace modIcon {
namespace {

// Size -> file of the group, smallest first.
std::map<int, QString> GroupFiles(const QString& resourceName) {
    InitCoreResources();
    std::map<int, QString> files;
    // Group names are plain names; anything that could leave the icon folder is no group.
    if (resourceName.isEmpty() || resourceName.contains(QLatin1Char('/')) ||
        resourceName.contains(QLatin1String(".."))) {
        return files;
    }
    const QDir dir(QStringLiteral(":/icons/") + resourceName);
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        bool ok = false;
        // Without its last four characters "32.png" gives 32; a name that is no number is skipped.
        const int size = QStringView(name).chopped(4).toInt(&ok);
        if (ok && size > 0) files[size] = dir.filePath(name);
    }
    return files;
}

// window() stops at a dialog even when it has a parent, so the loop climbs from owner to owner.
QWidget* OutermostOwner(QWidget* window) {
    QWidget* top = window->window();
    while (QWidget* owner = top->parentWidget()) top = owner->window();
    return top;
}

}  // namespace

QIcon LoadIconGroup(const QString& resourceName) {
    QIcon icon;
    for (const auto& [size, file] : GroupFiles(resourceName)) icon.addFile(file, QSize(size, size));
    return icon;
}

QPixmap LoadIconImage(const QString& resourceName, int size) {
    const std::map<int, QString> files = GroupFiles(resourceName);
    if (files.empty() || size <= 0) return {};
    // With images of 16, 32 and 48, a request for 24 takes 32; one for 64 finds none and falls
    // back to 48, scaled up.
    auto it = files.lower_bound(size);
    if (it == files.end()) it = std::prev(files.end());
    QPixmap pixmap(it->second);
    if (pixmap.isNull() || pixmap.width() == size) return pixmap;
    return pixmap.scaledToWidth(size, Qt::SmoothTransformation);  // the images are square
}

int LargeIconSize() {
    const QStyle* style = QApplication::style();
    const int size = style ? style->pixelMetric(QStyle::PM_LargeIconSize) : 0;
    return size > 0 ? size : 32;
}

int SmallIconSize() {
    const QStyle* style = QApplication::style();
    const int size = style ? style->pixelMetric(QStyle::PM_SmallIconSize) : 0;
    return size > 0 ? size : 16;
}

void SetIcon(QWidget* window, const QString& resourceName, bool alsoTopLevel) {
    if (window == nullptr) return;
    QIcon icon;
    const QPixmap large = LoadIconImage(resourceName, LargeIconSize());
    const QPixmap small = LoadIconImage(resourceName, SmallIconSize());
    if (!large.isNull()) icon.addPixmap(large);
    if (!small.isNull()) icon.addPixmap(small);
    if (alsoTopLevel) {
        QWidget* top = OutermostOwner(window);
        if (top != window) top->setWindowIcon(icon);
    }
    window->setWindowIcon(icon);
}

}  // namespace modIcon
