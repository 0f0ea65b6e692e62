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
// A page is read away from the window's thread, on a reader of its own, and reaches the
// window only as a document that the reader laid out within the budget (PreviewReading), so
// a page however written never keeps the window from answering. It is shown when it is
// ready (documentComplete); a page not ready after kPrepareDeadlineMs has its text shown in
// its place meanwhile, and becomes the page once read, while it is still the one shown.
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
struct PreviewJob;
namespace PreviewPage {
class PageDocument;
struct ReadPage;
}  // namespace PreviewPage

class PreviewBrowser : public QTextBrowser {
    Q_OBJECT
public:
    // The largest image fetched; a larger one is dropped.
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;
    // How long a page may take to be read before its text is shown in its place.
    static constexpr int kPrepareDeadlineMs = 800;
    // The deadline of the pages read from now on (tests). 0 restores kPrepareDeadlineMs.
    static void SetPrepareDeadlineMs(int ms);
    // The page readers: a page always gets one at once, unless this many readings no longer
    // wanted are still ending their step (each stops at its next step).
    static constexpr int kReaders = 4;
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
    // The text the page shows, lines ending in CR LF; of a page not shown whole as a page
    // (shown in part, or as text, or still being read), the text of the whole page. Never
    // waits for a page.
    QString BodyText() const;
    // True while the page loaded last is being read: nothing, or its text in its place,
    // is shown.
    bool PagePending() const { return job_ != nullptr; }
    // True while the text of a page not yet read is shown in its place.
    bool ShowsStandIn() const { return standIn_; }
    // True when the page shown is only the first part of the page loaded: a page too large
    // to be read as a page (as plain text, at most kMaxPlainChars of it), or one that does
    // not lay out in time even without tables of its own.
    bool ShowsFirstPartOnly() const { return firstPartOnly_; }
    // True when the page is shown as plain text.
    bool ShowsAsText() const { return asText_; }
    // The levels of tables the page shown keeps as tables, and its tables shown as blocks.
    int TableLevels() const { return tableLevels_; }
    int LinearisedTables() const { return linearisedTables_; }
    // What the page shown is estimated to cost to lay out, and what its layout took in the
    // reader's trial.
    double LayoutCostUs() const { return costUs_; }
    double TrialLayoutMs() const { return layoutMs_; }

    // Images of the page still being fetched, decoded or placed.
    int PendingImages() const {
        return static_cast<int>(replies_.size()) + decoding_ + static_cast<int>(arrived_.size());
    }
    // How often arriving pictures laid the page out again (a picture whose place the page
    // reserves does not).
    int ImageLayouts() const { return imageLayouts_; }
    // True for the addresses an image may be fetched from.
    static bool IsFetchableImage(const QUrl& url);

    // True when a page is shown as plain text without being read as a page: it is too large.
    static bool ShowsAsPlainText(const QString& html);

    // Tests: called on a reader's thread as it begins to read a page, with the page.
    static void SetReadingHook(std::function<void(const QString& page)> hook);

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
    void DropJob();
    void JobDone(const std::shared_ptr<PreviewJob>& job);
    void ShowStandIn();
    void ShowRead(PreviewPage::ReadPage page);
    // Shows a document made on this thread from html.
    void ShowHtml(const QString& html);
    // Shows a document, with the scroll bar it needs when that is known, so that the page
    // is laid out once at its width.
    void Install(PreviewPage::PageDocument* document, std::optional<bool> tall);
    PreviewPage::PageDocument* NewDocument();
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
    bool standIn_ = false;
    bool firstPartOnly_ = false;
    bool asText_ = false;
    bool breaksAdded_ = false;
    int tableLevels_ = 0;
    int linearisedTables_ = 0;
    double costUs_ = 0;
    double layoutMs_ = 0;
    QTextDocument* empty_ = nullptr;  // shown while the scroll bar is set for the next page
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
