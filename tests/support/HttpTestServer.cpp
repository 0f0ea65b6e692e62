/*
 * Accepts connections on the loopback address, parses each request and answers it through a table
 * of handlers, while the test drives it from another thread. A worker object owns the sockets and
 * lives on the server's thread; HttpTestServer posts work to it and waits for it only while
 * starting and ending. A request goes from OnData to Answer, which records it and calls the
 * handler, and back to OnData, which sends, delays or holds the result. Routes, records and
 * waiting counts are shared under mutex_; receive buffers and held answers are touched on the
 * worker's thread alone.
 */
#include "tests/support/HttpTestServer.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

#include "tests/support/TestSupport.h"

namespace testing_support {

HttpResponse HttpResponse::Ok(const QByteArray& body, const QByteArray& contentType) {
    HttpResponse r;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

HttpResponse HttpResponse::Redirect(const QByteArray& location, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

HttpResponse HttpResponse::Status(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    return r;
}

QByteArray Gzip(const QByteArray& bytes) {
    z_stream zs{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    // The buffer holds the worst case, so the single deflate() call with Z_FINISH can write the
    // whole stream; total_out then cuts it to its real length.
    out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 32));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

namespace {
// The path without its query.
QByteArray BarePath(const QByteArray& path) {
    const qsizetype query = path.indexOf('?');
    return query < 0 ? path : path.left(query);
}

// A path without a query matches every query: "/feed" covers "/feed?x=1". A path given with a
// query matches only that exact request.
bool SamePath(const QByteArray& requested, const QByteArray& path) {
    return requested == path || BarePath(requested) == path;
}

QByteArray ReasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A status outside the list still gets a valid status line: 410 is sent as "410 Status".
    default: return "Status";
    }
}
}  // namespace

class HttpServerWorker : public QObject {
public:
    explicit HttpServerWorker(HttpTestServer* owner) : owner_(owner) {}

    quint16 Start(QString* error) {
        server_ = new QTcpServer(this);
        // Port 0 lets the system choose a free port, so servers can run side by side. It also
        // leaves 0 free as the mark of a failed start.
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            *error = server_->errorString();
            return 0;
        }
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several connections, so the queue is emptied each time.
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { OnData(s); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    DropHeld(s);
                    s->deleteLater();
                });
            }
        });
        return server_->serverPort();
    }

    // Sends the answers held for the path so far.
    void Release(const QByteArray& path) {
        QList<Held> stillHeld;
        QList<Held> going;
        for (const Held& h : std::as_const(held_)) (SamePath(h.path, path) ? going : stillHeld).append(h);
        // The entries leave held_ before anything is sent. Sending can close the socket and so
        // call DropHeld, which would otherwise find the entry still there and lower the waiting
        // count a second time.
        held_ = stillHeld;
        for (const Held& h : std::as_const(going)) {
            owner_->CountWaiting(h.path, -1);
            h.send();
        }
    }

private:
    void OnData(QTcpSocket* s) {
        // A request may arrive in several pieces. The bytes add up per socket, and both early
        // returns below leave them in place for the next readyRead.
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        const int headerEnd = static_cast<int>(buf.indexOf("\r\n\r\n"));
        if (headerEnd < 0) return;
        HttpRequestRecord req;
        // Splitting at the line feed leaves a carriage return at the end of each line; trimmed()
        // takes it off.
        const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = static_cast<int>(lines[i].indexOf(':'));
            if (colon > 0)
                req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = req.headers.value("content-length", "0").toInt();
        // The 4 is the blank line that ends the headers. With headerEnd 100 and a Content-Length
        // of 20, the request is whole at 124 bytes.
        if (buf.size() < headerEnd + 4 + length) return;
        req.body = buf.mid(headerEnd + 4, length);
        buf.remove(0, headerEnd + 4 + length);
        const HttpResponse resp = owner_->Answer(req);
        // Told before any answer goes out, so the test acts while the client still waits.
        if (resp.whenRequested) {
            owner_->RunOnTestThread(resp.whenRequested);
        }
        // The answer may go out long after this call, when held or delayed. The guarded pointer
        // turns null once the socket is deleted, and the answer is then dropped.
        QPointer<QTcpSocket> socket(s);
        auto send = [socket, resp, head = req.method == "HEAD"] {
            if (!socket) return;
            if (resp.dropConnection) {
                socket->abort();
                return;
            }
            // A repeated body takes its own way out: gzip and truncateAfter are not looked at
            // there.
            if (resp.repeatBodyTo != 0) {
                Stream(socket, resp);
                return;
            }
            QByteArray body = resp.gzip ? Gzip(resp.body) : resp.body;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + ReasonOf(resp.status) + "\r\n";
            for (const auto& h : resp.headers) out += h.first + ": " + h.second + "\r\n";
            if (resp.gzip) out += "Content-Encoding: gzip\r\n";
            // The length is that of the whole body, after compression, even when a HEAD request
            // gets no body or truncateAfter cuts it short. The client of a cut answer thus sees
            // the connection close too early.
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            if (!head) out += resp.truncateAfter >= 0 ? body.left(resp.truncateAfter) : body;
            socket->write(out);
            socket->flush();
            socket->disconnectFromHost();
        };
        if (resp.held) {
            held_.append(Held{s, req.path, send});
            owner_->CountWaiting(req.path, +1);
        } else if (resp.delayMs > 0) {
            QTimer::singleShot(resp.delayMs, this, send);
        } else {
            send();
        }
    }

    // A client that went away waits for nothing any more.
    void DropHeld(QTcpSocket* s) {
        // Goes backwards, so that removing an entry does not shift those still to be looked at.
        for (qsizetype i = held_.size() - 1; i >= 0; --i) {
            if (held_[i].socket != s) continue;
            owner_->CountWaiting(held_[i].path, -1);
            held_.removeAt(i);
        }
    }

    // Writes copies of the body while little is waiting in the socket, so that an endless
    // answer costs the server almost no memory.
    static void Stream(QTcpSocket* socket, const HttpResponse& resp) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + ReasonOf(resp.status) + "\r\n";
        for (const auto& h : resp.headers) head += h.first + ": " + h.second + "\r\n";
        // An endless answer names no length; only the end of the connection can end it.
        if (resp.repeatBodyTo > 0) head += "Content-Length: " + QByteArray::number(resp.repeatBodyTo) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        QByteArray piece = resp.body.isEmpty() ? QByteArray("x") : resp.body;
        // Without pauses, large pieces keep the writing cheap.
        if (resp.repeatIntervalMs == 0) piece = piece.repeated(std::max<qsizetype>(1, 65536 / piece.size()));
        // The function below is copied into two connections, so the count of bytes sent is shared
        // between the copies.
        auto sent = std::make_shared<qint64>(0);
        auto* pause = new QTimer(socket);
        pause->setSingleShot(true);
        auto more = [socket, piece, sent, pause, total = resp.repeatBodyTo, interval = resp.repeatIntervalMs] {
            constexpr qint64 kHeldBytes = 256 * 1024;
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kHeldBytes &&
                   !pause->isActive() && (total < 0 || *sent < total)) {
                // The last piece is cut to the announced length. With a body of 10 bytes, a total
                // of 25 and a pause, the pieces are 10, 10 and 5 bytes.
                const QByteArray out = total > 0 ? piece.left(total - *sent) : piece;
                socket->write(out);
                *sent += out.size();
                // The rest still waiting is written before the connection closes.
                if (total > 0 && *sent >= total) socket->disconnectFromHost();
                if (interval > 0) pause->start(interval);
            }
        };
        // Writing resumes when the socket has passed bytes on or when the pause is over; the
        // conditions of the loop decide whether there is anything to do.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(pause, &QTimer::timeout, socket, more);
        more();
    }

    struct Held {
        QTcpSocket* socket;  // compared only: it may be gone
        QByteArray path;
        std::function<void()> send;
    };

    HttpTestServer* owner_;
    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<Held> held_;
};

struct HttpTestServer::Thread {
    QThread thread;
    HttpServerWorker* worker = nullptr;
    // Lives on the test's thread: what runs there for the server goes with the server.
    QObject testThread;
};

HttpTestServer::HttpTestServer() : thread_(std::make_unique<Thread>()) {
    thread_->worker = new HttpServerWorker(this);
    thread_->worker->moveToThread(&thread_->thread);
    thread_->thread.start();
    QSemaphore ready;
    QString error;
    // The worker already belongs to the other thread, so this call is queued there. The semaphore
    // keeps the constructor waiting until Start() is done: the references to its locals stay valid
    // and port_ is set before it is read.
    QMetaObject::invokeMethod(thread_->worker, [this, &ready, &error] {
        port_ = thread_->worker->Start(&error);
        ready.release();
    });
    ready.acquire();
    // Said at once: every request of the test would fail without telling why.
    if (port_ == 0) {
        ADD_FAILURE() << "The HTTP test server cannot listen on 127.0.0.1: " << error.toStdString();
        return;
    }
    const QString problem = LoopbackProblem(port_);
    if (!problem.isEmpty()) ADD_FAILURE() << "The HTTP test server: " << problem.toStdString();
}

HttpTestServer::~HttpTestServer() {
    // Sockets and timers must be destroyed on the thread they live on, so the worker is deleted
    // there. The call blocks until that is done; only then is the event loop told to stop.
    QMetaObject::invokeMethod(
        thread_->worker, [this] { delete thread_->worker; }, Qt::BlockingQueuedConnection);
    thread_->thread.quit();
    thread_->thread.wait();
}

QString HttpTestServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void HttpTestServer::Route(const QByteArray& path, const HttpResponse& response) {
    Route(path, [response](const HttpRequestRecord&) { return response; });
}

void HttpTestServer::Route(const QByteArray& path, HttpHandler handler) {
    QMutexLocker lock(&mutex_);
    routes_.insert(path, std::move(handler));
}

QList<HttpRequestRecord> HttpTestServer::Requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

void HttpTestServer::RunOnTestThread(const std::function<void()>& action) {
    // Posted without waiting for the action. If the action calls Release(), that call is posted
    // back and runs after OnData has finished, so it finds the answer already held.
    QMetaObject::invokeMethod(&thread_->testThread, action, Qt::QueuedConnection);
}

void HttpTestServer::Release(const QByteArray& path) {
    QMetaObject::invokeMethod(thread_->worker, [this, path] { thread_->worker->Release(path); });
}

int HttpTestServer::Waiting(const QByteArray& path) const {
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) n += SamePath(it.key(), path) ? it.value() : 0;
    return n;
}

void HttpTestServer::CountWaiting(const QByteArray& path, int change) {
    QMutexLocker lock(&mutex_);
    waiting_[path] += change;
}

int HttpTestServer::RequestCount(const QByteArray& path) const {
    QMutexLocker lock(&mutex_);
    int n = 0;
    // Compares the whole path with its query, unlike Waiting(): "/feed" does not count
    // "/feed?x=1".
    for (const auto& r : requests_) n += r.path == path ? 1 : 0;
    return n;
}

HttpResponse HttpTestServer::Answer(const HttpRequestRecord& request) {
    HttpHandler handler;
    {
        QMutexLocker lock(&mutex_);
        requests_.append(request);
        // An exact route, query included, wins over the route of the bare path.
        handler = routes_.value(request.path);
        if (!handler) {
            handler = routes_.value(BarePath(request.path));
        }
    }
    if (!handler) return HttpResponse::Status(404, "<html><body>Not Found</body></html>");
    // The handler runs on the server's thread with the mutex released, so it may call Requests()
    // or Route() without locking itself out.
    return handler(request);
}

}  // namespace testing_support
