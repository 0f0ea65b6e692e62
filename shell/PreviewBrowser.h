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
    // The text the page shows, lines ending in CR LF; of a page shown only in part, the
    // text of the whole page.
    QString BodyText() const;
    // True when the page shown is only the first part of the page loaded (see
    // kMaxPlainChars).
    bool ShowsFirstPartOnly() const { return firstPartOnly_; }

    // Images of the page still being fetched or decoded.
    int PendingImages() const { return static_cast<int>(replies_.size()) + decoding_; }
    // True for the addresses an image may be fetched from.
    static bool IsFetchableImage(const QUrl& url);

    // The browser lays a page out on the window's thread, and a page held in a table
    // (as the template holds the item) all at once. Its time grows with the nesting of
    // the page's elements, doubling with every level of nested tables (a feed could
    // freeze the window with a few hundred bytes), and with the page's size: about
    // 2 ms for each 1,000 characters of ordinary markup, 45 us for each element and
    // 0.2 ms for each table cell (a 50 MB description took 35 s, a flat table of
    // 300 x 300 cells 15 s). A page beyond any of these limits is shown as plain text,
    // so that no item keeps the window from answering for more than about a second.
    static constexpr int kMaxNesting = 400;
    static constexpr int kMaxTableNesting = 8;
    static constexpr qsizetype kMaxPageChars = 200000;
    static constexpr int kMaxElements = 8000;
    static constexpr int kMaxTableCells = 1500;
    // Of a page shown as plain text, at most this many characters are shown (a plain
    // page of 100,000 characters is laid out in about 0.15 s), below a line that says
    // where the rest is.
    static constexpr qsizetype kMaxPlainChars = 100000;
    // True when the page's markup nests deeper than the browser can lay out in time.
    static bool NestsTooDeep(const QString& html);
    // True when the page is shown as plain text: nested too deeply, or with more
    // characters, elements or table cells than the browser can lay out in time.
    static bool ShowsAsPlainText(const QString& html);
    // The page's text without its markup, and without what its style, script and title
    // elements hold, as a page the browser lays out at once: at most kMaxPlainChars of
    // its characters, after the line CutShortNote when it has more (cut then tells so).
    static QString AsPlainPage(const QString& html, bool* cut = nullptr);
    // The line above a page shown only in part.
    static QString CutShortNote();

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
    // attempt counts the tries: an image whose connection was closed before any answer
    // (a kept-alive connection the server had just closed) is asked for once more.
    void FetchImage(const QUrl& name, const QUrl& address, int attempt = 0);
    void ImageArrived(quint64 page, const QUrl& name, const QImage& image);
    void AbortFetches();
    void LinkClicked(const QUrl& link);

    QString sourceHtml_;
    bool firstPartOnly_ = false;
    QUrl base_;
    quint64 page_ = 0;  // raised by every navigation: late images of an old page are dropped
    QHash<QUrl, QPointer<QNetworkReply>> replies_;  // by the name the page gives
    int decoding_ = 0;
};
