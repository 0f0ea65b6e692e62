#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for tests, running in a thread of its own so
// that a client that waits in any manner is answered. Routes give fixed answers or
// compute them; answers can be held until the test releases them, gzipped, redirected or
// cut off, and a test can act the moment a request has arrived.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace testing_support {

struct HttpRequestRecord {
    QByteArray method;
    QByteArray path;                       // with the query
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;  // e.g. {"Content-Type", "text/xml"}
    QByteArray body;
    // Waits this long before answering. A test does not order events with it: it holds the
    // answer and acts on the request's arrival (held, whenRequested).
    int delayMs = 0;
    // The answer waits until the test calls Release() for its path (a client that goes
    // away meanwhile gets nothing): the client is known to wait for as long as the test
    // needs, and a time-out is certain to come first.
    bool held = false;
    // Runs on the application's thread once the request has arrived, before any answer
    // goes out: also inside a wait of the code under test, which runs the event loop.
    std::function<void()> whenRequested;
    bool gzip = false;            // send the body gzip-compressed with Content-Encoding
    bool dropConnection = false;  // close without answering
    int truncateAfter = -1;       // send this many body bytes, then close (Content-Length stays full)
    // Sends the body over and over, as fast as the client takes it, until this many bytes
    // went out (announced by Content-Length); kEndless sends without end and without a
    // length until the client goes away. 0 sends the body once. The server holds only
    // a little of it at a time.
    qint64 repeatBodyTo = 0;
    static constexpr qint64 kEndless = -1;
    int repeatIntervalMs = 0;  // with repeatBodyTo: the pause between two copies of the body

    static HttpResponse Ok(const QByteArray& body, const QByteArray& contentType = "text/xml");
    static HttpResponse Redirect(const QByteArray& location, int status = 302);
    static HttpResponse Status(int status, const QByteArray& body = {});
};

using HttpHandler = std::function<HttpResponse(const HttpRequestRecord&)>;

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    QString Url(const QString& path) const;

    void Route(const QByteArray& path, const HttpResponse& response);
    void Route(const QByteArray& path, HttpHandler handler);

    QList<HttpRequestRecord> Requests() const;
    int RequestCount(const QByteArray& path) const;

    // Sends the answers held so far for the path (with or without its query); later
    // requests are held again.
    void Release(const QByteArray& path);
    // Requests of the path whose answer is held and whose client still waits for it.
    int Waiting(const QByteArray& path) const;

private:
    friend class HttpServerWorker;
    HttpResponse Answer(const HttpRequestRecord& request);
    void CountWaiting(const QByteArray& path, int change);
    // Queued to the thread that made the server; dropped when the server goes.
    void RunOnTestThread(const std::function<void()>& action);

    mutable QMutex mutex_;
    QMap<QByteArray, HttpHandler> routes_;
    QList<HttpRequestRecord> requests_;
    QMap<QByteArray, int> waiting_;
    quint16 port_ = 0;
    struct Thread;
    std::unique_ptr<Thread> thread_;
};

// gzip (RFC 1952) of the bytes.
QByteArray Gzip(const QByteArray& bytes);

}  // namespace testing_support
