#pragma once
// The SMTP client the send dialog uses: one new object per message. Set the values,
// call Send(); the transfer runs on a worker thread (libcurl) and the object reports on
// the thread it lives on (the user-interface thread) through Progress and Status, and
// ends every send with exactly one of SendSuccesful and SendFailed.
//
// Safety: the server's certificate is verified against the system's trust store (or the
// CA file named by TOLVANE_SMTP_CA_FILE, which replaces it); port 465 speaks TLS from the
// start, other ports upgrade with STARTTLS when the server offers it, and with
// authentication on the user name and password go only over TLS: a server without TLS
// gets no credentials and the send fails. Addresses with line breaks are refused, and a
// subject or a name cannot add a header (MailMessage).
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class SmtpMail : public QObject {
    Q_OBJECT

public:
    // How long a send may take. Every send ends within TotalMs; until MAIL FROM is said
    // (the connection, TLS, the greeting and the login) within ConnectMs; and a server that
    // stops answering is given up ResponseMs after what it left unanswered, unless one of
    // the other limits comes first. Once: nothing is waited for after a limit has passed
    // (not even the answer to QUIT). A message that went out whole before a limit passed
    // is reported as possibly not delivered, not as unsent.
    struct Timeouts {
        int ConnectMs = 20000;   // until MAIL FROM is said (connection, TLS, greeting, login)
        int ResponseMs = 30000;  // for one answer of the server
        int TotalMs = 120000;    // for the whole send
    };
    static Timeouts CurrentTimeouts();
    // Returns the previous ones (tests shorten them).
    static Timeouts SetTimeouts(const Timeouts& timeouts);

    // For tests: called on a send's watchdog thread each time one of its limits passes,
    // before the pass ends anything, with the client object that sends and the step awaited
    // then ("EHLO", "QUIT", "message" for the confirmation of the message; empty when none
    // was). It must not call the client. Returns the previous one.
    using LimitWatcher = std::function<void(const SmtpMail* mail, const QString& step)>;
    static LimitWatcher SetLimitWatcher(LimitWatcher watcher);

    // The environment variable naming a PEM file of certificate authorities to trust
    // instead of the system's store (a private mail server's own CA).
    static constexpr const char* kCaFileVariable = "TOLVANE_SMTP_CA_FILE";
    // The port that speaks TLS from the first byte (SMTPS).
    static constexpr int kImplicitTlsPort = 465;

    explicit SmtpMail(QObject* parent = nullptr);
    // Cancels a running send and waits for its thread; no event follows. The goodbye
    // (QUIT) of a send that has ended gets a moment to end first.
    ~SmtpMail() override;

    // ---- Values read when Send() starts ----
    void SetServer(const QString& server) { server_ = server; }
    void SetPort(qint32 port) { port_ = port; }
    void SetUseAuthentication(bool on) { useAuthentication_ = on; }
    void SetUserName(const QString& userName) { userName_ = userName; }
    void SetPassword(const QString& password) { password_ = password; }
    // The recipients as typed, separated by the delimiter (";" unless set).
    void SetRecipient(const QString& recipients) { recipients_ = recipients; }
    void SetRecipientDelimiter(const QString& delimiter) { delimiter_ = delimiter; }
    void SetFrom(const QString& address) { fromAddress_ = address; }
    void SetFromDisplayName(const QString& name) { fromName_ = name; }
    void SetSubject(const QString& subject) { subject_ = subject; }
    void SetMessage(const QString& html) { html_ = html; }

    // Starts the send and returns at once. Values that cannot be sent (no server, a port
    // outside 1 to 65535, no recipient, an invalid address) end it with SendFailed.
    // A second call while a send runs does nothing.
    void Send();
    // Ends a running send: its final event (SendFailed, or SendSuccesful when the server
    // had already taken the message) follows shortly. Nothing is sent again.
    void Cancel();
    // True from Send() until the final event has been raised.
    bool IsBusy() const { return busy_; }

    // The address libcurl is given for a server and port: "smtps://" for port 465,
    // else "smtp://"; empty when the server name cannot be an address.
    static QString ServerUrl(const QString& server, int port);

signals:
    void Progress(qint32 PercentComplete);
    void Status(const QString& Status);
    // Raised once the server has confirmed the message, before the goodbye.
    void SendSuccesful();
    // A refusal is explained with the server's own reply (code and text).
    void SendFailed(const QString& Explanation);

private:
    struct Job;
    void Finish(bool ok, const QString& explanation);

    QString server_;
    qint32 port_ = 25;
    bool useAuthentication_ = false;
    QString userName_;
    QString password_;
    QString recipients_;
    QString delimiter_ = QStringLiteral(";");
    QString fromAddress_;
    QString fromName_;
    QString subject_;
    QString html_;

    bool busy_ = false;
    std::shared_ptr<Job> job_;
};
