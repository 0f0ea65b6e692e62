#include "shell/PreviewBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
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
#include <QWaitCondition>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "core/mUtil.h"
#include "core/platform/HttpRequest.h"
#include "feeds/FeedText.h"
#include "shell/PreviewPage.h"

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

// One page being read and measured away from the window's thread. The browser that asked
// for it is told when it is ready, unless it no longer wants it (it showed another page,
// or it is gone): the worker tells it only under the lock that the browser takes to say so.
struct PreviewJob {
    QMutex mutex;
    QWaitCondition ready;
    PreviewBrowser* receiver = nullptr;
    QString source;
    QString styleSheet;
    bool done = false;
    PreviewPage::Page page;
};

namespace {

int& PrepareDeadlineMs() {
    static int deadline = PreviewBrowser::kPrepareDeadlineMs;
    return deadline;
}

// The threads that read pages: two, so that one page that takes long to read does not hold
// up the next. Never destroyed: a page still being read when the program ends must not
// hold up its end.
QThreadPool& PageReaders() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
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
    connect(this, &QTextBrowser::anchorClicked, this, &PreviewBrowser::LinkClicked);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (job_) ShowAsPlainText();
    });
    imageBatch_.setSingleShot(true);
    connect(&imageBatch_, &QTimer::timeout, this, &PreviewBrowser::PlaceArrivedImages);
}

PreviewBrowser::~PreviewBrowser() {
    DropJob();
    AbortFetches();
}

void PreviewBrowser::SetPrepareDeadlineMs(int ms) { PrepareDeadlineMs() = ms > 0 ? ms : kPrepareDeadlineMs; }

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
        SetShown(QString());
    } else if (ShowsAsPlainText(html)) {
        ShowAsPlainText();
    } else {
        auto job = std::make_shared<PreviewJob>();
        job->receiver = this;
        job->source = html;
        job->styleSheet = styleSheet_;
        job_ = job;
        deadline_.start(PrepareDeadlineMs());
        PageReaders().start([job] {
            {
                QMutexLocker lock(&job->mutex);
                if (!job->receiver) return;  // no longer wanted before it began
            }
            PreviewPage::Page page = PreviewPage::Prepare(job->source, job->styleSheet);
            QMutexLocker lock(&job->mutex);
            job->page = std::move(page);
            job->done = true;
            job->ready.wakeAll();
            if (PreviewBrowser* receiver = job->receiver) {
                QMetaObject::invokeMethod(
                    receiver, [receiver, job] { receiver->JobDone(job); }, Qt::QueuedConnection);
            }
        });
    }
    emit navigateComplete(target);
    if (!job_) emit documentComplete();
}

void PreviewBrowser::DropJob() {
    deadline_.stop();
    if (!job_) return;
    QMutexLocker lock(&job_->mutex);
    job_->receiver = nullptr;
    lock.unlock();
    job_.reset();
}

void PreviewBrowser::JobDone(const std::shared_ptr<PreviewJob>& job) {
    if (job != job_) return;  // a page shown otherwise meanwhile
    ShowPrepared(job);
}

void PreviewBrowser::FinishPage() {
    if (!job_) return;
    const std::shared_ptr<PreviewJob> job = job_;
    {
        QMutexLocker lock(&job->mutex);
        const int left = std::max(0, deadline_.remainingTime());
        if (!job->done) job->ready.wait(&job->mutex, QDeadlineTimer(left));
        if (!job->done) {
            lock.unlock();
            ShowAsPlainText();
            return;
        }
    }
    ShowPrepared(job);
}

void PreviewBrowser::ShowPrepared(const std::shared_ptr<PreviewJob>& job) {
    DropJob();
    const PreviewPage::Page& page = job->page;
    SetShown(page.html);
    firstPartOnly_ = page.firstPartOnly;
    breaksAdded_ = page.breaksAdded;
    tableLevels_ = page.tableLevels;
    linearisedTables_ = page.linearisedTables;
    costUs_ = page.costUs;
    for (const QString& src : page.sizedImages) sizedImages_.insert(QUrl(src));
    emit documentComplete();
}

void PreviewBrowser::ShowAsPlainText() {
    const bool pending = job_ != nullptr;
    DropJob();
    bool cut = false, breaks = false;
    SetShown(AsPlainPage(sourceHtml_, &cut, &breaks));
    firstPartOnly_ = cut;
    breaksAdded_ = breaks;
    asText_ = true;
    if (pending) emit documentComplete();
}

void PreviewBrowser::SetShown(const QString& html) {
    firstPartOnly_ = false;
    asText_ = false;
    breaksAdded_ = false;
    tableLevels_ = 0;
    linearisedTables_ = 0;
    costUs_ = 0;
    sizedImages_.clear();
    arrived_.clear();
    imageLayouts_ = 0;
    imageBatch_.stop();
    // Resources of the old page are dropped with it.
    document()->clear();
    if (html.isEmpty()) {
        clear();
    } else {
        setHtml(html);
    }
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

namespace {

bool NameIs(QStringView name, const char* other) {
    return name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

bool NameIsOneOf(QStringView name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (NameIs(name, n)) return true;
    }
    return false;
}

// Elements whose text is no text of the page: a style sheet, a script, the window title.
bool HoldsNoPageText(QStringView name) { return NameIsOneOf(name, {"style", "script", "title"}); }

// Elements that start a line of their own in plain text.
bool BreaksTheLine(QStringView name) {
    return NameIsOneOf(name, {"br", "p",  "div", "tr",         "li",  "dt", "dd",    "h1", "h2", "h3",
                              "h4", "h5", "h6",  "blockquote", "pre", "hr", "table", "ul", "ol", "dl"});
}

// Walks the tags of a page once: calls onTag(name, closing, selfClosing) for each, and
// onText(text) for the text between them; comments and declarations are skipped. Either
// callback ends the walk by returning false.
template <typename OnTag, typename OnText>
void WalkMarkup(const QString& html, OnTag onTag, OnText onText) {
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            onText(QStringView(html).mid(i));
            return;
        }
        if (lt > i && !onText(QStringView(html).mid(i, lt - i))) return;
        if (QStringView(html).mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const qsizetype gt = html.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) {
            onText(QStringView(html).mid(lt));
            return;
        }
        qsizetype p = lt + 1;
        const bool closing = p < gt && html[p] == QLatin1Char('/');
        if (closing) ++p;
        const qsizetype start = p;
        while (p < gt && (html[p].isLetterOrNumber() || html[p] == QLatin1Char(':') || html[p] == QLatin1Char('-')))
            ++p;
        if (p > start && html[start].isLetter() &&
            !onTag(QStringView(html).mid(start, p - start), closing, html[gt - 1] == QLatin1Char('/'))) {
            return;
        }
        i = gt + 1;
    }
}

// The text of a page as lines of plain text, no more than a number of characters and, when
// bounded, no more than the preview lays out in its budget, its slow text bounded as in a
// page: what follows is not even read, however large the page.
class PlainLines {
public:
    PlainLines(qsizetype maxChars, bool bounded) : max_(maxChars), bounded_(bounded) {}

    // Text of the page, character references still undecoded; false once full.
    bool Text(QStringView text) {
        while (!full_) {
            const qsizetype lf = text.indexOf(QLatin1Char('\n'));
            pending_ += lf < 0 ? text : text.left(lf);
            if (lf >= 0) {
                EndLine();
                text = text.mid(lf + 1);
            } else {
                // A line that goes on and on is read no further than it can be shown.
                if (pending_.size() > 2 * (max_ - total_) + 1024) EndLine();
                break;
            }
        }
        return !full_;
    }
    // A tag: blanks keep the words of neighbouring elements apart, blocks start a line.
    bool Tag(QStringView name) {
        if (BreaksTheLine(name)) {
            EndLine();
        } else {
            pending_ += QLatin1Char(' ');
        }
        return !full_;
    }
    QStringList Finish() {
        EndLine();
        return lines_;
    }
    // True when the text went on beyond what is shown.
    bool Cut() const { return full_; }
    bool BreaksAdded() const { return bounds_.BreaksAdded(); }

private:
    void EndLine() {
        if (full_) return;
        QString line = FeedText::DecodeHtmlEntities(pending_).simplified();
        pending_.clear();
        if (line.isEmpty()) return;
        if (bounded_) {
            QString shown;
            const double before = bounds_.CostUs();
            bounds_.Append(line, shown);
            bounds_.EndLine();
            // Each line is an element of the page, and its text costs what it shapes.
            const double us = PreviewPage::kReadCostUs + PreviewPage::kElementCostUs + bounds_.CostUs() - before;
            if (cost_ + us > PreviewPage::kLayoutBudgetUs) {
                const double share = std::max(0.0, (PreviewPage::kLayoutBudgetUs - cost_) / us);
                shown.truncate(static_cast<qsizetype>(static_cast<double>(shown.size()) * share));
                Full(shown);
                return;
            }
            cost_ += us;
            line = shown;
        }
        // Each line counts with its line break.
        if (line.size() + 1 > max_ - total_) {
            line.truncate(std::max<qsizetype>(0, max_ - total_ - 1));
            Full(line);
            return;
        }
        total_ += line.size() + 1;
        lines_ << line;
    }
    // The last line, cut at the end of a word where there is one.
    void Full(QString line) {
        const qsizetype blank = line.lastIndexOf(QLatin1Char(' '));
        if (blank > 0) line.truncate(blank);
        if (!line.isEmpty() && line.back().isHighSurrogate()) line.chop(1);
        lines_ << line + QStringLiteral(" ...");
        full_ = true;
    }

    const qsizetype max_;
    const bool bounded_;
    qsizetype total_ = 0;
    double cost_ = 0;
    QString pending_;
    QStringList lines_;
    bool full_ = false;
    PreviewPage::TextBounds bounds_;
};

// The plain text of a page, at most maxChars of it.
PlainLines PlainTextOf(const QString& html, qsizetype maxChars, bool bounded) {
    PlainLines lines(maxChars, bounded);
    QString skipped;  // the element whose contents are no page text, while inside it
    WalkMarkup(
        html,
        [&](QStringView name, bool closing, bool selfClosing) {
            if (!skipped.isEmpty()) {
                if (closing && name.compare(skipped, Qt::CaseInsensitive) == 0) skipped.clear();
                return true;
            }
            if (!closing && !selfClosing && HoldsNoPageText(name)) {
                skipped = name.toString();
                return true;
            }
            return lines.Tag(name);
        },
        [&](QStringView text) { return !skipped.isEmpty() || lines.Text(text); });
    return lines;
}

}  // namespace

QString PreviewBrowser::CutShortNote() {
    return QStringLiteral("Only the first part of this Item is shown here, as plain text: it is too large to preview "
                          "in full. Export it to TXT or HTML, or View Online, to read the whole Item.");
}

QString PreviewBrowser::AsPlainPage(const QString& html, bool* cut, bool* breaksAdded) {
    PlainLines text = PlainTextOf(html, kMaxPlainChars, true);
    const QStringList lines = text.Finish();
    QString page = Qt::convertFromPlainText(lines.join(QLatin1Char('\n')), Qt::WhiteSpaceNormal);
    if (text.Cut()) {
        page.prepend(QStringLiteral("<p><i>") + CutShortNote().toHtmlEscaped() + QStringLiteral("</i></p>"));
    }
    if (cut) *cut = text.Cut();
    if (breaksAdded) *breaksAdded = text.BreaksAdded();
    return page;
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

QString PreviewBrowser::BodyText() {
    FinishPage();
    if (sourceHtml_.isEmpty()) return {};
    if (firstPartOnly_) {
        // The whole text, as the plain page would show it uncut.
        const qsizetype all = std::numeric_limits<qsizetype>::max() / 4;
        return PlainTextOf(sourceHtml_, all, false).Finish().join(QStringLiteral("\r\n"));
    }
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
