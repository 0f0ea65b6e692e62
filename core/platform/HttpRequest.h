#pragma once
// An HTTP request object over QNetworkAccessManager: open, one or more request headers,
// send, ready state, abort and the response decoded to text. Only http and https
// addresses are accepted; redirects are followed but never from https to http; gzip
// answers are unpacked. No user agent is sent unless a caller sets one, and nothing is
// cached.
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace platform {

// Numbers of the failures Open() throws (as platform::VbError).
constexpr long kErrInvalidUrl = static_cast<long>(0x80072EE5u);
constexpr long kErrUnsupportedScheme = static_cast<long>(0x80072EE6u);
constexpr long kErrNotOpened = static_cast<long>(0x8000000Au);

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
    // The body decoded: the Content-Type charset, else a byte-order mark, else the XML
    // declaration's encoding, else UTF-8.
    QString ResponseText() const;
    QByteArray ResponseBody() const { return body_; }
    QString ResponseHeader(const QByteArray& name) const;
    // Set when the exchange failed below HTTP (refused, reset, cut short, TLS, time-out).
    bool TransportFailed() const { return transportError_ != QNetworkReply::NoError; }
    QNetworkReply::NetworkError TransportError() const { return transportError_; }
    QString ErrorString() const { return errorString_; }

signals:
    // The ready state reached kCompleted.
    void completed();

private:
    void OnFinished();

    std::unique_ptr<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> reply_;
    QByteArray method_;
    QUrl url_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    int state_ = kUninitialized;
    int status_ = 0;
    QByteArray body_;
    QByteArray contentType_;
    QList<QPair<QByteArray, QByteArray>> responseHeaders_;
    QNetworkReply::NetworkError transportError_ = QNetworkReply::NoError;
    QString errorString_;
};

// Decodes bytes by the rules of ResponseText: charset label (e.g. from Content-Type),
// else byte-order mark, else XML declaration, else UTF-8. Unknown labels fall back to
// the next rule.
QString DecodeText(const QByteArray& bytes, const QByteArray& charsetLabel);
// The charset parameter of a Content-Type value, or empty.
QByteArray CharsetOf(const QByteArray& contentType);

}  // namespace platform
