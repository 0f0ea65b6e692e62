// The SMTP client against a real SMTP server on 127.0.0.1 (aiosmtpd with STARTTLS, TLS
// from the start and AUTH): what arrives (envelope, headers, body as a mail parser reads
// them), and how each kind of failure ends: always with exactly one final event, raised
// on the user-interface thread after Send() has returned, within a bounded time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "shell/SmtpMail.h"
#include "tests/shell/SmtpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using smtp_testing::Lf;
using smtp_testing::LoginServer;
using smtp_testing::SmtpTestServer;
using smtp_testing::StartServer;
using testing_support::WaitUntil;
using Tls = SmtpTestServer::Tls;

namespace {

// Every event one send raised.
struct SendRecord {
    QList<int> progress;
    QStringList statuses;
    int successes = 0;
    int failures = 0;
    QString explanation;
    bool eventDuringSend = false;  // an event raised inside Send() itself
    bool offUiThread = false;      // an event raised on another thread
    qint64 finalMs = -1;           // from Send() to the final event
    int Finals() const { return successes + failures; }
};

// Runs what was queued meanwhile: a second final event of a send, say.
void SettleEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class Recorder {
public:
    explicit Recorder(SmtpMail& mail) {
        const auto seen = [this] {
            if (inSend_) record.eventDuringSend = true;
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) record.offUiThread = true;
        };
        QObject::connect(&mail, &SmtpMail::Progress, &mail, [this, seen](qint32 p) {
            seen();
            record.progress << p;
        });
        QObject::connect(&mail, &SmtpMail::Status, &mail, [this, seen](const QString& s) {
            seen();
            record.statuses << s;
        });
        QObject::connect(&mail, &SmtpMail::SendSuccesful, &mail, [this, seen] {
            seen();
            ++record.successes;
            record.finalMs = clock_.elapsed();
            if (onFinal) onFinal();
        });
        QObject::connect(&mail, &SmtpMail::SendFailed, &mail, [this, seen](const QString& why) {
            seen();
            ++record.failures;
            record.finalMs = clock_.elapsed();
            record.explanation = why;
            if (onFinal) onFinal();
        });
        mail_ = &mail;
    }
    void Start() {
        clock_.start();
        inSend_ = true;
        mail_->Send();
        inSend_ = false;
    }
    // Waits for the final event, then runs what was queued with it, where a second one
    // would be.
    void Wait() {
        WaitUntil([this] { return record.Finals() > 0; });
        SettleEvents();
    }
    SendRecord record;
    std::function<void()> onFinal;  // runs at the final event

private:
    SmtpMail* mail_ = nullptr;
    QElapsedTimer clock_;
    bool inSend_ = false;
};

class SmtpClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(smtp_testing::TestCertificates().ok) << smtp_testing::TestCertificates().error.toStdString();
    }

    static void Configure(SmtpMail& mail, int port, bool login, const QString& password = QStringLiteral("s3cret")) {
        mail.SetServer(QStringLiteral("127.0.0.1"));
        mail.SetPort(port);
        mail.SetUseAuthentication(login);
        if (login) {
            mail.SetUserName(QStringLiteral("ann"));
            mail.SetPassword(password);
        }
        mail.SetRecipient(QStringLiteral("bob@example.test"));
        mail.SetFrom(QStringLiteral("ann@example.test"));
        mail.SetFromDisplayName(QStringLiteral("Ann"));
        mail.SetSubject(QStringLiteral("An article"));
        mail.SetMessage(QStringLiteral("<p>Hello</p>"));
    }

    static SendRecord Send(SmtpMail& mail) {
        Recorder recorder(mail);
        recorder.Start();
        recorder.Wait();
        return recorder.record;
    }

    static void ExpectOneFinal(const SendRecord& r) {
        EXPECT_EQ(r.Finals(), 1) << "successes " << r.successes << ", failures " << r.failures;
        EXPECT_FALSE(r.eventDuringSend);
        EXPECT_FALSE(r.offUiThread);
    }

    // One send to each of servers that fall silent at the given steps, all started at once,
    // so that a test waits a limit once.
    struct StalledSends {
        std::vector<std::unique_ptr<SmtpTestServer>> servers;
        std::vector<std::unique_ptr<SmtpMail>> mails;
        std::vector<std::unique_ptr<Recorder>> recorders;
    };
    static void StartStalledSends(const QStringList& steps, StalledSends& sends) {
        for (const QString& step : steps) {
            SmtpTestServer::Options o;
            o.stallAt = step;
            sends.servers.push_back(StartServer(o));
            ASSERT_GT(sends.servers.back()->Port(), 0);
            sends.mails.push_back(std::make_unique<SmtpMail>());
            Configure(*sends.mails.back(), sends.servers.back()->Port(), false);
            sends.recorders.push_back(std::make_unique<Recorder>(*sends.mails.back()));
        }
        for (auto& r : sends.recorders) r->Start();
    }

    smtp_testing::ClientScope client_;
};

TEST_F(SmtpClient, DeliversAnHtmlMessageOverStartTlsWithLogin) {
    auto server = StartServer(LoginServer(Tls::StartTls));
    ASSERT_GT(server->Port(), 0);

    const QString name = QString::fromUtf8("Jürgen Müller-Lüdenscheidt");
    const QString subject = QString::fromUtf8("Grüße aus Köln – ein Artikel für dich 📰, und ein langer Betreff, "
                                              "der über mehrere kodierte Wörter gefaltet werden muss");
    // A line far beyond SMTP's limit, "=" signs, trailing blanks, a leading dot and
    // non-ASCII text: all must come back exactly.
    QString html = QString::fromUtf8("<p>Schöne Grüße = viele Grüße</p>   \n.leading dot\r\n<div>");
    for (int i = 0; i < 300; ++i) html += QStringLiteral("word%1 ").arg(i);
    html += QStringLiteral("</div>\r\n<p>Ende</p>");

    SmtpMail mail;
    Configure(mail, server->Port(), true);
    mail.SetRecipient(QStringLiteral("  bob@example.test ;; ;carol@example.test;  "));
    mail.SetFromDisplayName(name);
    mail.SetSubject(subject);
    mail.SetMessage(html);
    const SendRecord r = Send(mail);

    ExpectOneFinal(r);
    EXPECT_EQ(r.successes, 1) << r.explanation.toStdString();
    ASSERT_FALSE(r.progress.isEmpty());
    EXPECT_EQ(r.progress.last(), 100);
    EXPECT_TRUE(r.statuses.contains("Starting a secure connection ...")) << r.statuses.join(" | ").toStdString();
    EXPECT_TRUE(r.statuses.contains("Logging in ..."));
    EXPECT_TRUE(r.statuses.contains("Sending message ..."));

    const QStringList events = server->Events();
    ASSERT_TRUE(events.contains("AUTH tls=1")) << events.join(" | ").toStdString();
    EXPECT_LT(events.indexOf("STARTTLS"), events.indexOf("AUTH tls=1"));
    EXPECT_TRUE(events.contains("CREDENTIALS tls=1 ok=1"));

    const QList<QJsonObject> messages = server->Messages();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject& m = messages.first();
    EXPECT_TRUE(m["tls"].toBool());
    EXPECT_EQ(m["auth_user"].toString(), "ann");
    EXPECT_EQ(m["mail_from"].toString(), "ann@example.test");
    EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray({"bob@example.test", "carol@example.test"}));
    EXPECT_EQ(m["to"].toArray(), QJsonArray({"bob@example.test", "carol@example.test"}));
    EXPECT_EQ(m["from_addr"].toString(), "ann@example.test");
    EXPECT_EQ(m["from_name"].toString(), name);
    EXPECT_EQ(m["subject"].toString(), subject);
    EXPECT_TRUE(m["date_ok"].toBool()) << m["date"].toString().toStdString();
    EXPECT_TRUE(QRegularExpression("^<[^@<>\\s]+@example\\.test>$").match(m["message_id"].toString()).hasMatch())
        << m["message_id"].toString().toStdString();
    EXPECT_EQ(m["mime_version"].toString(), "1.0");
    EXPECT_EQ(m["content_type"].toString(), "text/html");
    EXPECT_EQ(m["charset"].toString(), "utf-8");
    EXPECT_EQ(m["cte"].toString(), "quoted-printable");
    EXPECT_EQ(Lf(m["body"].toString()), Lf(html) + "\n");
    for (const char* header :
         {"subject_count", "from_count", "to_count", "date_count", "message-id_count", "mime-version_count"}) {
        EXPECT_EQ(m[header].toInt(), 1) << header;
    }
    EXPECT_LE(m["max_line"].toInt(), 78);
    EXPECT_TRUE(m["all_ascii"].toBool());
    EXPECT_EQ(m["defects"].toArray(), QJsonArray());
}

TEST_F(SmtpClient, UsesTlsWhenOfferedAndSendsWithoutItOnlyWhenNoLoginIsNeeded) {
    struct Case {
        Tls tls;
        bool login;
        bool delivered;
        bool overTls;
    };
    for (const Case& c : {Case{Tls::StartTls, false, true, true}, Case{Tls::None, false, true, false},
                          Case{Tls::StartTls, true, true, true}}) {
        SmtpTestServer::Options o;
        o.tls = c.tls;
        if (c.login) o = LoginServer(c.tls);
        auto server = StartServer(o);
        SmtpMail mail;
        Configure(mail, server->Port(), c.login);
        const SendRecord r = Send(mail);
        SCOPED_TRACE(QStringLiteral("tls %1, login %2").arg(int(c.tls)).arg(c.login).toStdString());
        ExpectOneFinal(r);
        EXPECT_EQ(r.successes, 1) << r.explanation.toStdString();
        ASSERT_EQ(server->Messages().size(), 1);
        EXPECT_EQ(server->Messages().first()["tls"].toBool(), c.overTls);
    }
}

TEST_F(SmtpClient, Port465SpeaksTlsFromTheStart) {
    EXPECT_EQ(SmtpMail::ServerUrl("mail.example.test", 465), "smtps://mail.example.test:465");
    EXPECT_EQ(SmtpMail::ServerUrl("mail.example.test", 587), "smtp://mail.example.test:587");
    EXPECT_EQ(SmtpMail::ServerUrl("mail.example.test", 25), "smtp://mail.example.test:25");
    // A real SMTPS server on 127.0.0.1:465, when this machine lets the test listen there
    // (another run of the suite may hold the port).
    SmtpTestServer::Options o = LoginServer(Tls::Implicit);
    o.port = 465;
    auto server = std::make_unique<SmtpTestServer>(o);
    QString error;
    if (!server->Start(&error)) {
        if (server->CouldNotListen()) GTEST_SKIP() << "port 465 is not free here: " << error.toStdString();
        FAIL() << error.toStdString();
    }
    SmtpMail mail;
    Configure(mail, 465, true);
    const SendRecord r = Send(mail);
    ExpectOneFinal(r);
    EXPECT_EQ(r.successes, 1) << r.explanation.toStdString();
    EXPECT_FALSE(server->Events().contains("STARTTLS"));
    ASSERT_EQ(server->Messages().size(), 1);
    EXPECT_EQ(server->Messages().first()["auth_user"].toString(), "ann");
}

TEST_F(SmtpClient, ServerAddressesThatCannotBeUrlsAreRefused) {
    EXPECT_EQ(SmtpMail::ServerUrl(" mail.example.test ", 25), "smtp://mail.example.test:25");
    EXPECT_EQ(SmtpMail::ServerUrl("::1", 25), "smtp://[::1]:25");
    for (const char* bad : {"", "   ", "mail.example.test/x", "user@mail.example.test", "mail example", "a?b", "a#b",
                            "mail.example.test\r\nRCPT"}) {
        EXPECT_EQ(SmtpMail::ServerUrl(bad, 25), "") << bad;
    }
}

TEST_F(SmtpClient, WithLoginOnAServerWithoutTlsTheCredentialsAreNeverSent) {
    SmtpTestServer::Options o = LoginServer(Tls::None);
    o.authWithoutTls = true;  // the server would take them
    auto server = StartServer(o);
    SmtpMail mail;
    Configure(mail, server->Port(), true);
    const SendRecord r = Send(mail);
    ExpectOneFinal(r);
    EXPECT_EQ(r.failures, 1);
    EXPECT_TRUE(r.explanation.contains("does not offer a secure (TLS) connection")) << r.explanation.toStdString();
    EXPECT_TRUE(r.explanation.contains("password were not sent"));
    const QStringList events = server->Events();
    EXPECT_TRUE(events.contains("CONNECT"));
    for (const QString& e : events) {
        EXPECT_FALSE(e.startsWith("AUTH") || e.startsWith("CREDENTIALS") || e == "MAIL") << e.toStdString();
    }
    EXPECT_TRUE(server->Messages().isEmpty());
}

TEST_F(SmtpClient, AnUntrustedCertificateEndsTheSendBeforeAnythingIsSaid) {
    for (bool login : {true, false}) {
        SmtpTestServer::Options o = login ? LoginServer(Tls::StartTls) : SmtpTestServer::Options{};
        o.tls = Tls::StartTls;
        o.rogueCertificate = true;
        auto server = StartServer(o);
        SmtpMail mail;
        Configure(mail, server->Port(), login);
        const SendRecord r = Send(mail);
        SCOPED_TRACE(login ? "with login" : "without login");
        ExpectOneFinal(r);
        EXPECT_EQ(r.failures, 1);
        EXPECT_TRUE(r.explanation.contains("certificate of the SMTP server 127.0.0.1:")) << r.explanation.toStdString();
        EXPECT_TRUE(server->Events().contains("STARTTLS"));
        for (const QString& e : server->Events()) {
            EXPECT_FALSE(e.startsWith("AUTH") || e.startsWith("CREDENTIALS") || e == "MAIL") << e.toStdString();
        }
        EXPECT_TRUE(server->Messages().isEmpty());
    }
}

TEST_F(SmtpClient, ARefusedLoginIsExplained) {
    auto server = StartServer(LoginServer(Tls::StartTls));
    SmtpMail mail;
    Configure(mail, server->Port(), true, QStringLiteral("wrong"));
    const SendRecord r = Send(mail);
    ExpectOneFinal(r);
    EXPECT_EQ(r.failures, 1);
    EXPECT_TRUE(r.explanation.startsWith("The SMTP server refused the user name or password."))
        << r.explanation.toStdString();
    EXPECT_TRUE(r.explanation.contains("535")) << r.explanation.toStdString();
    EXPECT_TRUE(server->Events().contains("CREDENTIALS tls=1 ok=0"));
    EXPECT_TRUE(server->Messages().isEmpty());
}

TEST_F(SmtpClient, ARefusedConnectionIsExplained) {
    const testing_support::RefusedPort refused;
    const int port = refused.Port();
    SmtpMail mail;
    Configure(mail, port, false);
    const SendRecord r = Send(mail);
    ExpectOneFinal(r);
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(r.explanation,
              QStringLiteral("Could not connect to the SMTP server 127.0.0.1:%1: the connection was refused "
                             "or the server cannot be reached. Please check the server name and port in the "
                             "Email Settings.")
                  .arg(port));
}

TEST_F(SmtpClient, LineBreaksInSubjectAndNameAddNoHeaderAndNoRecipient) {
    auto server = StartServer(SmtpTestServer::Options{});
    SmtpMail mail;
    Configure(mail, server->Port(), false);
    mail.SetSubject(QStringLiteral("Hello\r\nBcc: eve@evil.test\r\n\r\nInjected body"));
    mail.SetFromDisplayName(QStringLiteral("Ann\nBcc: eve@evil.test"));
    const SendRecord r = Send(mail);
    ExpectOneFinal(r);
    ASSERT_EQ(r.successes, 1) << r.explanation.toStdString();
    ASSERT_EQ(server->Messages().size(), 1);
    const QJsonObject m = server->Messages().first();
    EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray({"bob@example.test"}));
    EXPECT_EQ(m["subject"].toString(), "Hello Bcc: eve@evil.test  Injected body");
    EXPECT_EQ(m["from_name"].toString(), "Ann Bcc: eve@evil.test");
    EXPECT_EQ(m["subject_count"].toInt(), 1);
    for (const QJsonValue& h : m["headers"].toArray()) {
        EXPECT_NE(h.toArray().at(0).toString().toLower(), "bcc");
    }
    EXPECT_EQ(Lf(m["body"].toString()), "<p>Hello</p>\n");
}

TEST_F(SmtpClient, ValuesThatCannotBeSentFailWithAnExplanationAndNoConnection) {
    auto server = StartServer(SmtpTestServer::Options{});
    struct Case {
        const char* what;
        std::function<void(SmtpMail&)> change;
        QString explanation;
    };
    const QString port =
        QStringLiteral("The SMTP port is not a number from 1 to 65535. Please correct it in the Email Settings.");
    const std::vector<Case> cases{
        {"port 0", [](SmtpMail& m) { m.SetPort(0); }, port},
        {"port -25", [](SmtpMail& m) { m.SetPort(-25); }, port},
        {"port 65536", [](SmtpMail& m) { m.SetPort(65536); }, port},
        {"port 2147483647", [](SmtpMail& m) { m.SetPort(2147483647); }, port},
        {"no server", [](SmtpMail& m) { m.SetServer("  "); },
         "No SMTP server is set. Please enter it in the Email Settings."},
        {"server with a path", [](SmtpMail& m) { m.SetServer("127.0.0.1/evil"); },
         "The SMTP server name \"127.0.0.1/evil\" is not a valid host name. Please correct it in the Email Settings."},
        {"no recipient", [](SmtpMail& m) { m.SetRecipient(" ;  ; "); },
         "No recipient was given. Please type one or more e-mail addresses, separated by \";\"."},
        {"recipient with a line break",
         [](SmtpMail& m) { m.SetRecipient("bob@example.test\r\nRCPT TO:<eve@evil.test>"); },
         "\"bob@example.test RCPT TO:<eve@evil.test>\" is not a valid e-mail address; the message was not sent."},
        {"recipient without @", [](SmtpMail& m) { m.SetRecipient("bob@example.test; carol"); },
         "\"carol\" is not a valid e-mail address; the message was not sent."},
        {"sender with a line break", [](SmtpMail& m) { m.SetFrom("ann@example.test\nRCPT TO:<eve@evil.test>"); },
         "The sender's address \"ann@example.test RCPT TO:<eve@evil.test>\" is not a valid e-mail address. Please correct "
         "the From-Email in the Email Settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpMail mail;
        Configure(mail, server->Port(), false);
        c.change(mail);
        const SendRecord r = Send(mail);
        ExpectOneFinal(r);
        EXPECT_EQ(r.failures, 1);
        EXPECT_EQ(r.explanation, c.explanation);
        EXPECT_FALSE(mail.IsBusy());
    }
    EXPECT_TRUE(server->Events().isEmpty()) << server->Events().join(" | ").toStdString();
}

TEST_F(SmtpClient, AServerThatNeverAnswersEndsTheSendWithinTheTimeouts) {
    SmtpTestServer::Options o;
    o.stall = true;
    auto server = StartServer(o);
    SmtpMail::SetTimeouts({2000, 1000, 3000});
    SmtpMail mail;
    Configure(mail, server->Port(), false);
    // The explanation tells that a limit ended it; the wait for it is only a hang guard.
    const SendRecord r = Send(mail);
    ExpectOneFinal(r);
    EXPECT_EQ(r.failures, 1);
    EXPECT_TRUE(r.explanation.startsWith(
        QStringLiteral("The SMTP server 127.0.0.1:%1 did not answer in time").arg(server->Port())))
        << r.explanation.toStdString();
}

// A server that answers until one step and then falls silent, the connection open: the
// send gives up once the answer limit has passed since the unanswered command, and does
// not wait that long again for the answer to QUIT. A message the server has confirmed
// (250 after its text) was sent, whatever happens to the QUIT that follows.
TEST_F(SmtpClient, AServerFallingSilentAtAnyStepIsGivenUpOnceAtTheAnswerLimit) {
    constexpr int kAnswerMs = 3000;
    SmtpMail::SetTimeouts({5000, kAnswerMs, 20000});
    struct Case {
        const char* step;
        bool sent;
        const char* explanation;  // the start of it
        const char* awaited;      // what the client awaited when the limit passed
    };
    const Case cases[] = {
        {"EHLO", false, "The SMTP server 127.0.0.1:%1 did not answer in time; the message was not sent.", "EHLO"},
        {"MAIL", false, "The SMTP server 127.0.0.1:%1 did not answer in time; the message was not sent.", "MAIL"},
        {"RCPT", false, "The SMTP server 127.0.0.1:%1 did not answer in time; the message was not sent.", "RCPT"},
        {"DATA", false, "The SMTP server 127.0.0.1:%1 did not answer in time; the message was not sent.", "DATA"},
        {"EOM", false, "The SMTP server 127.0.0.1:%1 took the message but did not confirm it in time", "message"},
        {"QUIT", true, "", "QUIT"},
    };
    smtp_testing::PassedLimits limits;
    QStringList steps;
    for (const Case& c : cases) steps << QString::fromLatin1(c.step);
    StalledSends sends;
    ASSERT_NO_FATAL_FAILURE(StartStalledSends(steps, sends));
    auto& [servers, mails, recorders] = sends;
    // The limits each send had seen pass at its final event, and whether the client had hung
    // up by then.
    std::vector<QStringList> passedAtFinal(std::size(cases));
    std::vector<bool> hungUpAtFinal(std::size(cases), false);
    for (size_t i = 0; i < std::size(cases); ++i) {
        recorders[i]->onFinal = [&, i] {
            passedAtFinal[i] = limits.Of(mails[i].get());
            hungUpAtFinal[i] = servers[i]->Events().contains("DISCONNECT");
        };
    }
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(recorders.begin(), recorders.end(), [](const auto& r) { return r->record.Finals() > 0; });
    }));
    SettleEvents();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const SendRecord& r = recorders[i]->record;
        SmtpTestServer& server = *servers[i];
        SCOPED_TRACE(QStringLiteral("%1, final event after %2 ms").arg(c.step).arg(r.finalMs).toStdString());
        ExpectOneFinal(r);
        EXPECT_TRUE(server.Events().contains(QStringLiteral("STALL %1").arg(c.step)))
            << server.Events().join(" | ").toStdString();
        if (c.sent) {
            EXPECT_EQ(r.successes, 1) << r.explanation.toStdString();
            EXPECT_EQ(server.Messages().size(), 1);
            // Confirmed is sent: told before the unanswered QUIT is given up ...
            EXPECT_EQ(passedAtFinal[i], QStringList());
            EXPECT_FALSE(hungUpAtFinal[i]);
        } else {
            EXPECT_EQ(r.failures, 1);
            EXPECT_TRUE(r.explanation.startsWith(QString::fromLatin1(c.explanation).arg(server.Port())))
                << r.explanation.toStdString();
            EXPECT_TRUE(server.Messages().isEmpty());
            // The limit is waited for (no delay makes a send end sooner) ...
            EXPECT_GE(r.finalMs, kAnswerMs - 50);
            // ... and the send ends when it passes: the final event follows that one limit.
            EXPECT_EQ(passedAtFinal[i], QStringList{c.awaited});
        }
        // The client hangs up once the answer limit has passed, and not after waiting as long
        // again for the answer to QUIT.
        EXPECT_TRUE(server.WaitForEvent("DISCONNECT")) << server.Events().join(" | ").toStdString();
        EXPECT_EQ(limits.Of(mails[i].get()), QStringList{c.awaited});
    }
    mails.clear();
}

// The client object going while the QUIT of its ended send is unanswered does not wait for
// the answer limit: the server still holds the QUIT when the client hangs up, and no limit
// has passed.
TEST_F(SmtpClient, AClientGoingWhileItsQuitIsUnansweredDoesNotWaitForTheAnswerLimit) {
    smtp_testing::PassedLimits limits;
    SmtpTestServer::Options o;
    o.stallAt = "QUIT";
    auto server = StartServer(o);
    ASSERT_GT(server->Port(), 0);
    auto mail = std::make_unique<SmtpMail>();
    Configure(*mail, server->Port(), false);
    const SmtpMail* const sender = mail.get();
    EXPECT_EQ(Send(*mail).successes, 1);
    ASSERT_TRUE(server->WaitForEvent("STALL QUIT")) << server->Events().join(" | ").toStdString();
    mail.reset();
    EXPECT_EQ(limits.Of(sender), QStringList());
    EXPECT_TRUE(server->WaitForEvent("DISCONNECT")) << server->Events().join(" | ").toStdString();
}

// The whole send's limit passing while the server keeps silent: before the message went
// out it was not sent; after it went out whole the server may have it, as at the answer
// limit. (The total limit is made the shorter one here, so that it is the one to pass.)
TEST_F(SmtpClient, WhenTheTotalLimitEndsASendAfterTheMessageWentOutItMayHaveBeenDelivered) {
    // The message must go out before the whole send's limit passes: it is long enough for a
    // loaded machine to say everything before the server falls silent.
    constexpr int kTotalMs = 5000;
    SmtpMail::SetTimeouts({kTotalMs, testing_support::kHangGuardMs, kTotalMs});
    struct Case {
        const char* step;
        const char* explanation;
    };
    const Case cases[] = {
        {"DATA", "The SMTP server 127.0.0.1:%1 did not answer in time; the message was not sent."},
        {"EOM", "The SMTP server 127.0.0.1:%1 took the message but did not confirm it in time, so it may not have been "
                "delivered."},
    };
    QStringList steps;
    for (const Case& c : cases) steps << QString::fromLatin1(c.step);
    StalledSends sends;
    ASSERT_NO_FATAL_FAILURE(StartStalledSends(steps, sends));
    auto& [servers, mails, recorders] = sends;
    for (auto& r : recorders) r->Wait();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const SendRecord& r = recorders[i]->record;
        SmtpTestServer& server = *servers[i];
        SCOPED_TRACE(QStringLiteral("%1, final event after %2 ms").arg(c.step).arg(r.finalMs).toStdString());
        ExpectOneFinal(r);
        EXPECT_EQ(r.failures, 1);
        EXPECT_EQ(r.explanation, QString::fromLatin1(c.explanation).arg(server.Port()));
        EXPECT_TRUE(server.Events().contains(QStringLiteral("STALL %1").arg(c.step)))
            << server.Events().join(" | ").toStdString();
        EXPECT_GE(r.finalMs, kTotalMs - 50);
    }
}

// Whatever step the server refuses, the explanation gives its own reply, code and text
// (not the answer to the QUIT that follows it).
TEST_F(SmtpClient, ARefusalIsExplainedWithTheServersOwnReply) {
    struct Case {
        const char* step;
        const char* reply;
        int refuseFrom;
        bool login;
        const char* explanation;  // the start of it; the server's reply ends it
    };
    const Case cases[] = {
        {"MAIL", "550 5.7.1 Sender not allowed here", 1, false,
         "The SMTP server refused the message (MAIL failed: 550)."},
        {"RCPT", "452 4.5.3 Too many recipients", 101, false,
         "The SMTP server refused the message (RCPT failed: 452)."},
        {"DATA", "554 5.7.1 No mail from you today", 1, false,
         "The SMTP server refused the message (DATA failed: 554)."},
        {"EOM", "554 5.6.0 Message content rejected", 1, false, "The SMTP server refused the message"},
        {"AUTH", "454 4.7.0 Temporary auth failure", 1, true, "The SMTP server refused the user name or password."},
    };
    QStringList many;
    for (int i = 1; i <= 1000; ++i) many << QStringLiteral("reader%1@example.test").arg(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SmtpTestServer::Options o = c.login ? LoginServer(Tls::StartTls) : SmtpTestServer::Options{};
        o.refuseStep = QString::fromLatin1(c.step);
        o.refuseReply = QString::fromLatin1(c.reply);
        o.refuseFrom = c.refuseFrom;
        auto server = StartServer(o);
        SmtpMail mail;
        Configure(mail, server->Port(), c.login);
        if (c.refuseFrom > 1) mail.SetRecipient(many.join(';'));
        const SendRecord r = Send(mail);
        ExpectOneFinal(r);
        EXPECT_EQ(r.failures, 1);
        EXPECT_TRUE(r.explanation.startsWith(QString::fromLatin1(c.explanation))) << r.explanation.toStdString();
        EXPECT_TRUE(r.explanation.endsWith(QStringLiteral(" The server answered: ") + c.reply))
            << r.explanation.toStdString();
        EXPECT_FALSE(r.explanation.contains("lost")) << r.explanation.toStdString();
        EXPECT_TRUE(server->Events().contains(QStringLiteral("REFUSED %1").arg(c.step)))
            << server->Events().join(" | ").toStdString();
        if (c.refuseFrom > 1) {
            EXPECT_EQ(server->Events().filter(QRegularExpression("^RCPT ")).size(), c.refuseFrom - 1);
        }
        EXPECT_TRUE(server->Messages().isEmpty());
    }
}

TEST_F(SmtpClient, CancelEndsARunningSendAtOnceWithOneFailure) {
    SmtpTestServer::Options o;
    o.stall = true;
    auto server = StartServer(o);
    SmtpMail mail;
    Configure(mail, server->Port(), false);
    Recorder recorder(mail);
    recorder.Start();
    ASSERT_TRUE(server->WaitForEvent("CONNECT"));
    EXPECT_TRUE(mail.IsBusy());
    mail.Cancel();
    // The explanation tells that the cancel ended it, not a limit.
    recorder.Wait();
    ExpectOneFinal(recorder.record);
    EXPECT_EQ(recorder.record.explanation, "The send was cancelled; the message was not sent.");
    EXPECT_FALSE(mail.IsBusy());
    mail.Cancel();  // nothing left to cancel: no second event
    SettleEvents();
    EXPECT_EQ(recorder.record.Finals(), 1);
}

TEST_F(SmtpClient, DestroyingTheClientMidSendStopsItQuietly) {
    SmtpTestServer::Options o;
    o.stall = true;
    auto server = StartServer(o);
    int events = 0;
    QElapsedTimer clock;
    {
        auto mail = std::make_unique<SmtpMail>();
        Configure(*mail, server->Port(), false);
        QObject::connect(mail.get(), &SmtpMail::SendFailed, [&] { ++events; });
        QObject::connect(mail.get(), &SmtpMail::SendSuccesful, [&] { ++events; });
        mail->Send();
        ASSERT_TRUE(server->WaitForEvent("CONNECT"));
        clock.start();
    }
    // At once: a client that waited for the send's limits (the hang guard here) would take
    // them whole.
    EXPECT_LT(clock.elapsed(), testing_support::kHangGuardMs / 2);
    SettleEvents();
    EXPECT_EQ(events, 0);
}

}  // namespace
