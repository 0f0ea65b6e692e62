#pragma once
// The feed window's preview ucPreview: a QTextBrowser that shows one item's page, made
// from the template. Feed content is untrusted, so the browser runs no script and loads
// nothing by itself: of the resources a page names, only images with an http or https
// address are fetched, asynchronously through the program's network access, each capped
// in size, decoded away from the window's thread and fitted to the page's width; every
// other address (local files, data, any other scheme) loads nothing. A clicked link
// never replaces the page: http, https and mailto links open in the user's own
// programs, anything else is ignored. A key pressed in the page is reported, so the
// window can send the focus back to its list.
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

class QNetworkReply;

class PreviewBrowser : public QTextBrowser {
    Q_OBJECT
public:
    // The largest image fetched; a larger one is dropped.
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;

    explicit PreviewBrowser(QWidget* parent = nullptr);
    ~PreviewBrowser() override;

    // Navigates to "about:blank" (an empty page) or to a local file holding a page.
    // Emits navigateComplete, then documentComplete when the page is shown. A file that
    // cannot be read shows an empty page.
    void Navigate(const QString& target);
    // Shows a page given as text, as a navigation to it would.
    void ShowDocument(const QString& html);
    // Where relative addresses of the next pages point: the item's own address. Only an
    // http or https address is taken.
    void SetBaseAddress(const QString& address);

    // The page as it was loaded, before the browser read it.
    const QString& SourceHtml() const { return sourceHtml_; }
    // The text between the body's start and end tags of the page as loaded (the whole
    // page when it has no body tag); empty for a blank page.
    QString BodyInnerHtml() const;
    // The text the page shows, lines ending in CR LF.
    QString BodyText() const;

    // Images of the page still being fetched or decoded.
    int PendingImages() const { return static_cast<int>(replies_.size()) + decoding_; }
    // True for the addresses an image may be fetched from.
    static bool IsFetchableImage(const QUrl& url);

    // The browser's layout time grows with the nesting of a page's elements, doubling
    // with every level of nested tables: a feed could freeze the window with a few
    // hundred bytes. Pages nested deeper than this are shown as plain text.
    static constexpr int kMaxNesting = 400;
    static constexpr int kMaxTableNesting = 8;
    // True when the page's markup nests deeper than the browser can lay out in time.
    static bool NestsTooDeep(const QString& html);
    // The page's text without its markup, as a page the browser lays out at once.
    static QString AsPlainPage(const QString& html);

signals:
    void navigateComplete(const QString& target);
    void documentComplete();
    // A key was pressed in the page (modifier keys alone do not count).
    void keyPressed();
    // An image of the page has arrived and is shown.
    void imageLoaded(const QUrl& name);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Open(const QString& html, const QString& target);
    void ShowPage(const QString& html);
    void FetchImage(const QUrl& name, const QUrl& address);
    void ImageArrived(quint64 page, const QUrl& name, const QImage& image);
    void AbortFetches();
    void LinkClicked(const QUrl& link);

    QString sourceHtml_;
    QUrl base_;
    quint64 page_ = 0;  // raised by every navigation: late images of an old page are dropped
    QHash<QUrl, QPointer<QNetworkReply>> replies_;  // by the name the page gives
    int decoding_ = 0;
};
