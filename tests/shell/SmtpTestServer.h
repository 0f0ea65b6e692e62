#pragma once
// A real SMTP server on 127.0.0.1 for the mail tests: Debian's aiosmtpd, started with
// /usr/bin/python3 from tests/fixtures/smtp_server.py, with STARTTLS or TLS from the
// start (throwaway certificates made by openssl once per test program), AUTH, and every
// message it takes handed over as parsed by Python's own mail parser.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <utility>

#include "core/platform/Connection.h"
#include "core/platform/SecretStore.h"
#include "shell/SmtpMail.h"
#include "tests/support/TestSupport.h"

namespace smtp_testing {

// A test CA, a server certificate it signed (for 127.0.0.1 and localhost) and a
// self-signed "rogue" certificate for the same names that nothing trusts.
struct Certificates {
    bool ok = false;
    QString error;
    QString caFile;
    QString serverCert, serverKey;
    QString rogueCert, rogueKey;
};
const Certificates& TestCertificates();

class SmtpTestServer {
public:
    enum class Tls { None, StartTls, Implicit };
    struct Options {
        Tls tls = Tls::None;
        bool rogueCertificate = false;  // a certificate the client does not trust
        QString user;                   // AUTH offered when not empty
        QString password;
        bool authWithoutTls = false;  // the server would take a login without TLS
        bool requireAuth = false;
        bool stall = false;  // accepts, never answers
        // Answers every step before this one, then falls silent with the connection open:
        // "EHLO", "MAIL", "RCPT", "DATA", "EOM" (the end of the message) or "QUIT".
        QString stallAt;
        // Answers this step ("MAIL", "RCPT", "DATA", "EOM", "AUTH") with refuseReply, from
        // its refuseFrom-th time on (the 101st recipient, say).
        QString refuseStep;
        QString refuseReply;
        int refuseFrom = 1;
        int port = 0;  // 0: any free port
    };

    explicit SmtpTestServer(const Options& options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Starts the server and waits until it listens (at most the hang guard).
    bool Start(QString* error);
    int Port() const { return port_; }
    // After a failed Start: the port could not be bound (taken, or not ours to take).
    bool CouldNotListen() const { return couldNotListen_; }

    // The dialogue steps seen so far: CONNECT, STARTTLS, "AUTH tls=1",
    // "CREDENTIALS tls=1 ok=1", MAIL, "RCPT <address>", EOM, DATA (a message taken), QUIT,
    // DISCONNECT (the client went), and "STALL <step>" or "REFUSED <step>" where the
    // options say so.
    QStringList Events() const;
    // The messages taken so far, in order.
    QList<QJsonObject> Messages() const;
    // Waits (running the event loop) until the events hold that line.
    bool WaitForEvent(const QString& event, int timeoutMs = testing_support::kHangGuardMs) const;

private:
    Options options_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    bool couldNotListen_ = false;
};

// What every mail window test runs in: a temporary program folder, the password kept
// with a key file inside it, empty e-mail values, English with the built-in messages,
// and a connection that is up. Unloads every window at the end.
class MailProgramScope {
public:
    MailProgramScope();
    ~MailProgramScope();
    // Stores the e-mail settings as the settings dialog would (and leaves them loaded).
    void StoreSettings(const QString& server, const QString& port, int auth, const QString& user,
                       const QString& password, const QString& fromName, const QString& fromAddress);
    // Copies the delivered "email.tpl" into the program folder.
    void CopyTemplate();
    // Runs what was queued and deletes what was released.
    static void Settle();

    testing_support::TempProgramFolder folder;
    bool connected = true;

private:
    platform::SecretBackend previousBackend_;
    platform::ConnectionProbe previousProbe_;
};

// While it lives, SMTP clients trust the test CA, and their time-outs are only hang
// guards (testing_support::kHangGuardMs to connect and for an answer, twice that in all):
// every send of a test that does not set its own must end before them.
class ClientScope {
public:
    ClientScope();
    ~ClientScope();

private:
    SmtpMail::Timeouts previous_;
};

// While it lives, every limit a send's watchdog sees pass is kept, by the client object
// that sends, as the step awaited then ("MAIL", "QUIT", "message"): the event a test of a
// limit waits for, never the time. Made before the clients it watches, gone after them.
class PassedLimits {
public:
    PassedLimits();
    ~PassedLimits();
    PassedLimits(const PassedLimits&) = delete;
    PassedLimits& operator=(const PassedLimits&) = delete;

    QStringList Of(const SmtpMail* mail) const;
    QStringList All() const;

private:
    mutable std::mutex mutex_;
    QList<std::pair<const SmtpMail*, QString>> passed_;
    SmtpMail::LimitWatcher previous_;
};

// A started server (a failed start is a test failure).
std::unique_ptr<SmtpTestServer> StartServer(const SmtpTestServer::Options& options);
// A server that wants the login "ann" / "s3cret" before it takes mail.
SmtpTestServer::Options LoginServer(SmtpTestServer::Tls tls = SmtpTestServer::Tls::StartTls);

// Text with LF line ends (a mail parser may hand back either).
QString Lf(QString text);

}  // namespace smtp_testing
