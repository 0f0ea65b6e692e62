#include "shell/PreviewBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "core/mUtil.h"
#include "core/platform/HttpRequest.h"
#include "feeds/FeedText.h"
#include "shell/PreviewPage.h"
#include "shell/PreviewPlainText.h"
#include "shell/PreviewReading.h"

namespace {

// The network access of the previews: one for the program, no cache, redirects only
// where an image may come from.
QNetworkAccessManager& Network() {
    static QNetworkAccessManager* const manager = [] {
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        return m;
    }();
    return *manager;
}

// How long an image may take; a server that stalls does not hold a connection forever.
constexpr int kImageTransferTimeoutMs = 30000;

// What an image shows until it has arrived, and for good when it cannot be fetched: one
// transparent pixel (a width and height given by the page still reserve the place).
QImage Placeholder() {
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.fill(Qt::transparent);
        return i;
    }();
    return image;
}

bool IsModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R;
}

}  // namespace

// One page being read away from the window's thread. The browser that asked for it is told
// when it is ready, unless it no longer wants it (it showed another page, or it is gone):
// the reader tells it only under the lock that the browser takes to say so, and a reading
// no longer wanted stops at its next step.
struct PreviewJob {
    QMutex mutex;
    PreviewBrowser* receiver = nullptr;
    std::atomic<bool> wanted{true};
    PreviewPage::Reading reading;
    std::optional<PreviewPage::ReadPage> page;
};

namespace {

int& PrepareDeadlineMs() {
    static int deadline = PreviewBrowser::kPrepareDeadlineMs;
    return deadline;
}

QMutex& HookMutex() {
    static QMutex mutex;
    return mutex;
}

std::function<void(const QString&)>& ReadingHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// Set as the program ends: every reading stops at its next step.
std::atomic<bool>& Ending() {
    static std::atomic<bool> ending{false};
    return ending;
}

// How long the program's end waits for the readings to end their step: a reader lays a
// page out with the program's fonts, which go with it.
constexpr int kEndWaitMs = 3000;

// The threads that read pages: a page clicked gets one at once while a few readings no
// longer wanted end their step. Never destroyed; as the program ends, every reading stops
// at its next step, and the end waits for that.
QThreadPool& PageReaders() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(PreviewBrowser::kReaders);
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [p] {
                Ending() = true;
                p->waitForDone(kEndWaitMs);
            });
        }
        return p;
    }();
    return *pool;
}

}  // namespace

PreviewBrowser::PreviewBrowser(QWidget* parent) : QTextBrowser(parent) {
    // A link never replaces the page: the window decides what a click does.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    empty_ = new QTextDocument(this);
    connect(this, &QTextBrowser::anchorClicked, this, &PreviewBrowser::LinkClicked);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &PreviewBrowser::ShowStandIn);
    imageBatch_.setSingleShot(true);
    connect(&imageBatch_, &QTimer::timeout, this, &PreviewBrowser::PlaceArrivedImages);
}

PreviewBrowser::~PreviewBrowser() {
    DropJob();
    AbortFetches();
}

void PreviewBrowser::SetPrepareDeadlineMs(int ms) { PrepareDeadlineMs() = ms > 0 ? ms : kPrepareDeadlineMs; }

void PreviewBrowser::SetReadingHook(std::function<void(const QString&)> hook) {
    const QMutexLocker lock(&HookMutex());
    ReadingHook() = std::move(hook);
}

bool PreviewBrowser::ShowsAsPlainText(const QString& html) {
    return PreviewPage::PageChars(html) > PreviewPage::kMaxPageChars;
}

bool PreviewBrowser::IsFetchableImage(const QUrl& url) {
    return url.isValid() && !url.isRelative() && platform::HttpRequest::IsAcceptedUrl(url.toString());
}

void PreviewBrowser::SetBaseAddress(const QString& address) {
    const QUrl url(address.trimmed());
    base_ = IsFetchableImage(url) ? url : QUrl();
}

void PreviewBrowser::SetTemplate(const QString& templatePage) {
    if (templatePage == template_) return;
    template_ = templatePage;
    styleSheet_ = PreviewPage::StyleSheetOf(templatePage);
}

void PreviewBrowser::Navigate(const QString& target) {
    QString html;
    if (target != QLatin1String("about:blank")) {
        QFile file(target);
        if (file.open(QIODevice::ReadOnly)) html = QString::fromUtf8(file.readAll());
    }
    Open(html, target);
}

void PreviewBrowser::ShowDocument(const QString& html) { Open(html, QString()); }

void PreviewBrowser::Open(const QString& html, const QString& target) {
    ++page_;
    DropJob();
    AbortFetches();
    sourceHtml_ = html;
    if (html.isEmpty()) {
        ShowHtml(QString());
        emit navigateComplete(target);
        emit documentComplete();
        return;
    }
    auto job = std::make_shared<PreviewJob>();
    job->receiver = this;
    job->reading.source = html;
    job->reading.styleSheet = styleSheet_;
    // Laid out as this browser will: its font, margin and wrapping, at its width with the
    // scroll bar shown (a page too short for it is laid out wider, no slower).
    PreviewPage::LayoutSettings& layout = job->reading.layout;
    layout.font = font();
    layout.option = document()->defaultTextOption();
    layout.margin = document()->documentMargin();
    layout.barWidth = verticalScrollBar()->sizeHint().width();
    const int width = std::max(viewport()->width(), 2 * layout.barWidth + 100);
    layout.width = verticalScrollBar()->isVisible() ? width : width - layout.barWidth;
    layout.height = viewport()->height();
    layout.narrowWidth = PreviewPage::NarrowestWidth(layout.width);
    job_ = job;
    deadline_.start(PrepareDeadlineMs());
    QThread* const window = thread();
    PageReaders().start([job, window] {
        if (!job->wanted) return;  // no longer wanted before it began
        std::function<void(const QString&)> hook;
        {
            const QMutexLocker lock(&HookMutex());
            hook = ReadingHook();
        }
        if (hook) hook(job->reading.source);
        std::optional<PreviewPage::ReadPage> page = PreviewPage::Read(
            job->reading, [&job] { return job->wanted.load() && !Ending().load(); }, window);
        const QMutexLocker lock(&job->mutex);
        PreviewBrowser* receiver = job->receiver;
        if (!page || !receiver) return;
        job->page = std::move(page);
        QMetaObject::invokeMethod(
            receiver, [receiver, job] { receiver->JobDone(job); }, Qt::QueuedConnection);
    });
    emit navigateComplete(target);
}

void PreviewBrowser::DropJob() {
    deadline_.stop();
    if (!job_) return;
    job_->wanted = false;
    QMutexLocker lock(&job_->mutex);
    job_->receiver = nullptr;
    lock.unlock();
    job_.reset();
}

void PreviewBrowser::JobDone(const std::shared_ptr<PreviewJob>& job) {
    if (job != job_) return;  // a page shown otherwise meanwhile
    std::optional<PreviewPage::ReadPage> page;
    {
        const QMutexLocker lock(&job->mutex);
        page.swap(job->page);
    }
    DropJob();
    if (page) ShowRead(std::move(*page));
}

void PreviewBrowser::ShowStandIn() {
    if (!job_) return;
    // Laid out on this thread without a trial: no more text than lays out at once.
    const PreviewPage::PlainPage plain =
        PreviewPage::AsPlainPage(sourceHtml_, PreviewPage::kUntriedChars, false, PreviewPage::kUntriedLines);
    ShowHtml(plain.html);
    standIn_ = true;
    asText_ = true;
    breaksAdded_ = plain.breaksAdded;
    emit documentComplete();
}

void PreviewBrowser::ShowRead(PreviewPage::ReadPage page) {
    if (PreviewPage::PageDocument* made = page.document.release()) {
        made->setParent(this);
        made->SetResources([this](int type, const QUrl& name) { return loadResource(type, name); });
        Install(made, page.tall);
    } else {
        ShowHtml(page.html);
    }
    firstPartOnly_ = page.firstPartOnly;
    asText_ = page.asText;
    breaksAdded_ = page.breaksAdded;
    tableLevels_ = page.tableLevels;
    linearisedTables_ = page.linearisedTables;
    costUs_ = page.costUs;
    layoutMs_ = page.layoutMs;
    for (const QString& src : page.sizedImages) sizedImages_.insert(QUrl(src));
    emit documentComplete();
}

PreviewPage::PageDocument* PreviewBrowser::NewDocument() {
    PreviewPage::LayoutSettings settings;
    settings.font = font();
    settings.option = document()->defaultTextOption();
    settings.margin = document()->documentMargin();
    auto* made = new PreviewPage::PageDocument(settings, this);
    made->SetResources([this](int type, const QUrl& name) { return loadResource(type, name); });
    return made;
}

void PreviewBrowser::ShowHtml(const QString& html) {
    PreviewPage::PageDocument* made = NewDocument();
    if (!html.isEmpty()) made->setHtml(html);
    Install(made, std::nullopt);
}

void PreviewBrowser::Install(PreviewPage::PageDocument* made, std::optional<bool> tall) {
    standIn_ = false;
    firstPartOnly_ = false;
    asText_ = false;
    breaksAdded_ = false;
    tableLevels_ = 0;
    linearisedTables_ = 0;
    costUs_ = 0;
    layoutMs_ = 0;
    sizedImages_.clear();
    arrived_.clear();
    imageLayouts_ = 0;
    imageBatch_.stop();
    // The old page goes, with its resources (the browser's first document goes by itself).
    QTextDocument* old = document();
    const bool ours = old != empty_ && old->parent() == this;
    if (tall) {
        // The scroll bar is set while nothing is shown, so that the page is laid out once,
        // at the width it is shown at, and not again as the bar comes or goes.
        setDocument(empty_);
        setVerticalScrollBarPolicy(*tall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    setDocument(made);
    if (tall) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Let go once this event is over: a large page takes a while to free.
    if (ours && old != made) old->deleteLater();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

QString PreviewBrowser::BodyInnerHtml() const {
    static const QRegularExpression open(QStringLiteral("<body(?:\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = open.match(sourceHtml_);
    if (!m.hasMatch()) return sourceHtml_;
    const qsizetype start = m.capturedEnd();
    qsizetype end = sourceHtml_.lastIndexOf(QStringLiteral("</body"), -1, Qt::CaseInsensitive);
    if (end < start) end = sourceHtml_.size();
    return sourceHtml_.mid(start, end - start);
}

QString PreviewBrowser::BodyText() const {
    if (sourceHtml_.isEmpty()) return {};
    // A page not shown whole as a page: its whole text, as plain text shows it uncut.
    if (job_ || asText_ || firstPartOnly_) return PreviewPage::WholeText(sourceHtml_);
    QString text = document()->toPlainText();
    // Images stand in the text as object characters; they have no text of their own. Nor
    // have the break chances the preview added to long words.
    text.remove(QChar::ObjectReplacementCharacter);
    if (breaksAdded_) text.remove(QChar(0x200B));
    // Blanks at a line's end come from the page's layout, not from its text.
    static const QRegularExpression trailing(QStringLiteral("[ \\t]+(?=\\n|$)"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.remove(trailing);
    text = FeedText::CrLfLines(text);
    return text;
}

QVariant PreviewBrowser::loadResource(int type, const QUrl& name) {
    // Whatever is answered here, the document does not look further (it would read local
    // files, or decode data addresses, by itself).
    if (type != QTextDocument::ImageResource) {
        if (type == QTextDocument::StyleSheetResource) return QVariant(QString());
        return QVariant(QByteArray());
    }
    QUrl address = name;
    if (address.isRelative() && base_.isValid()) address = base_.resolved(name);
    // The document keeps what is answered here, so each image is asked for once a page.
    if (IsFetchableImage(address) && !replies_.contains(name)) FetchImage(name, address);
    return Placeholder();
}

void PreviewBrowser::FetchImage(const QUrl& name, const QUrl& address, int attempt) {
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kImageTransferTimeoutMs);
    QNetworkReply* reply = Network().get(request);
    replies_.insert(name, reply);

    // A redirect is followed only to where an image may come from, never from https to http.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        const bool downgrade = reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                               to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (IsFetchableImage(to) && !downgrade) {
            emit reply->redirectAllowed();
        } else {
            reply->abort();
        }
    });
    // Too large: stop as soon as the announced or the received size says so.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxImageBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxImageBytes || reply->bytesAvailable() > kMaxImageBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, name, address, attempt, page = page_] {
        reply->deleteLater();
        if (replies_.value(name) != reply) return;  // dropped with its page
        replies_.remove(name);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (page == page_ && attempt == 0 && status == 0 && reply->error() == QNetworkReply::RemoteHostClosedError) {
            FetchImage(name, address, attempt + 1);
            return;
        }
        if (page != page_ || reply->error() != QNetworkReply::NoError || status < 200 || status > 299) return;
        const QByteArray body = reply->readAll();
        if (body.isEmpty() || body.size() > kMaxImageBytes) return;
        // Decoded away from the window's thread; the result comes back through the event
        // loop, and only while this preview still exists.
        ++decoding_;
        const QPointer<PreviewBrowser> self(this);
        // A picture wider than the page is shown at the page's width, as feed readers do.
        const int fit = std::max(64, viewport()->width() - 2 * static_cast<int>(document()->documentMargin()) - 32);
        QThreadPool::globalInstance()->start([self, body, name, page, fit] {
            // Decoded at the size it is shown at, at most the page's width and the largest
            // picture's height: a picture taller than that would make the page taller than
            // the browser can lay out.
            QBuffer buffer;
            buffer.setData(body);
            QImageReader reader(&buffer);
            QSize size = reader.size();
            if (size.isValid() && (size.width() > fit || size.height() > PreviewPage::kMaxImageSide)) {
                size.scale(std::min(size.width(), fit), std::min(size.height(), PreviewPage::kMaxImageSide),
                           Qt::KeepAspectRatio);
                reader.setScaledSize(size.expandedTo(QSize(1, 1)));
            }
            QImage image = reader.read();
            if (image.width() > fit || image.height() > PreviewPage::kMaxImageSide) {
                image = image.scaled(std::min(image.width(), fit), std::min(image.height(), PreviewPage::kMaxImageSide),
                                     Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, name, page, image] {
                    if (self) self->ImageArrived(page, name, image);
                },
                Qt::QueuedConnection);
        });
    });
}

void PreviewBrowser::ImageArrived(quint64 page, const QUrl& name, const QImage& image) {
    --decoding_;
    if (page != page_ || image.isNull()) return;
    // Gathered, and placed together: each placing may lay the whole page out again.
    arrived_.append({name, image});
    if (!imageBatch_.isActive()) {
        imageBatch_.start(static_cast<int>(std::max<qint64>(kImageBatchMs, 2 * lastLayoutMs_)));
    }
}

void PreviewBrowser::PlaceArrivedImages() {
    const auto arrived = std::exchange(arrived_, {});
    bool moves = false;
    for (const auto& [name, image] : arrived) {
        document()->addResource(QTextDocument::ImageResource, name, image);
        // A picture whose place the page reserves moves nothing when it comes.
        if (!sizedImages_.contains(name)) moves = true;
    }
    if (moves) {
        QElapsedTimer layout;
        layout.start();
        document()->markContentsDirty(0, document()->characterCount());
        // Laid out now, to know how long the next placing is to wait at least.
        (void)document()->documentLayout()->documentSize();
        lastLayoutMs_ = layout.elapsed();
        ++imageLayouts_;
    }
    viewport()->update();
    for (const auto& [name, image] : arrived) emit imageLoaded(name);
}

void PreviewBrowser::AbortFetches() {
    const auto replies = replies_;
    replies_.clear();
    for (const QPointer<QNetworkReply>& r : replies) {
        if (r && !r->isFinished()) r->abort();
    }
}

void PreviewBrowser::LinkClicked(const QUrl& link) {
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        scrollToAnchor(link.fragment());
        return;
    }
    QUrl target = link;
    if (target.isRelative()) {
        if (!base_.isValid()) return;
        target = base_.resolved(link);
    }
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        return;
    }
    mUtil::OpenURL(target.toString(), window());
}

void PreviewBrowser::keyPressEvent(QKeyEvent* event) {
    QTextBrowser::keyPressEvent(event);
    if (!IsModifierKey(event->key())) emit keyPressed();
}
