/*
 * Screens a target text down to a URL that may be opened, then passes it to the replaceable opener
 * if one is set, else to QDesktopServices. An invalid QUrl stands for refusal throughout.
 */
#include "core/platform/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {
namespace {
ShellOpener& Opener() {
    static ShellOpener opener;
    return opener;
}

QUrl UrlOf(const QString& target) {
    const QString t = target.trimmed();
    if (t.isEmpty()) return {};
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        return url.host().isEmpty() ? QUrl() : url;
    }
    if (url.isValid() && scheme == QLatin1String("mailto")) return url;
    if (url.isValid() && scheme == QLatin1String("file")) {
        return QFileInfo(url.toLocalFile()).isFile() ? url : QUrl();
    }
    // A plain path has no accepted scheme and lands here. A relative one is refused, as its
    // meaning would depend on the current folder.
    const QFileInfo file(t);
    if (file.isAbsolute() && file.isFile()) return QUrl::fromLocalFile(file.absoluteFilePath());
    return {};
}
}  // namespace

bool ShellOpen(const QString& target) {
    const QUrl url = UrlOf(target);
    if (!url.isValid()) return false;
    // The opener gets a bare path for a file, not the file: URL.
    if (Opener()) return Opener()(url.scheme() == QLatin1String("file") ? url.toLocalFile() : url.toString());
    return QDesktopServices::openUrl(url);
}

ShellOpener SetShellOpener(ShellOpener opener) {
    ShellOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

}  // namespace platform
