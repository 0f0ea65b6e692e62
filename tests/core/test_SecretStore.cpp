/*
 * Checks that secrets survive being turned into stored text and back, once with a key file in a
 * temporary folder and once with a keyring daemon on a private session bus. Both fixtures point
 * process-wide settings, the backend and the key file path, at their own surroundings before a
 * test calls ProtectSecret and UnprotectSecret. The keyring tests also depend on
 * DBUS_SESSION_BUS_ADDRESS, which a helper object changes for as long as its bus and daemon live.
 * Because this state is shared by the whole process, tests here must run one after another.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/mINI.h"
#include "core/mSettings.h"
#include "core/platform/SecretStore.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using testing_support::TempProgramFolder;

namespace {

// Each test gets a new fixture object and so its own folder_. The key file is absent until
// something is first protected, and several tests rely on that.
class KeyFileSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SetSecretBackend(SecretBackend::KeyFile);
        SetSecretKeyFilePath(KeyPath());
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the path stops pointing into folder_
        // while folder_ still exists.
        SetSecretKeyFilePath(QString());
        SetSecretBackend(previous_);
    }
    QString KeyPath() const { return folder_.File("config/Tolvane/secret.key"); }
    static mode_t ModeOf(const QString& path) {
        // lstat looks at a link itself, not at its target. The mask keeps the setuid, setgid and
        // sticky bits too, so a comparison with 0600 also fails on a stray special bit.
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 07777;
    }
    QString Protect(const QString& secret) {
        QString error;
        // Passes no earlier stored text, so each call asks for a fresh one. A failure is recorded
        // but does not stop the test, which goes on with an empty string.
        const std::optional<QString> stored = ProtectSecret(secret, QString(), &error);
        EXPECT_TRUE(stored.has_value()) << error.toStdString();
        return stored.value_or(QString());
    }

    TempProgramFolder folder_;
    SecretBackend previous_{};
};

}  // namespace

TEST_F(KeyFileSecrets, RoundTripWithoutTheSecretInTheStoredText) {
    // Covers the shortest secret, blanks at both ends with a non-ASCII letter, a long text, and a
    // character outside the basic plane. That last one takes two UTF-16 units, so its size() is 2
    // and the containment check below still applies to it.
    const QString secrets[] = {"x", " p\xC3\xA4ss w0rd ", QString(300, QLatin1Char('s')),
                               QString::fromUtf8("\xF0\x9F\x94\x91")};
    for (const QString& secret : secrets) {
        const QString stored = Protect(secret);
        EXPECT_TRUE(stored.startsWith("aesgcm:"));
        EXPECT_TRUE(IsProtectedSecret(stored));
        // (A one-letter secret may well appear in base64 by chance.)
        if (secret.size() > 1) {
            EXPECT_FALSE(stored.contains(secret));
        }
        QString error;
        EXPECT_EQ(UnprotectSecret(stored, &error), secret) << error.toStdString();
    }
    // A new nonce every time.
    EXPECT_NE(Protect("same"), Protect("same"));
}

TEST_F(KeyFileSecrets, EmptySecretIsTheEmptyText) {
    // Comparing an optional with a QString is true only if the optional holds a value, so a failed
    // call could not pass as an empty result.
    EXPECT_EQ(ProtectSecret(QString()), QString());
    EXPECT_EQ(UnprotectSecret(QString()), QString());
    EXPECT_FALSE(QFile::exists(KeyPath()));
}

TEST_F(KeyFileSecrets, KeyFileIsMadeForTheUserOnly) {
    Protect("secret");
    EXPECT_EQ(QFileInfo(KeyPath()).size(), 32);
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    EXPECT_EQ(ModeOf(QFileInfo(KeyPath()).absolutePath()), 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(KeyPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(KeyFileSecrets, KeyFileReadableByOthersIsTakenBack) {
    const QString stored = Protect("secret");
    // Adds read permission for group and others after the key was made. UnprotectSecret alone must
    // then both open the text and bring the mode back to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(KeyPath()).constData(), 0644), 0);
    EXPECT_EQ(UnprotectSecret(stored), QString("secret"));
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
}

TEST_F(KeyFileSecrets, DamagedOrForeignTextsDoNotOpen) {
    const QString stored = Protect("secret");
    QString tampered = stored;
    // Stays clear of the last four characters, where base64 padding can stand. The text keeps its
    // length and alphabet, and only the encoded bytes change.
    const qsizetype at = tampered.size() - 5;
    // Swaps A for B and anything else for A, so the character is sure to differ from the one it
    // replaces.
    tampered[at] = tampered[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // In order: a changed character, a cut-off end, a prefix with nothing after it, a body that is
    // not base64, the other backend's prefix, and two texts without a prefix.
    const QString cases[] = {tampered, stored.left(stored.size() - 8), "aesgcm:", "aesgcm:***", "keyring:xyz", "plain",
                             "1234"};
    for (const QString& text : cases) {
        QString error;
        EXPECT_FALSE(UnprotectSecret(text, &error).has_value()) << text.toStdString();
        EXPECT_FALSE(error.isEmpty()) << text.toStdString();
    }
    EXPECT_FALSE(IsProtectedSecret("plain"));
    // A prefix alone does not make a text count as protected: "keyring:xyz" is turned down here,
    // while a text the keyring really issued is accepted in the keyring tests.
    EXPECT_FALSE(IsProtectedSecret("keyring:xyz"));
}

TEST_F(KeyFileSecrets, AnotherKeyDoesNotOpenIt) {
    const QString stored = Protect("secret");
    // If the removed key were still remembered in memory, the old text would open and this test
    // would fail.
    ASSERT_TRUE(QFile::remove(KeyPath()));
    Protect("other");  // makes a new key
    QString error;
    EXPECT_FALSE(UnprotectSecret(stored, &error).has_value());
    EXPECT_TRUE(error.contains("does not open")) << error.toStdString();
}

TEST_F(KeyFileSecrets, DamagedKeyFileIsNotReplacedOrUsed) {
    // Five bytes stand where a key has 32. Writing a new key over a damaged one would end any
    // chance of opening texts sealed with the old key, so the call must fail and leave the file as
    // it was.
    folder_.Write("config/Tolvane/secret.key", "short");
    QString error;
    EXPECT_FALSE(ProtectSecret("secret", QString(), &error).has_value());
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    EXPECT_EQ(folder_.Read("config/Tolvane/secret.key"), QByteArray("short"));
}

TEST_F(KeyFileSecrets, KeyFileThatIsALinkIsRefused) {
    // A good key is made at another path first, so the link is the only thing wrong with the key
    // file when KeyPath() is tried.
    SetSecretKeyFilePath(folder_.File("real.key"));
    Protect("secret");
    SetSecretKeyFilePath(KeyPath());
    // Nothing has been protected at KeyPath() yet, so its directory must be made here or the link
    // could not be created.
    QDir().mkpath(QFileInfo(KeyPath()).absolutePath());
    ASSERT_TRUE(QFile::link(folder_.File("real.key"), KeyPath()));
    QString error;
    EXPECT_FALSE(ProtectSecret("secret", QString(), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(KeyFileSecrets, ProcessesStartingTogetherShareOneKey) {
    // Sized before the threads start and not resized while they run. Each thread writes only its
    // own element, so no lock is needed.
    std::vector<std::optional<QString>> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] { results[i] = ProtectSecret(QString("s%1").arg(i)); });
    }
    // All the threads must be done before results is read. Had two of them sealed with different
    // keys, only one key could remain in the file, and the other thread's text would fail to open
    // below.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i].has_value());
        EXPECT_EQ(UnprotectSecret(*results[i]), QString("s%1").arg(i));
    }
}

TEST_F(KeyFileSecrets, ForcedSecretServiceWithoutOneFailsWithoutFallingBack) {
    // Must come before the backend is forced: with a live service the call would succeed and leave
    // an entry in the user's own keyring.
    if (SecretServiceAvailable()) GTEST_SKIP() << "a Secret Service answers on this session bus";
    SetSecretBackend(SecretBackend::SecretService);
    QString error;
    EXPECT_FALSE(ProtectSecret("secret", QString(), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(KeyPath()));
    // Automatic falls back to the key file.
    SetSecretBackend(SecretBackend::Automatic);
    const std::optional<QString> stored = ProtectSecret("secret", QString(), &error);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->startsWith("aesgcm:"));
}

// ---- The Secret Service, on a private session bus with its own keyring daemon ----

namespace {

// A private session bus with its own keyring daemon, named in DBUS_SESSION_BUS_ADDRESS for
// the life of the object. `failure` says why it did not come up.
class PrivateSecretService {
public:
    // The order matters: the bus must run before its address is known, and the address must be in
    // the environment before the daemon and the availability check can use it. A step that fails
    // fills `failure` and returns early, leaving an object the destructor can still clean up.
    PrivateSecretService(const QString& busExe, const QString& keyringExe) {
        const QString root = dir_.path();
        QDir().mkpath(root + "/run");
        ::chmod(QFile::encodeName(root + "/run").constData(), 0700);
        QDir().mkpath(root + "/data");
        // Nothing can be activated on this bus: the only Secret Service is ours.
        QFile config(root + "/bus.conf");
        config.open(QIODevice::WriteOnly);
        // The bus picks a socket name inside the temporary directory, so the actual address is
        // known only from what it prints.
        config.write(QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(root)
                         .toUtf8());
        // Closing flushes the text to disk before the bus reads it.
        config.close();

        // --nofork keeps the bus a direct child, so the destructor can end it through bus_. The
        // address arrives on standard output and is read below.
        bus_.start(busExe, {"--config-file=" + root + "/bus.conf", "--nofork", "--print-address=1"});
        if (!bus_.waitForStarted(testing_support::kHangGuardMs) ||
            !bus_.waitForReadyRead(testing_support::kHangGuardMs)) {
            failure = "the private session bus did not start";
            return;
        }
        address = bus_.readLine().trimmed();
        previousAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // An unset variable and an empty one both read as empty bytes, so a flag records which it
        // was.
        hadAddress_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // Set only once the variable has been changed. If the bus did not start, the destructor
        // leaves the environment alone.
        addressSet_ = true;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLatin1(address));
        // These three send the daemon's sockets and keyring files into the temporary directory
        // instead of the user's own.
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("HOME", root);
        keyring_.setProcessEnvironment(env);
        keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_.start(keyringExe, {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring_.waitForStarted(testing_support::kHangGuardMs)) {
            failure = "gnome-keyring-daemon did not start";
            return;
        }
        // --unlock reads the password of the new login keyring from standard input.
        keyring_.write("test-password");
        keyring_.waitForBytesWritten(testing_support::kHangGuardMs);
        // The password has no newline, so the end of input is what tells the daemon it is
        // complete.
        keyring_.closeWriteChannel();
        // The daemon takes its name on the bus when it is ready. A hang guard only: it comes
        // up in well under a second; the kit's guard allows for a fully loaded machine.
        QElapsedTimer waited;
        waited.start();
        while (!platform::SecretServiceAvailable()) {
            if (waited.elapsed() > testing_support::kHangGuardMs || keyring_.state() != QProcess::Running) {
                failure = "the Secret Service did not come up on the private bus";
                return;
            }
            QThread::msleep(50);
        }
    }

    ~PrivateSecretService() {
        // The keyring goes first because it is a client of the bus. Each process gets three
        // seconds to end by itself before it is killed.
        for (QProcess* p : {&keyring_, &bus_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        if (!addressSet_) return;
        if (hadAddress_) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_);
        } else {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    QString failure;
    QByteArray address;

private:
    // Declared before the processes and so destroyed after them; the directory outlasts whatever
    // uses it.
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QByteArray previousAddress_;
    bool hadAddress_ = false;
    bool addressSet_ = false;
};

// One bus and daemon pair serves the suite, so keyring entries can outlive a test, while folder_
// is new for each.
class SecretServiceKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString busExe = QStandardPaths::findExecutable("dbus-daemon");
        const QString keyringExe = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (!busExe.isEmpty() && !keyringExe.isEmpty()) service_ = new PrivateSecretService(busExe, keyringExe);
    }

    static void TearDownTestSuite() {
        delete service_;
        // Without this, a following SetUpTestSuite that starts nothing would leave a dangling
        // pointer instead of the null that SetUp checks.
        service_ = nullptr;
    }

    // Ends the suite's bus and keyring and starts another pair: the program meets a new
    // session bus (a repeated test program does, and so does a desktop session whose bus
    // was restarted).
    static void StartAnotherSessionBus() {
        // The old pair must go first. Its destructor puts back the earlier bus address, which
        // would overwrite the new pair's address if that were already set.
        TearDownTestSuite();
        SetUpTestSuite();
    }

    void SetUp() override {
        if (service_ == nullptr) {
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
        }
        // Missing programs skip the test, but a pair that was started and did not come up fails
        // it.
        ASSERT_TRUE(service_->failure.isEmpty()) << service_->failure.toStdString();
        previous_ = SetSecretBackend(SecretBackend::Automatic);
        // Redirected although the keyring is expected, so a fall back to the key file would land
        // in folder_, where a test can notice it.
        SetSecretKeyFilePath(folder_.File("config/Tolvane/secret.key"));
    }
    void TearDown() override {
        SetSecretKeyFilePath(QString());
        SetSecretBackend(previous_);
    }

    TempProgramFolder folder_;
    SecretBackend previous_{};
    static inline PrivateSecretService* service_ = nullptr;
};

}  // namespace

TEST_F(SecretServiceKeyring, SecretLivesInTheKeyringAndTheTextNamesIt) {
    QString error;
    const std::optional<QString> stored = ProtectSecret("keyring secret", QString(), &error);
    ASSERT_TRUE(stored.has_value()) << error.toStdString();
    EXPECT_TRUE(stored->startsWith("keyring:")) << stored->toStdString();
    EXPECT_TRUE(IsProtectedSecret(*stored));
    // Looks for the word that the secret does not share with the "keyring:" prefix.
    EXPECT_FALSE(stored->contains("secret"));
    EXPECT_EQ(UnprotectSecret(*stored, &error), QString("keyring secret")) << error.toStdString();
    // No key file was needed.
    EXPECT_FALSE(QFile::exists(SecretKeyFilePath()));

    // A new secret replaces the entry under the same name.
    const std::optional<QString> again = ProtectSecret("changed", *stored, &error);
    ASSERT_TRUE(again.has_value()) << error.toStdString();
    EXPECT_EQ(*again, *stored);
    EXPECT_EQ(UnprotectSecret(*again), QString("changed"));

    // An empty secret removes the entry.
    EXPECT_EQ(ProtectSecret(QString(), *stored), QString());
    EXPECT_FALSE(UnprotectSecret(*stored, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SecretServiceKeyring, SettingsKeepTheSmtpPasswordInTheKeyring) {
    testing_support::MsgBoxRecorder boxes;
    mSettings::EmailServer = "smtp.example.org";
    // The blanks at both ends would show up any trimming on the way to the keyring or back.
    mSettings::EmailPassword = " with blanks ";
    mSettings::SaveEmailSettings(false);
    mINI::SetINIFile(mSettings::ConfigFilePath(), 5000);
    const QString pw = mINI::ReadINI("email", "pw", "");
    EXPECT_TRUE(pw.startsWith("keyring:")) << pw.toStdString();
    // Cleared so that the value compared below must come from storage and cannot be left over in
    // memory.
    mSettings::EmailPassword.clear();
    mSettings::LoadEmailSettings(false);
    EXPECT_EQ(mSettings::EmailPassword, " with blanks ");
    // Saved empty, the keyring entry goes too.
    mSettings::EmailPassword.clear();
    mSettings::SaveEmailSettings(false);
    // "x" differs from the expected empty text, so getting it back would fail the test.
    EXPECT_EQ(mINI::ReadINI("email", "pw", "x"), "");
    EXPECT_FALSE(UnprotectSecret(pw).has_value());
    EXPECT_EQ(boxes.Count(), 0);
}

// When the session bus the program used has gone and another has come (a restarted
// desktop session, a repeated test program), the secret goes to the new bus's keyring and
// comes back from it.
TEST_F(SecretServiceKeyring, EachNewSessionBusIsUsedAfresh) {
    // Round 0 uses the suite's current pair and rounds 1 and 2 each start another, so one process
    // meets three buses in turn.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            // Copied now, because StartAnotherSessionBus deletes the object that holds it.
            const QByteArray before = service_->address;
            StartAnotherSessionBus();
            ASSERT_TRUE(service_->failure.isEmpty()) << service_->failure.toStdString();
            ASSERT_NE(service_->address, before);
        }
        QString error;
        const std::optional<QString> stored = ProtectSecret(QString("secret %1").arg(round), QString(), &error);
        ASSERT_TRUE(stored.has_value()) << error.toStdString();
        EXPECT_TRUE(stored->startsWith("keyring:")) << stored->toStdString();
        EXPECT_EQ(UnprotectSecret(*stored, &error), QString("secret %1").arg(round)) << error.toStdString();
    }
}
