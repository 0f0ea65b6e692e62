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

    // The browser lays a page out on the window's thread, and a page held in a table (as
    // the template holds the item) all at once. So the time a page takes is estimated
    // before it is shown, and a page beyond the budget is shown as plain text, so that no
    // item keeps the window from answering for more than about a second. Within a table the
    // browser lays each cell out twice (to learn the widths of the columns, then at its
    // width), and any table in the cell with it: every table around a piece of the page
    // doubles its time. Measured here on a first showing (laid out twice when the scroll
    // bar appears), each piece costs, times 2 to the power of the tables around it: a
    // character of text 0.5 us, an element 10 us, a table cell 25 us more; and each element
    // 20 us to be read, at any depth. On pages of cells, text, elements and newsletters 1 to
    // 8 tables deep the estimate came within 0.8 to 1.6 times the time taken (more for a
    // page short enough to need no scroll bar, and for text outside tables, which is laid
    // out a part at a time).
    static constexpr double kCharCostUs = 0.5;
    static constexpr double kElementCostUs = 10;
    static constexpr double kCellCostUs = 25;
    static constexpr double kReadCostUs = 20;
    // A flat table of 1,400 cells in an item, shown in about a second in a real window, is
    // estimated at 257 ms (it took 150 to 250 ms here): the budget is a little above it.
    // The same cells inside 6 one-cell tables are estimated at 14 s (12 s here, 27 s in a
    // real window), a newsletter of 59 cells in layout tables 4 deep at 67 ms.
    static constexpr double kLayoutBudgetUs = 300000;
    // So a page of nothing but elements in the template's table holds at most this many,
    // and one of nothing but a flat table in the item this many cells.
    static constexpr int kMaxElements = static_cast<int>(kLayoutBudgetUs / (kReadCostUs + 2 * kElementCostUs));
    static constexpr int kMaxTableCells =
        static_cast<int>(kLayoutBudgetUs / (kReadCostUs + 4 * (kElementCostUs + kCellCostUs)));
    // A page of more characters is shown as plain text without being read (a 50 MB
    // description took 35 s), and one nested deeper than these levels of elements or of
    // tables at once (a feed could freeze the window with a few hundred bytes).
    static constexpr qsizetype kMaxPageChars = 200000;
    static constexpr int kMaxNesting = 400;
    static constexpr int kMaxTableNesting = 8;
    // Of a page shown as plain text, at most this many characters are shown (a plain
    // page of 100,000 characters is laid out in about 0.15 s), below a line that says
    // where the rest is.
    static constexpr qsizetype kMaxPlainChars = 100000;
    // True when the page's markup nests deeper than the browser can lay out in time.
    static bool NestsTooDeep(const QString& html);
    // True when the page is shown as plain text: nested too deeply, with more characters
    // than kMaxPageChars, or estimated beyond kLayoutBudgetUs.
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
