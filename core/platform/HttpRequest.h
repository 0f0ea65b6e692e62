#pragma once
// An HTTP request object over QNetworkAccessManager: open, one or more request headers,
// send, ready state, abort and the response decoded to text. Only http and https
// addresses are accepted; redirects are followed but never from https to http; gzip
// answers are unpacked. No user agent is sent unless a caller sets one, and nothing is
// cached. An answer larger than kMaxResponseBytes, or one that cannot be unpacked, is a
// failed exchange: reading stops at the limit, so a server that never ends its answer
// cannot fill the memory.
//
// Requests made one after the other on the application's thread share a network
// manager (each manager starts a thread of its own, which costs more than a request to a
// near server): a request object takes an idle one when it sends and gives it back when
// it is destroyed. Nothing of one request reaches the next: the cookies a request got
// (kept along its redirects) go with it, and a manager that was given credentials in an
// address, or whose exchange was cut off or failed, is not used again.
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QTimer;

namespace platform {

// Numbers of the failures Open() throws (as platform::VbError).
constexpr long kErrInvalidUrl = static_cast<long>(0x80072EE5u);
constexpr long kErrUnsupportedScheme = static_cast<long>(0x80072EE6u);
constexpr long kErrNotOpened = static_cast<long>(0x8000000Au);

// The most an answer may hold (after unpacking). Real feeds and language files are well
// below a few megabytes; tens of megabytes are already extreme.
constexpr qint64 kMaxResponseBytes = 64LL * 1024 * 1024;

// Ends a wait for an answer from outside: its owner calls Stop() when it goes away (a
// window that closes). Destroying the stopper ends the wait as well.
class WaitStopper : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Stop();
    bool Stopped() const { return stopped_; }

signals:
    void stopped();

private:
    bool stopped_ = false;
};

class HttpRequest : public QObject {
    Q_OBJECT
public:
    enum ReadyState { kUninitialized = 0, kLoading = 1, kLoaded = 2, kInteractive = 3, kCompleted = 4 };

    explicit HttpRequest(QObject* parent = nullptr);
    ~HttpRequest() override;

    // True for an absolute http or https address with a host.
    static bool IsAcceptedUrl(const QString& url);

    // Prepares a request; throws platform::VbError for an address it refuses.
    void Open(const QString& method, const QString& url);
    void SetRequestHeader(const QString& name, const QString& value);
    // Sends the request; the answer arrives while events are processed.
    void Send(const QByteArray& body = {});
    // Drops the request in flight (its answer is never seen) and returns to the opened state.
    void Abort();

    int ReadyState() const { return state_; }
    // HTTP status of the answer; 0 when none arrived.
    int Status() const { return status_; }
    // The body decoded as DecodeText does.
    QString ResponseText() const;
    QByteArray ResponseBody() const { return body_; }
    // Set when the exchange failed below HTTP (refused, reset, cut short, TLS, time-out),
    // or when the answer was larger than kMaxResponseBytes or could not be unpacked;
    // ErrorString() then says which, and the body is empty.
    bool TransportFailed() const { return transportError_ != QNetworkReply::NoError; }
    QString ErrorString() const { return errorString_; }

    // How a wait for the answer ended.
    enum class WaitEnd {
        Answered,   // the request completed: an answer (any HTTP status) or a failed exchange
        TimedOut,   // the timer fired first; the request is still pending (abort it)
        Abandoned,  // the stopper was stopped or destroyed during the wait
    };
    // Waits for the sent request in a local event loop, until it completes, timeout fires
    // or stopper (may be null) is stopped or destroyed. Clicks, timers and other windows
    // keep running during the wait; the processor is not kept busy. timeout is started
    // with timeoutMs and left running; its owner stops it. After Abandoned, touch nothing
    // of the stopper's owner: the timer and this request may be gone with it.
    WaitEnd WaitForAnswer(QTimer& timeout, int timeoutMs, const WaitStopper* stopper = nullptr);

signals:
    // The ready state reached kCompleted.
    void completed();

private:
    void OnReadyRead();
    // Moves what the reply holds into the body; false (and the request failed) when
    // that would pass kMaxResponseBytes.
    bool TakeAvailable(QNetworkReply& reply);
    void OnFinished();
    // Ends the request in flight as a failed exchange with the given explanation.
    void Fail(QNetworkReply::NetworkError error, const QString& explanation);

    // Taken from the idle managers at the first Send(), given back on destruction.
    QPointer<QNetworkAccessManager> manager_;
    // Whether the manager may serve the next request object: not after credentials (in
    // an address or a redirect's), nor after an exchange that was cut off or failed
    // (the network library does not always recover a connection it aborted).
    bool shareManager_ = true;
    QPointer<QNetworkReply> reply_;
    QByteArray method_;
    QUrl url_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    int state_ = kUninitialized;
    int status_ = 0;
    QByteArray body_;
    QByteArray contentType_;
    QNetworkReply::NetworkError transportError_ = QNetworkReply::NoError;
    QString errorString_;
};

// Decodes bytes in the order of the XML rules for telling an encoding: a byte-order mark
// (UTF-8, UTF-16, UTF-32) wins; without one, a document whose first bytes are "<" or
// "<?" in UTF-16 or UTF-32 is read so; otherwise the charset label (e.g. from
// Content-Type), else the XML declaration's encoding, else UTF-8. Unknown labels fall
// back to the next rule.
QString DecodeText(const QByteArray& bytes, const QByteArray& charsetLabel);
// The charset parameter of a Content-Type value, or empty.
QByteArray CharsetOf(const QByteArray& contentType);

}  // namespace platform
