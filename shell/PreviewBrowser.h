#pragma once
// The feed window's preview ucPreview: a QTextBrowser that shows one item's page, made
// from the template. Feed content is untrusted, so the browser runs no script and loads
// nothing by itself: the page is read once, as a browser reads it, and written out again
// with only what the preview can show (PreviewPage); of the resources it names, only
// images with an http or https address are fetched, asynchronously through the program's
// network access, each capped in size, decoded away from the window's thread and fitted to
// the page; every other address (local files, data, any other scheme) loads nothing. A
// clicked link never replaces the page: http, https and mailto links open in the user's
// own programs, anything else is ignored. A key pressed in the page is reported, so the
// window can send the focus back to its list.
//
// A page is read and measured away from the window's thread, so a page however written
// never keeps the window from answering; it is shown when it is ready (documentComplete),
// at the latest after kPrepareDeadlineMs, as plain text when it was not ready by then.
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <memory>

class QNetworkReply;
struct PreviewJob;

class PreviewBrowser : public QTextBrowser {
    Q_OBJECT
public:
    // The largest image fetched; a larger one is dropped.
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;
    // A page of more characters is shown as plain text without being read (a 50 MB
    // description took 35 s to read).
    static constexpr qsizetype kMaxPageChars = 200000;
    // Of a page shown as plain text, at most this many characters are shown (a plain
    // page of 100,000 characters is laid out in about 0.15 s), below a line that says
    // where the rest is.
    static constexpr qsizetype kMaxPlainChars = 100000;
    // How long a page may take to be read before the preview shows it as plain text.
    static constexpr int kPrepareDeadlineMs = 800;
    // The deadline of the pages read from now on (tests: a page is then shown as read,
    // however loaded the machine is). 0 restores kPrepareDeadlineMs.
    static void SetPrepareDeadlineMs(int ms);
    // Pictures that arrive are placed together, at most this often: each placing may lay
    // the whole page out again (and no more often than every two layouts' time).
    static constexpr int kImageBatchMs = 300;

    explicit PreviewBrowser(QWidget* parent = nullptr);
    ~PreviewBrowser() override;

    // Navigates to "about:blank" (an empty page) or to a local file holding a page.
    // Emits navigateComplete once the page is read, then documentComplete when it is
    // shown. A file that cannot be read shows an empty page.
    void Navigate(const QString& target);
    // Shows a page given as text, as a navigation to it would.
    void ShowDocument(const QString& html);
    // Where relative addresses of the next pages point: the item's own address. Only an
    // http or https address is taken.
    void SetBaseAddress(const QString& address);
    // The template the next pages are made from: its style sheet is the pages' (a page's
    // own style elements are dropped).
    void SetTemplate(const QString& templatePage);

    // The page as it was loaded, before the browser read it.
    const QString& SourceHtml() const { return sourceHtml_; }
    // The text between the body's start and end tags of the page as loaded (the whole
    // page when it has no body tag); empty for a blank page.
    QString BodyInnerHtml() const;
    // The text the page shows, lines ending in CR LF; of a page shown only in part, the
    // text of the whole page. A page still being read is shown first.
    QString BodyText();
    // True while the page loaded last is being read, before it is shown.
    bool PagePending() const { return job_ != nullptr; }
    // Shows the page loaded last now, if it is still being read (waiting for it at most
    // until its deadline).
    void FinishPage();
    // True when the page shown is only the first part of the page loaded: a page beyond
    // kMaxPageChars (as plain text, at most kMaxPlainChars of it), or one that does not
    // fit the preview's budget even without tables of its own.
    bool ShowsFirstPartOnly() const { return firstPartOnly_; }
    // True when the page is shown as plain text.
    bool ShowsAsText() const { return asText_; }
    // The levels of tables the page shown keeps as tables, and its tables shown as blocks.
    int TableLevels() const { return tableLevels_; }
    int LinearisedTables() const { return linearisedTables_; }
    // What the page shown is estimated to cost to lay out.
    double LayoutCostUs() const { return costUs_; }

    // Images of the page still being fetched, decoded or placed.
    int PendingImages() const {
        return static_cast<int>(replies_.size()) + decoding_ + static_cast<int>(arrived_.size());
    }
    // How often arriving pictures laid the page out again (a picture whose place the page
    // reserves does not).
    int ImageLayouts() const { return imageLayouts_; }
    // True for the addresses an image may be fetched from.
    static bool IsFetchableImage(const QUrl& url);

    // True when a page is shown as plain text without being read: it is too large.
    static bool ShowsAsPlainText(const QString& html) { return html.size() > kMaxPageChars; }
    // The page's text without its markup, and without what its style, script and title
    // elements hold, as a page the browser lays out at once: at most kMaxPlainChars of
    // its characters, and no more than the preview lays out in its budget, after the line
    // CutShortNote when it has more (cut then tells so). Slow text is bounded as in a page.
    static QString AsPlainPage(const QString& html, bool* cut = nullptr, bool* breaksAdded = nullptr);
    // The line above a page shown only in part, as plain text.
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
    friend struct PreviewJob;
    void Open(const QString& html, const QString& target);
    void DropJob();
    void JobDone(const std::shared_ptr<PreviewJob>& job);
    void ShowPrepared(const std::shared_ptr<PreviewJob>& job);
    void ShowAsPlainText();
    void SetShown(const QString& html);
    // attempt counts the tries: an image whose connection was closed before any answer
    // (a kept-alive connection the server had just closed) is asked for once more.
    void FetchImage(const QUrl& name, const QUrl& address, int attempt = 0);
    void ImageArrived(quint64 page, const QUrl& name, const QImage& image);
    void PlaceArrivedImages();
    void AbortFetches();
    void LinkClicked(const QUrl& link);

    QString sourceHtml_;
    QString styleSheet_;
    QString template_;
    bool firstPartOnly_ = false;
    bool asText_ = false;
    bool breaksAdded_ = false;
    int tableLevels_ = 0;
    int linearisedTables_ = 0;
    double costUs_ = 0;
    QUrl base_;
    quint64 page_ = 0;                 // raised by every navigation: late images of an old page are dropped
    std::shared_ptr<PreviewJob> job_;  // the page being read
    QTimer deadline_;
    QHash<QUrl, QPointer<QNetworkReply>> replies_;  // by the name the page gives
    int decoding_ = 0;
    QSet<QUrl> sizedImages_;  // pictures whose place the page reserves
    QList<std::pair<QUrl, QImage>> arrived_;
    QTimer imageBatch_;
    qint64 lastLayoutMs_ = 0;
    int imageLayouts_ = 0;
};
