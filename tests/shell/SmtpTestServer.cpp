/*
 * Runs a Python SMTP server as a child process for the mail tests and sets up the state a mail
 * client needs around it. A server's options become command line arguments; the server answers on
 * its standard output with its port, and leaves its events and the messages it took as files in a
 * temporary folder, which are read back on request. Certificates are made with openssl once per
 * test process and used by both sides: the server presents one, the client is pointed at the CA.
 * The scope objects replace process-wide settings and hooks when constructed and put the hooks
 * back when destroyed, so they must outlive the code that uses them.
 */
#include "tests/shell/SmtpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/Form.h"
#include <gtest/gtest.h>

namespace smtp_testing {
namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kServerScript = QStringLiteral(TOLVANE_FIXTURES_DIR "/smtp_server.py");

// Standard error is merged into the output, so openssl's own complaint ends up in the error text.
// A program that cannot start, one that runs past 30 seconds and one that exits with a code other
// than 0 all count as failures; the kill matters only for the one still running. On success the
// error is left untouched.
bool RunOpenssl(const QStringList& arguments, QString& error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2").arg(arguments.join(' '), QString::fromLocal8Bit(p.readAll()));
        p.kill();
        return false;
    }
    return true;
}

// Builds a CA, a server certificate signed by it, and a rogue certificate that signs itself. The
// rogue one carries the same names as the server's, so a client that trusts the CA can object only
// to its issuer. The paths and ok are filled in only after every step has succeeded; otherwise
// error holds the reason.
Certificates MakeCertificates(const QString& dir) {
    Certificates c;
    const auto path = [&](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    // Without -nodes openssl would ask for a passphrase for each new key, and nobody is there to
    // type it.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(path("server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        c.error = QStringLiteral("cannot write ") + ext.fileName();
        return c;
    }
    // The names go in through a file at signing time, because openssl x509 -req does not by
    // default carry over extensions from the request. A client that connects by address needs the
    // IP entry to match.
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // The order matters: signing needs the CA's files and the request from the two steps before
    // it. The && chain stops at the first failure, so the error is that step's.
    const bool made =
        RunOpenssl(QStringList{"req", "-x509"} + ec +
                       QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj",
                                   "/CN=Tolvane Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                   "keyUsage=critical,keyCertSign,cRLSign"},
                   c.error) &&
        RunOpenssl(QStringList{"req"} + ec +
                       QStringList{"-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=127.0.0.1"},
                   c.error) &&
        RunOpenssl(
            QStringList{"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                        "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("server.ext")},
            c.error) &&
        RunOpenssl(QStringList{"req", "-x509"} + ec +
                       QStringList{"-keyout", path("rogue.key"), "-out", path("rogue.pem"), "-days", "2", "-subj",
                                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                   c.error);
    if (!made) return c;
    c.caFile = path("ca.pem");
    c.serverCert = path("server.pem");
    c.serverKey = path("server.key");
    c.rogueCert = path("rogue.pem");
    c.rogueKey = path("rogue.key");
    c.ok = true;
    return c;
}

}  // namespace

const Certificates& TestCertificates() {
    // Declared before the certificates, so the folder exists when they are made and is removed
    // only at the end of the process. A failed attempt is kept too, and is not repeated.
    static QTemporaryDir dir;
    static const Certificates certificates = MakeCertificates(dir.path());
    return certificates;
}

MailProgramScope::MailProgramScope() {
    previousBackend_ = platform::SetSecretBackend(platform::SecretBackend::KeyFile);
    platform::SetSecretKeyFilePath(folder.File(QStringLiteral("home/secret.key")));
    // The probe reads the member at each call, so a test can go offline midway by changing
    // connected.
    previousProbe_ = platform::SetConnectionProbe([this] { return connected; });
    mSettings::EmailServer = mSettings::EmailPort = mSettings::EmailUserName = mSettings::EmailPassword =
        mSettings::EmailFromName = mSettings::EmailFromAddress = QString();
    mSettings::EmailAuth = 0;
    modQuindle::InitBranding();
    modLanguages::CreateLang();
    modLanguages::SetCurrentLanguage(QStringLiteral("English"));
    modLanguages::LoadDefaultMessages();
}

MailProgramScope::~MailProgramScope() {
    // Windows go first, along with their deferred deletions, while the replaced probe and key file
    // are still in place for whatever their closing does.
    platform::Form::UnloadAll();
    Settle();
    mSettings::SetEmailSettingsDialog(nullptr);
    platform::SetConnectionProbe(std::move(previousProbe_));
    platform::SetSecretKeyFilePath(QString());
    platform::SetSecretBackend(previousBackend_);
}

void MailProgramScope::StoreSettings(const QString& server, const QString& port, int auth, const QString& user,
                                     const QString& password, const QString& fromName, const QString& fromAddress) {
    mSettings::EmailServer = server;
    mSettings::EmailPort = port;
    mSettings::EmailAuth = auth;
    mSettings::EmailUserName = user;
    mSettings::EmailPassword = password;
    mSettings::EmailFromName = fromName;
    mSettings::EmailFromAddress = fromAddress;
    mSettings::SaveEmailSettings(false);
}

void MailProgramScope::CopyTemplate() {
    // QFile::copy does not overwrite: an email.tpl already in the folder stays as it is.
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/email.tpl"), folder.File(QStringLiteral("program/email.tpl")));
}

void MailProgramScope::Settle() {
    QCoreApplication::processEvents();
    // Outside a running event loop processEvents leaves deleteLater objects alone, so their
    // deletion is asked for explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ClientScope::ClientScope() {
    qputenv(SmtpMail::kCaFileVariable, TestCertificates().caFile.toLocal8Bit());
    previous_ = SmtpMail::SetTimeouts(
        {testing_support::kHangGuardMs, testing_support::kHangGuardMs, 2 * testing_support::kHangGuardMs});
}

ClientScope::~ClientScope() {
    SmtpMail::SetTimeouts(previous_);
    qunsetenv(SmtpMail::kCaFileVariable);
}

PassedLimits::PassedLimits() {
    previous_ = SmtpMail::SetLimitWatcher([this](const SmtpMail* mail, const QString& step) {
        // The lock lets the watcher be called on one thread while a test reads the list on
        // another. The sender's pointer is stored for comparison only and is not followed.
        const std::lock_guard lock(mutex_);
        passed_.append({mail, step});
    });
}

PassedLimits::~PassedLimits() { SmtpMail::SetLimitWatcher(std::move(previous_)); }

QStringList PassedLimits::Of(const SmtpMail* mail) const {
    const std::lock_guard lock(mutex_);
    QStringList steps;
    for (const auto& [sender, step] : passed_) {
        if (sender == mail) steps << step;
    }
    return steps;
}

QStringList PassedLimits::All() const {
    const std::lock_guard lock(mutex_);
    QStringList steps;
    for (const auto& passed : passed_) steps << passed.second;
    return steps;
}

std::unique_ptr<SmtpTestServer> StartServer(const SmtpTestServer::Options& options) {
    auto server = std::make_unique<SmtpTestServer>(options);
    QString error;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // After a failed start the test is marked as failed, but still gets the server object and runs
    // on.
    EXPECT_TRUE(server->Start(&error)) << error.toStdString();
    return server;
}

SmtpTestServer::Options LoginServer(SmtpTestServer::Tls tls) {
    SmtpTestServer::Options o;
    o.tls = tls;
    o.user = QStringLiteral("ann");
    o.password = QStringLiteral("s3cret");
    o.requireAuth = true;
    return o;
}

// Only whole CR LF pairs change; a lone CR stays, so "a\r\nb\rc" becomes "a\nb\rc".
QString Lf(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

SmtpTestServer::SmtpTestServer(const Options& options) : options_(options) {}

SmtpTestServer::~SmtpTestServer() {
    // There is no process if Start was not called or gave up over the certificates.
    if (!process_) return;
    // Closing its input ends the server; a server that does not end is killed.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

// Succeeds only once the server has reported a usable port and loopback connections work. Every
// failure returns false with a reason in error, which must not be null.
bool SmtpTestServer::Start(QString* error) {
    QStringList arguments{kServerScript, QStringLiteral("--out"), dir_.path()};
    if (options_.tls != Tls::None) {
        const Certificates& c = TestCertificates();
        if (!c.ok) {
            *error = c.error;
            return false;
        }
        // Certificate and key are switched together, since a key serves only its own certificate.
        arguments << (options_.tls == Tls::StartTls ? QStringLiteral("--starttls") : QStringLiteral("--implicit-tls"))
                  << (options_.rogueCertificate ? c.rogueCert : c.serverCert)
                  << (options_.rogueCertificate ? c.rogueKey : c.serverKey);
    }
    if (!options_.user.isEmpty()) arguments << QStringLiteral("--auth") << options_.user << options_.password;
    if (options_.authWithoutTls) arguments << QStringLiteral("--auth-without-tls");
    if (options_.requireAuth) arguments << QStringLiteral("--require-auth");
    if (options_.stall) arguments << QStringLiteral("--stall");
    if (!options_.stallAt.isEmpty()) arguments << QStringLiteral("--stall-at") << options_.stallAt;
    if (!options_.refuseStep.isEmpty()) {
        arguments << QStringLiteral("--refuse") << options_.refuseStep << options_.refuseReply
                  << QStringLiteral("--refuse-from") << QString::number(options_.refuseFrom);
    }
    // Port 0 passes no option; either way the port kept is the one the server reports.
    if (options_.port != 0) arguments << QStringLiteral("--port") << QString::number(options_.port);

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(kPython, arguments);
    if (!process_->waitForStarted(testing_support::kHangGuardMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(kPython, process_->errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (clock.elapsed() < testing_support::kHangGuardMs) {
        // canReadLine is asked first because waitForReadyRead waits for new data and would
        // overlook a line already buffered. The 200 ms slices let the loop notice a server that
        // has ended.
        if (process_->canReadLine() || process_->waitForReadyRead(200)) {
            out += process_->readLine();
            // The test is on all output so far, so READY or CANNOT-LISTEN must be the first thing
            // the server prints.
            if (out.startsWith("READY ")) {
                // For "READY 2525" the text after the six characters of the prefix gives 2525.
                // Text that is not a number gives 0 and ends in the general error below.
                port_ = out.mid(6).trimmed().toInt();
                if (port_ <= 0) break;
                // Said at once: every send of the test would fail as a refused connection.
                // Tried on a listener of its own: a probe of this server would stand in its
                // log of events.
                const QString problem = testing_support::LoopbackProblem();
                if (!problem.isEmpty()) {
                    *error = QStringLiteral("the SMTP test server: ") + problem;
                    return false;
                }
                return true;
            }
            if (out.startsWith("CANNOT-LISTEN ")) {
                // Kept apart from the error text, so this failure can be told from the others.
                couldNotListen_ = true;
                *error = QStringLiteral("the SMTP test server cannot listen: ") +
                         QString::fromLocal8Bit(out.mid(14)).trimmed();
                return false;
            }
        }
        // Checked after the read, so the line of a server that prints its reason and exits is
        // still seen.
        if (process_->state() == QProcess::NotRunning) break;
    }
    *error =
        QStringLiteral("the SMTP test server did not start (is python3-aiosmtpd installed? run tools/setup.sh): ") +
        QString::fromLocal8Bit(out + process_->readAllStandardError());
    return false;
}

QStringList SmtpTestServer::Events() const {
    QFile f(dir_.path() + QStringLiteral("/events.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Files are numbered from 1 and the first missing number ends the list: with msg-1 and msg-2
// present and no msg-3, two messages return. A file that does not parse still counts, as an empty
// object.
QList<QJsonObject> SmtpTestServer::Messages() const {
    QList<QJsonObject> messages;
    for (int n = 1;; ++n) {
        QFile f(dir_.path() + QStringLiteral("/msg-%1.json").arg(n));
        if (!f.open(QIODevice::ReadOnly)) break;
        messages << QJsonDocument::fromJson(f.readAll()).object();
    }
    return messages;
}

// The event must equal a whole log line, not part of one. Each poll rereads the whole log, so an
// event logged before the call counts as well.
bool SmtpTestServer::WaitForEvent(const QString& event, int timeoutMs) const {
    return testing_support::WaitUntil([&] { return Events().contains(event); }, timeoutMs);
}

}  // namespace smtp_testing
