#include "shell/SmtpMail.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/MailMessage.h"

Q_LOGGING_CATEGORY(lcSmtp, "tolvane.smtp")

namespace {

std::mutex& TimeoutsMutex() {
    static std::mutex m;
    return m;
}
SmtpMail::Timeouts& StoredTimeouts() {
    static SmtpMail::Timeouts t;
    return t;
}

std::mutex& WatcherMutex() {
    static std::mutex m;
    return m;
}
SmtpMail::LimitWatcher& StoredWatcher() {
    static SmtpMail::LimitWatcher w;
    return w;
}

void GlobalInit() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(done);
}

// libcurl's own limits stand behind the watchdog's (Job::Watch) and are never meant to
// be the ones that end a send: after its own answer time-out libcurl says QUIT and waits
// the whole time again for the answer.
constexpr int kBackstopMs = 1000;

// How long the client object, when it goes, lets the goodbye (QUIT) of a send that has
// told its outcome go on: a server answers it at once, and a silent one is not waited
// for.
constexpr int kGoodbyeGraceMs = 250;

QString TextOf(const char* data, size_t size) {
    return QString::fromUtf8(data, static_cast<qsizetype>(size)).trimmed();
}

// The name the client greets the server with (EHLO): this machine's host name when it
// is a plain one, else "localhost".
QString GreetingName() {
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty() || host.size() > 253) return QStringLiteral("localhost");
    for (QChar c : host) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.') && c != QLatin1Char('-')) {
            return QStringLiteral("localhost");
        }
    }
    return host;
}

}  // namespace

// One send: what the worker thread needs, and the handle a cancel wakes.
//
// The time limits are kept by a watchdog thread beside the transfer, not by libcurl:
// libcurl waits for some answers (the one confirming the message, the one to QUIT)
// inside a blocking call that neither its own limits nor a cancel cut short, and after
// its answer time-out it waits as long again for the answer to QUIT. When a limit
// passes, or on a cancel, the transfer's sockets are shut down, which ends every wait at
// once; nothing is waited for after that.
struct SmtpMail::Job {
    using Clock = std::chrono::steady_clock;
    enum class Limit { None, Connect, Answer, Total };

    std::string url;
    std::string from;
    std::vector<std::string> recipients;
    bool authenticate = false;
    std::string userName;
    std::string password;
    bool implicitTls = false;
    std::string caFile;
    QString server;
    int port = 0;
    Timeouts timeouts;
    QByteArray data;
    qsizetype readPosition = 0;

    std::atomic<bool> cancelled{false};
    std::atomic<bool> limitPassed{false};
    std::mutex multiMutex;
    CURLM* multi = nullptr;  // set while the transfer runs, for curl_multi_wakeup
    std::thread thread;

    // The watchdog's state, under clockMutex.
    std::mutex clockMutex;
    std::condition_variable clockChanged;
    Clock::time_point started;
    bool connecting = true;  // until MAIL FROM is said
    bool awaiting = false;   // something said is unanswered
    Clock::time_point awaitingSince;
    QString awaitedStep;                 // the command ("EHLO", "MAIL", ...), "greeting" or "message"
    Limit passed = Limit::None;          // the limit that ended the send
    QString passedStep;                  // what was awaited then
    bool ended = false;                  // the transfer and its connection are gone
    std::vector<curl_socket_t> sockets;  // the transfer's open sockets
    std::thread watchdog;

    // Worker-thread state.
    SmtpMail* owner = nullptr;
    int lastPercent = -1;
    QString lastStatus;
    QString lastCommand;  // the verb said last
    // The server's last answer, kept for the explanation; the answer to QUIT is not kept,
    // so a refusal stays the reason given.
    QString lastReply;
    bool finalPosted = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    void Post(std::function<void(SmtpMail*)> call) {
        if (finalPosted) return;
        SmtpMail* target = owner;
        QMetaObject::invokeMethod(
            owner, [target, call = std::move(call)] { call(target); }, Qt::QueuedConnection);
    }
    void PostStatus(const QString& text) {
        if (text == lastStatus) return;
        lastStatus = text;
        Post([text](SmtpMail* m) {
            if (m->busy_) emit m->Status(text);
        });
    }
    void PostProgress(int percent) {
        if (percent == lastPercent) return;
        lastPercent = percent;
        Post([percent](SmtpMail* m) {
            if (m->busy_) emit m->Progress(percent);
        });
    }

    void PostFinal(bool ok, const QString& explanation) {
        Post([ok, explanation](SmtpMail* mail) { mail->Finish(ok, explanation); });
        finalPosted = true;
    }

    void Run();
    QString Explain(CURLcode code) const;
    QString ExplainFailure(bool done, CURLcode code);

    void Watch();
    // Ends every wait of the transfer at once (with clockMutex held).
    void ShutDownSockets();
    // From the owner's thread: ends the send, and any goodbye still going on.
    void Stop();
    // From the owner's thread: gives a goodbye still going on a moment to end, then
    // stops it, and waits for the thread.
    void EndGoodbye();
    // Something was said that the server has to answer: `step` is awaited from now, or,
    // unless `restart`, from when the oldest unanswered thing was said.
    void Awaiting(const QString& step, bool restart);
    void Answered();

    // libcurl's callbacks, on the worker thread.
    static curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
    static int CloseSocket(void* user, curl_socket_t socket);
    static size_t ReadBody(char* buffer, size_t size, size_t count, void* user);
    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user);
};

size_t SmtpMail::Job::ReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    const qsizetype room = static_cast<qsizetype>(size * count);
    const qsizetype n = std::min(room, job->data.size() - job->readPosition);
    if (n > 0) {
        std::memcpy(buffer, job->data.constData() + job->readPosition, static_cast<size_t>(n));
        job->readPosition += n;
    }
    return static_cast<size_t>(n);
}

int SmtpMail::Job::OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* job = static_cast<Job*>(user);
    if (job->cancelled.load()) return 1;
    if (ultotal > 0) job->PostProgress(static_cast<int>(ulnow * 100 / ultotal));
    return 0;
}

// Follows the SMTP dialogue for the status texts, the server's last answer and the
// answer limit. The commands' arguments (credentials among them) are never looked at.
int SmtpMail::Job::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* job = static_cast<Job*>(user);
    if (type == CURLINFO_HEADER_IN) {
        job->Answered();
        const QString line = TextOf(data, size);
        if (!line.isEmpty() && job->lastCommand != QLatin1String("QUIT")) {
            job->lastReply = line.section(QLatin1Char('\n'), -1).trimmed();
        }
    } else if (type == CURLINFO_DATA_OUT) {
        // While the message goes out the server says nothing; its answer is awaited
        // from the last piece on.
        job->Awaiting(QStringLiteral("message"), true);
    } else if (type == CURLINFO_HEADER_OUT) {
        const QByteArray command = QByteArray(data, static_cast<qsizetype>(std::min<size_t>(size, 10))).toUpper();
        const qsizetype blank = command.indexOf(' ');
        const QByteArray verb = (blank < 0 ? command : command.left(blank)).trimmed();
        job->lastCommand = QString::fromLatin1(verb);
        job->Awaiting(job->lastCommand, false);
        if (command.startsWith("EHLO") || command.startsWith("HELO")) {
            job->PostStatus(QStringLiteral("Connected to %1.").arg(job->server));
        } else if (command.startsWith("STARTTLS")) {
            job->PostStatus(QStringLiteral("Starting a secure connection ..."));
        } else if (command.startsWith("AUTH")) {
            job->PostStatus(QStringLiteral("Logging in ..."));
        } else if (command.startsWith("MAIL FROM")) {
            job->PostStatus(QStringLiteral("Sending message ..."));
        }
    }
    return 0;
}

curl_socket_t SmtpMail::Job::OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* job = static_cast<Job*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    std::lock_guard<std::mutex> lock(job->clockMutex);
    // Nothing new once the send is over.
    if (job->cancelled.load() || job->passed != Limit::None) return CURL_SOCKET_BAD;
    const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (s == CURL_SOCKET_BAD) return s;
    job->sockets.push_back(s);
    // The server's greeting is the first answer.
    if (!job->awaiting) {
        job->awaiting = true;
        job->awaitingSince = Clock::now();
        job->awaitedStep = QStringLiteral("greeting");
        job->clockChanged.notify_all();
    }
    return s;
}

int SmtpMail::Job::CloseSocket(void* user, curl_socket_t socket) {
    auto* job = static_cast<Job*>(user);
    std::lock_guard<std::mutex> lock(job->clockMutex);
    job->sockets.erase(std::remove(job->sockets.begin(), job->sockets.end(), socket), job->sockets.end());
    return ::close(socket);
}

void SmtpMail::Job::ShutDownSockets() {
    // Only shut down, never closed here: libcurl closes them, and the number of a closed
    // socket could already belong to another file.
    for (const curl_socket_t s : sockets) ::shutdown(s, SHUT_RDWR);
}

void SmtpMail::Job::Stop() {
    cancelled = true;
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        ShutDownSockets();
    }
    std::lock_guard<std::mutex> lock(multiMutex);
    if (multi) curl_multi_wakeup(multi);
}

void SmtpMail::Job::EndGoodbye() {
    {
        std::unique_lock<std::mutex> lock(clockMutex);
        clockChanged.wait_for(lock, std::chrono::milliseconds(kGoodbyeGraceMs), [this] { return ended; });
    }
    Stop();
    if (thread.joinable()) thread.join();
}

void SmtpMail::Job::Awaiting(const QString& step, bool restart) {
    std::lock_guard<std::mutex> lock(clockMutex);
    if (step == QLatin1String("MAIL")) connecting = false;
    // A command said while an answer is still outstanding (the QUIT after a silence)
    // does not start the clock again.
    if (awaiting && !restart) return;
    awaiting = true;
    awaitingSince = Clock::now();
    awaitedStep = step;
    clockChanged.notify_all();
}

void SmtpMail::Job::Answered() {
    std::lock_guard<std::mutex> lock(clockMutex);
    awaiting = false;
    clockChanged.notify_all();
}

// Keeps the limits until the transfer has ended. Once one has passed and the sockets are
// shut, nothing can be waited for any more; should anything be said all the same, its
// answer is given up at the answer limit too.
void SmtpMail::Job::Watch() {
    using std::chrono::milliseconds;
    std::unique_lock<std::mutex> lock(clockMutex);
    while (!ended) {
        Clock::time_point deadline = Clock::time_point::max();
        Limit limit = Limit::None;
        if (passed == Limit::None) {
            deadline = started + milliseconds(timeouts.TotalMs);
            limit = Limit::Total;
            if (connecting && started + milliseconds(timeouts.ConnectMs) < deadline) {
                deadline = started + milliseconds(timeouts.ConnectMs);
                limit = Limit::Connect;
            }
        }
        if (awaiting && awaitingSince + milliseconds(timeouts.ResponseMs) < deadline) {
            deadline = awaitingSince + milliseconds(timeouts.ResponseMs);
            limit = Limit::Answer;
        }
        if (limit == Limit::None) {
            clockChanged.wait(lock);
            continue;
        }
        if (Clock::now() < deadline) {
            clockChanged.wait_until(lock, deadline);
            continue;
        }
        const QString step = awaiting ? awaitedStep : QString();
        if (passed == Limit::None) {
            passed = limit;
            // Whichever limit passed, the step awaited tells whether the message had gone out.
            passedStep = step;
        }
        // Given up: what is said after this is timed afresh.
        awaiting = false;
        // Told before the pass ends anything, so that all that follows from it comes after.
        LimitWatcher watcher;
        {
            std::lock_guard<std::mutex> watcherLock(WatcherMutex());
            watcher = StoredWatcher();
        }
        if (watcher) watcher(owner, step);
        ShutDownSockets();
        limitPassed = true;
        lock.unlock();
        {
            std::lock_guard<std::mutex> multiLock(multiMutex);
            if (multi) curl_multi_wakeup(multi);
        }
        lock.lock();
    }
}

void SmtpMail::Job::Run() {
    PostStatus(QStringLiteral("Connecting to %1:%2 ...").arg(server).arg(port));
    CURL* easy = curl_easy_init();
    CURLM* m = curl_multi_init();
    if (easy == nullptr || m == nullptr) {
        if (easy) curl_easy_cleanup(easy);
        if (m) curl_multi_cleanup(m);
        PostFinal(false, QStringLiteral("The mail transfer could not be started (out of memory)."));
        return;
    }
    curl_slist* rcpt = nullptr;
    for (const std::string& r : recipients) rcpt = curl_slist_append(rcpt, r.c_str());

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    // Credentials only ever go over TLS; without a login, STARTTLS is used when offered.
    if (!implicitTls) curl_easy_setopt(easy, CURLOPT_USE_SSL, authenticate ? CURLUSESSL_ALL : CURLUSESSL_TRY);
    if (authenticate) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, userName.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    }
    // libcurl keeps its own copies.
    std::fill(password.begin(), password.end(), '\0');
    password.clear();
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.ConnectMs + kBackstopMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.TotalMs + kBackstopMs));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((std::max(0, timeouts.ResponseMs) + kBackstopMs + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cancelled send must not wait for a name lookup to finish.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);

    {
        std::lock_guard<std::mutex> lock(multiMutex);
        multi = m;
    }
    started = Clock::now();
    watchdog = std::thread([this] { Watch(); });
    curl_multi_add_handle(m, easy);

    QElapsedTimer clock;
    clock.start();
    bool done = false;
    CURLcode result = CURLE_OK;
    while (!done && !cancelled.load() && !limitPassed.load()) {
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        // The watchdog ends the transfer at TotalMs; this only guards against it not doing so.
        if (clock.elapsed() > timeouts.TotalMs + kBackstopMs + 5000) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(m, nullptr, 0, 500, nullptr);
    }

    // The outcome is told before the connection is closed: a message the server has
    // confirmed is sent, whether or not it answers the QUIT that follows.
    if (done && result == CURLE_OK) {
        PostProgress(100);
        PostStatus(QStringLiteral("Message sent."));
        PostFinal(true, QString());
    } else {
        const QString why = ExplainFailure(done, result);
        qCInfo(lcSmtp).noquote() << "send to" << server << "failed:" << why << "-"
                                 << (done ? curl_easy_strerror(result) : "the transfer was ended") << errorBuffer;
        PostFinal(false, why);
    }

    {
        std::lock_guard<std::mutex> lock(multiMutex);
        multi = nullptr;
    }
    // Closing the connection says QUIT, and the watchdog bounds the wait for its answer. A
    // connection still open goes at the cleanup, through a handle of libcurl's own that
    // reports nothing said: its QUIT is awaited from here.
    Awaiting(QStringLiteral("QUIT"), false);
    curl_multi_remove_handle(m, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(m);
    curl_slist_free_all(rcpt);
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        ended = true;
        clockChanged.notify_all();
    }
    watchdog.join();
}

QString SmtpMail::Job::ExplainFailure(bool done, CURLcode code) {
    if (cancelled.load()) return QStringLiteral("The send was cancelled; the message was not sent.");
    Limit limit = Limit::None;
    QString step;
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        limit = passed;
        step = passedStep;
    }
    // A silence after a refusal (at its QUIT) leaves the refusal the reason.
    if (limit != Limit::None && step != QLatin1String("QUIT")) {
        if (step == QLatin1String("message") && readPosition == data.size()) {
            return QStringLiteral(
                       "The SMTP server %1:%2 took the message but did not confirm it in time, so it may not "
                       "have been delivered.")
                .arg(server)
                .arg(port);
        }
        return Explain(CURLE_OPERATION_TIMEDOUT);
    }
    return Explain(done ? code : CURLE_OPERATION_TIMEDOUT);
}

QString SmtpMail::Job::Explain(CURLcode code) const {
    const QString where = QStringLiteral("%1:%2").arg(server).arg(port);
    const QString detail = QString::fromUtf8(errorBuffer).trimmed().isEmpty()
                               ? QString::fromUtf8(curl_easy_strerror(code))
                               : QString::fromUtf8(errorBuffer).trimmed();
    const QString reply = lastReply.isEmpty() ? QString() : QStringLiteral(" The server answered: ") + lastReply;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral(
                   "The SMTP server \"%1\" could not be found. Please check the server name in the Email Settings.")
            .arg(server);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral(
                   "Could not connect to the SMTP server %1: the connection was refused or the server cannot be "
                   "reached. Please check the server name and port in the Email Settings.")
            .arg(where);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The SMTP server %1 did not answer in time; the message was not sent.").arg(where);
    case CURLE_LOGIN_DENIED: return QStringLiteral("The SMTP server refused the user name or password.") + reply;
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral(
                   "The SMTP server %1 does not offer a secure (TLS) connection, so your user name and password "
                   "were not sent. Use a port on which the server offers TLS (often 587 or 465).")
            .arg(where);
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral(
                   "The certificate of the SMTP server %1 could not be verified (%2). The connection was closed "
                   "and nothing was sent.")
            .arg(where, detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("A secure connection to the SMTP server %1 could not be made (%2).").arg(where, detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        if (!lastReply.isEmpty() && !lastReply.startsWith(QLatin1Char('2')) &&
            !lastReply.startsWith(QLatin1Char('3'))) {
            // libcurl names the refused step ("RCPT failed: 452"), though not for the
            // end of the message; the server's reply says the rest.
            const QString step = QString::fromUtf8(errorBuffer).trimmed();
            return QStringLiteral("The SMTP server refused the message") +
                   (step.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(step)) + QLatin1Char('.') + reply;
        }
        return QStringLiteral("The connection to the SMTP server %1 was lost (%2).").arg(where, detail);
    default: return QStringLiteral("The message could not be sent (%1).").arg(detail) + reply;
    }
}

SmtpMail::Timeouts SmtpMail::CurrentTimeouts() {
    std::lock_guard<std::mutex> lock(TimeoutsMutex());
    return StoredTimeouts();
}

SmtpMail::Timeouts SmtpMail::SetTimeouts(const Timeouts& timeouts) {
    std::lock_guard<std::mutex> lock(TimeoutsMutex());
    const Timeouts previous = StoredTimeouts();
    StoredTimeouts() = timeouts;
    return previous;
}

SmtpMail::LimitWatcher SmtpMail::SetLimitWatcher(LimitWatcher watcher) {
    std::lock_guard<std::mutex> lock(WatcherMutex());
    return std::exchange(StoredWatcher(), std::move(watcher));
}

SmtpMail::SmtpMail(QObject* parent) : QObject(parent) { GlobalInit(); }

SmtpMail::~SmtpMail() {
    if (!job_) return;
    if (busy_) {
        job_->Stop();
        if (job_->thread.joinable()) job_->thread.join();
    } else {
        job_->EndGoodbye();
    }
}

QString SmtpMail::ServerUrl(const QString& server, int port) {
    QString host = server.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    if (host.isEmpty()) return {};
    for (QChar c : host) {
        // Nothing that could end the host part of the address.
        if (c.isSpace() || QStringLiteral("/?#@\\%").contains(c) || c.unicode() < 0x20) return {};
    }
    QUrl url;
    url.setScheme(port == kImplicitTlsPort ? QStringLiteral("smtps") : QStringLiteral("smtp"));
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    url.setPort(port);
    return url.toString(QUrl::FullyEncoded);
}

void SmtpMail::Send() {
    if (busy_) return;
    busy_ = true;
    // The last send has told its outcome; at most its goodbye is still going on.
    if (job_) job_->EndGoodbye();
    job_.reset();

    const auto fail = [this](const QString& why) {
        QMetaObject::invokeMethod(
            this, [this, why] { Finish(false, why); }, Qt::QueuedConnection);
    };
    const QString server = server_.trimmed();
    if (server.isEmpty()) return fail(QStringLiteral("No SMTP server is set. Please enter it in the Email Settings."));
    if (port_ < 1 || port_ > 65535) {
        return fail(
            QStringLiteral("The SMTP port is not a number from 1 to 65535. Please correct it in the Email Settings."));
    }
    const QString url = ServerUrl(server, port_);
    if (url.isEmpty()) {
        return fail(
            QStringLiteral("The SMTP server name \"%1\" is not a valid host name. Please correct it in the Email "
                           "Settings.")
                .arg(MailMessage::OneLine(server)));
    }
    const QString from = fromAddress_.trimmed();
    if (!MailMessage::IsValidAddress(from)) {
        return fail(
            QStringLiteral("The sender's address \"%1\" is not a valid e-mail address. Please correct the From-Email "
                           "in the Email Settings.")
                .arg(MailMessage::OneLine(from)));
    }
    const QStringList recipients = MailMessage::SplitRecipients(recipients_, delimiter_);
    if (recipients.isEmpty()) {
        return fail(
            QStringLiteral("No recipient was given. Please type one or more e-mail addresses, separated by \"%1\".")
                .arg(delimiter_.isEmpty() ? QStringLiteral(";") : delimiter_));
    }
    for (const QString& r : recipients) {
        if (!MailMessage::IsValidAddress(r)) {
            return fail(QStringLiteral("\"%1\" is not a valid e-mail address; the message was not sent.")
                            .arg(MailMessage::OneLine(r)));
        }
    }

    auto job = std::make_shared<Job>();
    job->owner = this;
    job->url = (url + QLatin1Char('/') + GreetingName()).toStdString();
    job->from = ('<' + from + '>').toStdString();
    for (const QString& r : recipients) job->recipients.push_back(('<' + r + '>').toStdString());
    job->authenticate = useAuthentication_;
    if (useAuthentication_) {
        job->userName = userName_.toStdString();
        job->password = password_.toStdString();
    }
    job->implicitTls = port_ == kImplicitTlsPort;
    job->caFile = qEnvironmentVariable(kCaFileVariable).toStdString();
    job->server = server;
    job->port = port_;
    job->timeouts = CurrentTimeouts();

    MailMessage::Message message;
    message.fromAddress = from;
    message.fromName = fromName_;
    message.to = recipients;
    message.subject = subject_;
    message.html = html_;
    job->data = MailMessage::Build(message, QDateTime::currentDateTime(), MailMessage::NewMessageId(from));

    job_ = job;
    // The thread holds the job too, so a cancel never touches freed state.
    job->thread = std::thread([job] { job->Run(); });
}

void SmtpMail::Cancel() {
    if (!busy_ || !job_) return;
    job_->Stop();
}

void SmtpMail::Finish(bool ok, const QString& explanation) {
    if (!busy_) return;
    busy_ = false;
    if (ok) {
        emit SendSuccesful();
    } else {
        emit SendFailed(explanation);
    }
}
