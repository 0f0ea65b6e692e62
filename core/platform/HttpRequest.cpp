#include "core/platform/HttpRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <iconv.h>
#include <optional>
#include <utility>

#include "core/platform/Errors.h"

namespace platform {
namespace {

// Converts with glibc's iconv; false when the label is unknown or the bytes are invalid.
bool IconvDecode(const QByteArray& bytes, const QByteArray& label, QString& out) {
    iconv_t cd = iconv_open("UTF-16LE", label.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    QByteArray result;
    result.resize(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* outPtr = result.data();
    size_t outLeft = static_cast<size_t>(result.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == EILSEQ || errno == EINVAL) {
                // An invalid byte becomes U+FFFD and decoding goes on.
                if (outLeft < 2) break;
                *outPtr++ = static_cast<char>(0xFD);
                *outPtr++ = static_cast<char>(0xFF);
                outLeft -= 2;
                ++in;
                --inLeft;
                continue;
            }
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return false;
    const auto produced = static_cast<qsizetype>(result.size() - static_cast<qsizetype>(outLeft));
    out = QString(reinterpret_cast<const QChar*>(result.constData()), produced / 2);
    return true;
}

bool DecodeWithLabel(const QByteArray& bytes, QByteArray label, QString& out) {
    label = label.trimmed().toLower();
    if (label.isEmpty()) return false;
    // Web content labelled Latin-1 or ASCII is Windows-1252 in practice.
    if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" ||
        label == "iso_8859-1" || label == "l1") {
        label = "windows-1252";
    }
    if (label == "utf-8" || label == "utf8") {
        QStringDecoder d(QStringConverter::Utf8);
        out = d.decode(bytes);
        return true;
    }
    return IconvDecode(bytes, label.toUpper(), out);
}

QByteArray DeclaredEncoding(const QByteArray& bytes) {
    static const QRegularExpression decl(
        QStringLiteral(R"(^\s*<\?xml[^>]*?encoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"));
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(bytes.left(256)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

// The encoding the first bytes give away: a byte-order mark, or the "<" (UTF-32) or "<?"
// (UTF-16) that a document in that form starts with.
std::optional<QStringConverter::Encoding> EncodingOfFirstBytes(const QByteArray& bytes) {
    struct Signature {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
    };
    // Longer signatures first: FF FE 00 00 is UTF-32's mark, not UTF-16's.
    static const Signature signatures[] = {
        {QByteArrayView("\x00\x00\xFE\xFF", 4), QStringConverter::Utf32BE},
        {QByteArrayView("\xFF\xFE\x00\x00", 4), QStringConverter::Utf32LE},
        {QByteArrayView("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
        {QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE},
        {QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE},
        {QByteArrayView("\x00\x00\x00\x3C", 4), QStringConverter::Utf32BE},
        {QByteArrayView("\x3C\x00\x00\x00", 4), QStringConverter::Utf32LE},
        {QByteArrayView("\x00\x3C\x00\x3F", 4), QStringConverter::Utf16BE},
        {QByteArrayView("\x3C\x00\x3F\x00", 4), QStringConverter::Utf16LE},
    };
    for (const Signature& s : signatures) {
        if (bytes.startsWith(s.bytes)) return s.encoding;
    }
    return std::nullopt;
}

// The error the network library reports for an HTTP error status (NoError for any
// other status). A proxy's demand for credentials stays a failure of the exchange.
QNetworkReply::NetworkError ErrorOfStatus(int status) {
    switch (status) {
    case 400:
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    if (status > 500) return QNetworkReply::UnknownServerError;
    if (status >= 400 && status != 407) return QNetworkReply::UnknownContentError;
    return QNetworkReply::NoError;
}

// What the network thread may hold unread before it pauses the download.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

QString TooLargeText() {
    return QStringLiteral("The server's answer is too large: it exceeds the limit of %1 MB, so it was not read.")
        .arg(kMaxResponseBytes / (1024 * 1024));
}

// The idle network managers of the application's thread. A manager starts a thread of
// its own at its first request and ends it when it is destroyed, which costs more than a
// whole request to a near server; so a manager serves one request after another. A few
// are kept for requests that overlap (a feed window's fetch inside the scheduled
// check's wait).
constexpr qsizetype kIdleManagers = 4;

QList<QNetworkAccessManager*>& IdleManagers() {
    static QList<QNetworkAccessManager*> idle;
    return idle;
}

bool OnApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The idle managers end with the application, at the start of its destruction: later,
// the thread of a manager cannot always finish what it still holds.
bool& EndOfIdleManagersArranged() {
    static bool arranged = false;
    return arranged;
}

void EndIdleManagers() {
    qDeleteAll(std::exchange(IdleManagers(), {}));
    EndOfIdleManagersArranged() = false;
}

QNetworkAccessManager* TakeManager() {
    if (OnApplicationThread() && !IdleManagers().isEmpty()) return IdleManagers().takeLast();
    auto* manager = new QNetworkAccessManager;
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

// shareable: nothing of the finished request but its cookies stays in the manager.
void GiveBack(QNetworkAccessManager* manager, bool shareable) {
    if (shareable && OnApplicationThread() && manager->thread() == QThread::currentThread() &&
        IdleManagers().size() < kIdleManagers) {
        if (!std::exchange(EndOfIdleManagersArranged(), true)) qAddPostRoutine(EndIdleManagers);
        // The cookies the request got along its redirects go with it.
        manager->setCookieJar(new QNetworkCookieJar(manager));
        IdleManagers().append(manager);
        return;
    }
    delete manager;
}

}  // namespace

QByteArray CharsetOf(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray v = p.mid(8).trimmed();
            if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\''))) v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

QString DecodeText(const QByteArray& bytes, const QByteArray& charsetLabel) {
    // The bytes themselves outrank a server's label: servers often send a UTF-16 file
    // as "charset=utf-8", never the other way round.
    if (const auto e = EncodingOfFirstBytes(bytes)) {
        QStringDecoder d(*e);
        return d.decode(bytes);
    }
    QString out;
    if (DecodeWithLabel(bytes, charsetLabel, out)) return out;
    if (DecodeWithLabel(bytes, DeclaredEncoding(bytes), out)) return out;
    QStringDecoder d(QStringConverter::Utf8);
    return d.decode(bytes);
}

void WaitStopper::Stop() {
    if (stopped_) return;
    stopped_ = true;
    emit stopped();
}

HttpRequest::HttpRequest(QObject* parent) : QObject(parent) {}

HttpRequest::~HttpRequest() {
    Abort();
    if (manager_) GiveBack(manager_, shareManager_);
}

bool HttpRequest::IsAcceptedUrl(const QString& url) {
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

void HttpRequest::Open(const QString& method, const QString& url) {
    Abort();
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) {
        throw VbError(kErrInvalidUrl, QStringLiteral("The URL is invalid"), QStringLiteral("HttpRequest"));
    }
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw VbError(kErrUnsupportedScheme, QStringLiteral("The URL does not use a recognized protocol"),
                      QStringLiteral("HttpRequest"));
    }
    method_ = method.toUpper().toLatin1();
    url_ = u;
    headers_.clear();
    state_ = kLoading;
    status_ = 0;
    body_.clear();
    contentType_.clear();
    transportError_ = QNetworkReply::NoError;
    errorString_.clear();
}

void HttpRequest::SetRequestHeader(const QString& name, const QString& value) {
    // Header names and values cannot carry line breaks into the request.
    QByteArray n = name.toLatin1(), v = value.toLatin1();
    n.replace('\r', "").replace('\n', "");
    v.replace('\r', "").replace('\n', "");
    headers_.append({n, v});
}

void HttpRequest::Send(const QByteArray& body) {
    if (state_ != kLoading || reply_) {
        throw VbError(kErrNotOpened, QStringLiteral("The request has not been opened"), QStringLiteral("HttpRequest"));
    }
    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& h : headers_) request.setRawHeader(h.first, h.second);
    if (!manager_) manager_ = TakeManager();
    // The manager keeps the credentials of an address for the next request to its server.
    if (!url_.userInfo().isEmpty()) shareManager_ = false;
    // A GET without a body goes out as one: the network library starts it at once, while
    // a custom request (with its empty upload) waits for the event loop's next turn. The
    // scheduled check sends the next feed's request, then parses the answer in hand.
    reply_ = method_ == "GET" && body.isEmpty() ? manager_->get(request)
                                                : manager_->sendCustomRequest(request, method_, body);
    state_ = kLoaded;
    // The network thread stops reading from the server while this much waits unread, so
    // a server faster than this thread cannot pile its answer up in memory. The network
    // library passes the size on only to a request already under way, hence on each
    // arrival of headers (a redirect starts a new one).
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        if (reply_) reply_->setReadBufferSize(kReadBufferBytes);
    });
    // A redirect's own body is not the answer.
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        body_.clear();
        if (!to.userInfo().isEmpty()) shareManager_ = false;
    });
    connect(reply_, &QNetworkReply::readyRead, this, &HttpRequest::OnReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &HttpRequest::OnFinished);
}

void HttpRequest::OnReadyRead() {
    if (QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender()); reply != nullptr && reply == reply_) {
        TakeAvailable(*reply);
    }
}

bool HttpRequest::TakeAvailable(QNetworkReply& reply) {
    if (body_.size() + reply.bytesAvailable() > kMaxResponseBytes) {
        Fail(QNetworkReply::UnknownContentError, TooLargeText());
        return false;
    }
    body_ += reply.readAll();
    return true;
}

void HttpRequest::Fail(QNetworkReply::NetworkError error, const QString& explanation) {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    shareManager_ = false;
    if (reply != nullptr) {
        status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        contentType_ = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Nothing of a failed answer is passed on; its memory goes at once.
    body_ = QByteArray();
    transportError_ = error;
    errorString_ = explanation;
    state_ = kCompleted;
    emit completed();
}

void HttpRequest::OnFinished() {
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply == nullptr || reply != reply_ || !TakeAvailable(*reply)) return;
    status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    contentType_ = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // An HTTP error status is an answer, not a transport failure: the reply then carries
    // exactly the error its status stands for. Any other error (an answer that could not
    // be unpacked, whatever its status) is a failed exchange.
    const QNetworkReply::NetworkError e = reply->error();
    const bool httpAnswer = e != QNetworkReply::NoError && e == ErrorOfStatus(status_);
    transportError_ = httpAnswer ? QNetworkReply::NoError : e;
    errorString_ = transportError_ == QNetworkReply::NoError ? QString() : reply->errorString();
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
    if (transportError_ == QNetworkReply::UnknownContentError && !encoding.isEmpty()) {
        // The network library says little more than "Decompression failed".
        errorString_ = QStringLiteral("The server's answer is compressed (%1) but could not be unpacked: it is damaged "
                                      "or would unpack to an unreasonable size.")
                           .arg(QString::fromLatin1(encoding));
    }
    if (transportError_ != QNetworkReply::NoError) {
        body_ = QByteArray();
        shareManager_ = false;
    }
    reply_ = nullptr;
    reply->deleteLater();
    state_ = kCompleted;
    emit completed();
}

void HttpRequest::Abort() {
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        shareManager_ = false;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    if (state_ != kUninitialized && state_ != kCompleted) state_ = kLoading;
}

HttpRequest::WaitEnd HttpRequest::WaitForAnswer(QTimer& timeout, int timeoutMs, const WaitStopper* stopper) {
    const QPointer<const WaitStopper> alive(stopper);
    timeout.start(timeoutMs);
    QEventLoop loop;
    connect(this, &HttpRequest::completed, &loop, &QEventLoop::quit);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (stopper) {
        connect(stopper, &QObject::destroyed, &loop, &QEventLoop::quit);
        connect(stopper, &WaitStopper::stopped, &loop, &QEventLoop::quit);
    }

    if (state_ != kCompleted) loop.exec();

    // The stopper's owner (and the timer and this request with it) may be gone.
    if (stopper && (!alive || alive->Stopped())) return WaitEnd::Abandoned;
    return state_ == kCompleted ? WaitEnd::Answered : WaitEnd::TimedOut;
}

QString HttpRequest::ResponseText() const { return DecodeText(body_, CharsetOf(contentType_)); }

}  // namespace platform
