// The real program as a separate process, in a private home and program folder, ended
// by SIGTERM: idle, while a scheduled check waits for a server on 127.0.0.1 that never
// answers, at each point of its start, and (the program with a feed window,
// tests/shell/helper) right after clicks whose read marks are not saved yet. It must end
// without asking anything, with every file whole, the read marks in their file and the
// scheduler clock's stop in its log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "core/mRegistry.h"
#include "core/modQuindle.h"
#include "core/platform/MachineStore.h"
#include "feeds/clsMD5.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::WaitUntil;

namespace {

const QString kFastId = "A0000000-0000-4000-8000-00000000000A";
const QString kSlowId = "B0000000-0000-4000-8000-00000000000B";
const QString kThirdId = "C0000000-0000-4000-8000-00000000000C";

const QByteArray kFastFeed =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Fast</title>"
    "<item><title>First</title><link>http://example.org/first</link><pubDate>Mon, 06 Jan 2025 10:00:00 "
    "GMT</pubDate></item>"
    "<item><title>Second</title><link>http://example.org/second</link><pubDate>Tue, 07 Jan 2025 10:00:00 "
    "GMT</pubDate></item>"
    "</channel></rss>";

// A Feed Data file of count unread items of ordinary size.
QByteArray UnreadItems(int count) {
    QByteArray xml = "<data><items>";
    const QByteArray desc =
        QByteArray("&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing elit.&lt;/p&gt;").repeated(5);
    for (int i = 0; i < count; ++i) {
        const QString link = QStringLiteral("https://example.org/items/%1").arg(i);
        xml += "<item id=\"" + clsMD5().GetMD5(link).toLatin1() + "\" status=\"0\"><title>Item " +
               QByteArray::number(i) + "</title><link>" + link.toLatin1() + "</link><date>2026-Dec-" +
               QByteArray::number(1 + i % 28) + "T11:47:06</date><desc>" + desc + "</desc><media/></item>";
    }
    return xml + "</items><latest>20261228114706</latest></data>";
}

bool WellFormedXml(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) xml.readNext();
    return !xml.hasError() && !bytes.isEmpty();
}

class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The program folder is the folder of the executable: a copy of the built one.
        ASSERT_TRUE(QDir().mkpath(Program()));
        for (const QFileInfo& f : QDir(QStringLiteral(TOLVANE_BIN_DIR)).entryInfoList(QDir::Files)) {
            ASSERT_TRUE(QFile::copy(f.absoluteFilePath(), Program() + "/" + f.fileName()))
                << f.fileName().toStdString();
        }
        ASSERT_TRUE(QFileInfo(Program() + "/Sorvek").isExecutable());
        const QString home = root_.path() + "/home";
        const QString runtime = root_.path() + "/runtime";
        QDir().mkpath(home + "/.config");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Not a first run: no language dialog, no help.
        WriteUserSettings(true, true);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "TOLVANE_TEST_MODE",
              "TOLVANE_FIRST_CHECK_MS", "TOLVANE_TEST_ONLINE", "QT_QPA_PLATFORM"}) {
            env.remove(name);
        }
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("TOLVANE_MACHINE_STORE", root_.path() + "/machine");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(root_.path());
    }

    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(testing_support::kHangGuardMs);
        }
    }

    QString Program() const { return root_.path() + "/program"; }
    // The user's settings of the program: whether the language was chosen (else the start
    // asks for it) and the help seen (else the start opens it).
    QString UserSettingsFile() const {
        const auto& info = modQuindle::VersionInfo();
        return root_.path() + "/home/.config/" + info.companyName + "/" + info.productName + ".conf";
    }
    void WriteUserSettings(bool languageChosen, bool helpSeen) const {
        QFile::remove(UserSettingsFile());
        QSettings user(UserSettingsFile(), QSettings::IniFormat);
        if (languageChosen) user.setValue(mRegistry::kSettingsSection + "/" + mRegistry::kLanguage, "English");
        if (helpSeen) user.setValue(mRegistry::kSettingsSection + "/" + mRegistry::kShowHelp, "0");
        user.sync();
    }
    QString UserSetting(const QString& key) const {
        QSettings user(UserSettingsFile(), QSettings::IniFormat);
        return user.value(mRegistry::kSettingsSection + "/" + key).toString();
    }
    // The machine-wide switch "chkSplash" = "1", which keeps the splash off the screen.
    void SetSplashOff(bool off) const {
        const QString previous = platform::MachineStore::RootFolder();
        platform::MachineStore::SetRootFolder(root_.path() + "/machine");
        const QString key =
            mRegistry::MachineKeyPath(modQuindle::VersionInfo().productName, mRegistry::kSettingsSection);
        if (off) {
            platform::MachineStore::CreateKey(key);
            platform::MachineStore::SetString(key, "chkSplash", "1");
        } else {
            platform::MachineStore::DeleteKey(key);
        }
        platform::MachineStore::SetRootFolder(previous);
    }
    QByteArray Read(const QString& name) const {
        QFile f(Program() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Program() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString Log() const { return QString::fromUtf8(Read("schedule.log")); }
    QString LastClockEntry() const {
        const QString log = Log();
        return log.mid(log.lastIndexOf("\r\n*****"));
    }

    void Start(const QStringList& arguments, const QString& program = QString()) {
        process_.start(program.isEmpty() ? Program() + "/Sorvek" : program, arguments);
        ASSERT_TRUE(process_.waitForStarted(testing_support::kHangGuardMs));
    }

    // Sends SIGTERM and waits for the end (at most the hang guard: the log tells whether
    // the signal ended a wait, not how long the end took).
    void Terminate() {
        process_.terminate();
        process_.waitForFinished(testing_support::kHangGuardMs);
    }

    // seeded: the main window's load had begun, which seeds "feeds.fdb" from "default.fdb";
    // before it, the program folder holds no file of its own. Returns the error output.
    QString ExpectEndedInOrder(bool seeded = true) {
        EXPECT_EQ(process_.state(), QProcess::NotRunning) << "still running after SIGTERM";
        return ExpectEndedWell(seeded);
    }

    // Ended by the signal, without a question, every file whole. Returns the error output.
    QString ExpectEndedWell(bool seeded = true) {
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(process_.readAllStandardError());
        EXPECT_TRUE(errors.contains("SIGTERM received: the program closes")) << errors.toStdString();
        // Every save replaces its file in one step: no temporary file may be left behind.
        QStringList names = QDir(Program()).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        for (const QString& name : names) {
            EXPECT_TRUE(QStringList({"AppCfg.cfg", "Help.chm", "Localization.txt", "Sorvek", "Ticklet.manifest",
                                     "default.fdb", "email.tpl", "feeds.fdb", "libTicklet.so", "notify.wav",
                                     "schedule.log", "tickletreg", "view.tpl"})
                            .contains(name))
                << name.toStdString();
        }
        if (seeded) {
            EXPECT_EQ(Read("feeds.fdb"), Read("default.fdb"));
        } else {
            EXPECT_FALSE(QFile::exists(Program() + "/feeds.fdb"));
            EXPECT_FALSE(QFile::exists(Program() + "/Data"));
        }
        return errors;
    }

    QTemporaryDir root_;
    QProcess process_;
};

TEST_F(RunningProgram, SigtermWhileIdleEndsItAtOnce) {
    const QByteArray config = "[app]\r\nconfirm=1\r\n[schdl]\r\nena=1\r\nfrq=0\r\nalr=1\r\nsnd=0\r\n";
    Write("AppCfg.cfg", config);
    Start({});
    // The main window's load writes this, and pumps no events after it: the signal, handled
    // from the event loop, comes once the program is idle.
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("Scheduler Timer Started"); }))
        << process_.readAllStandardError().toStdString();
    Terminate();
    ExpectEndedInOrder();
    EXPECT_EQ(Read("AppCfg.cfg"), config);
    EXPECT_TRUE(LastClockEntry().contains("***** Scheduler Timer Paused/Stopped (")) << Log().toStdString();
    EXPECT_FALSE(Log().contains("Scheduled Check Started"));
}

TEST_F(RunningProgram, SigtermWhileAScheduledCheckWaitsEndsTheWaitAndTheProgram) {
    HttpTestServer server;
    server.Route("/fast", HttpResponse::Ok(kFastFeed));
    HttpResponse slow = HttpResponse::Ok(kFastFeed);
    slow.held = true;  // never answered: only the signal can end the wait before its time-out
    server.Route("/slow", slow);
    server.Route("/third", HttpResponse::Ok(kFastFeed));
    const QChar sep(5);
    const auto entry = [&](int n, const QString& id, const QString& path, const QString& caption) {
        return QStringLiteral("s_%1=0").arg(n) + sep + id + sep + server.Url(path) + sep + caption + "\r\n";
    };
    const QByteArray config =
        ("[app]\r\nconfirm=1\r\n[schdl]\r\nena=1\r\nfrq=0\r\nalr=1\r\nsnd=0\r\n" + entry(1, kFastId, "/fast", "Fast") +
         entry(2, kSlowId, "/slow", "Slow") + entry(3, kThirdId, "/third", "Third"))
            .toUtf8();
    Write("AppCfg.cfg", config);
    // "-debug": a check every minute; the test's own switch brings the first one forward to
    // a second after the start, so that the test does not wait a whole minute for it. The
    // servers are on 127.0.0.1: the program counts as online also where loopback is the
    // only network.
    QProcessEnvironment env = process_.processEnvironment();
    env.insert("TOLVANE_TEST_MODE", "1");
    env.insert("TOLVANE_FIRST_CHECK_MS", "1000");
    env.insert("TOLVANE_TEST_ONLINE", "1");
    process_.setProcessEnvironment(env);
    Start({"-debug"});
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("Interval = 1 min"); }))
        << process_.readAllStandardError().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
        const QString log = Log();
        const qsizetype slowAt = log.indexOf("Checking Slow");
        return slowAt >= 0 && log.indexOf("Request Sent, Waiting for Server Response", slowAt) >= 0;
    })) << Log().toStdString();
    ASSERT_EQ(server.RequestCount("/fast"), 1);
    ASSERT_TRUE(WaitUntil([&] { return server.Waiting("/slow") == 1; }));
    Terminate();
    ExpectEndedInOrder();
    EXPECT_EQ(Read("AppCfg.cfg"), config);

    const QString log = Log();
    // The check stopped before its next feed and finished its log; the clock stayed off.
    EXPECT_FALSE(log.contains("Checking Third")) << log.toStdString();
    EXPECT_EQ(server.RequestCount("/third"), 0);
    EXPECT_TRUE(log.indexOf("Scheduled Check Finished (") > log.indexOf("Checking Slow")) << log.toStdString();
    // The slow feed's wait ended with the signal, and the log says so.
    EXPECT_TRUE(log.indexOf("    Check stopped: the program is closing.") > log.indexOf("Checking Slow"))
        << log.toStdString();
    EXPECT_TRUE(LastClockEntry().contains("***** Scheduler Timer Paused/Stopped (")) << log.toStdString();
    EXPECT_EQ(log.count("Scheduler Timer Started"), 1);
    // The feed checked before the signal is stored whole.
    const QByteArray fast = Read("Data/" + kFastId + ".fdb");
    EXPECT_TRUE(WellFormedXml(fast)) << fast.toStdString();
    const qsizetype stored = fast.count("<item ");
    EXPECT_GT(stored, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("    %1 New Items found!").arg(stored))) << log.toStdString();
    EXPECT_EQ(QDir(Program() + "/Data").entryList(QDir::Files | QDir::Hidden), QStringList({kFastId + ".fdb"}));
}

// A termination signal at any moment of the start ends the program as one ends it once it
// is up: at once, without a question, without a crash and with every file whole. What is
// left of the start is not done: a signal before the main window's load leaves no main
// window and no file of the program's own; one heard in a box or dialog of the load ends
// the load there (the help, its last step, does not open) and unloads the window in
// order, its clock's stop logged. The program sends itself the signal at a named point of
// its start (a test switch), so each point is reached by the start's own progress, never
// by a delay.
TEST_F(RunningProgram, SigtermAtAnyPointOfTheStartEndsItCleanly) {
    struct Case {
        const char* point;
        const char* when;
        bool firstRun;    // no language chosen and no help seen: the load asks for the one
        bool helpUnseen;  // the help not seen yet: the load's last step opens it
        bool splashOff;   // machine-wide "chkSplash" = "1": the splash is never shown
        bool noClock;     // the clock's control library is missing: the load says so in a box
        bool mainLoaded;  // the main window's load had begun when the signal was heard
    };
    // clang-format off
    const Case cases[] = {
        {"start", "before the application object exists", false, false, false, false, false},
        {"splash-show", "in the splash's first show, before the event loop runs", false, false, false, false, false},
        {"splash-count", "while the splash counts", false, false, false, false, false},
        {"clock-box", "in the main window's load, in its box about the clock", false, true, false, true, true},
        {"language-dialog", "in the main window's load, in the first-run language dialog", true, true, false, false, true},
        {"main-show", "as the main window is shown, the splash kept off the screen", false, false, true, false, true},
        {"main-up", "right after the main window is up", false, false, false, false, true},
    };
    // clang-format on
    const QByteArray config = "[app]\r\nconfirm=1\r\n[schdl]\r\nena=1\r\nfrq=0\r\nalr=1\r\nsnd=0\r\n";
    const QString manifest = Program() + "/Ticklet.manifest";
    const QString manifestAside = root_.path() + "/Ticklet.manifest";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + ": " + c.when);
        QFile::remove(Program() + "/schedule.log");
        QFile::remove(Program() + "/feeds.fdb");
        QDir(Program() + "/Data").removeRecursively();
        Write("AppCfg.cfg", config);
        WriteUserSettings(!c.firstRun, !c.helpUnseen);
        SetSplashOff(c.splashOff);
        if (c.noClock) {
            ASSERT_TRUE(QFile::rename(manifest, manifestAside));
        }
        QProcessEnvironment env = process_.processEnvironment();
        env.insert("TOLVANE_TEST_MODE", "1");
        env.insert("TOLVANE_TEST_SIGTERM_AT", c.point);
        process_.setProcessEnvironment(env);
        Start({});
        // The program ends by itself once it has heard its own signal.
        process_.waitForFinished(testing_support::kHangGuardMs);
        if (c.noClock) {
            ASSERT_TRUE(QFile::rename(manifestAside, manifest));
        }
        const QString errors = ExpectEndedInOrder(c.mainLoaded);
        EXPECT_TRUE(errors.contains(QStringLiteral("SIGTERM raised at %1\n").arg(c.point))) << errors.toStdString();
        EXPECT_EQ(Read("AppCfg.cfg"), config);
        const QString log = Log();
        if (c.mainLoaded && !c.noClock) {
            EXPECT_EQ(log.count("Scheduler Timer Started"), 1) << log.toStdString();
            EXPECT_TRUE(LastClockEntry().contains("***** Scheduler Timer Paused/Stopped (")) << log.toStdString();
        } else {
            EXPECT_EQ(log, "");
        }
        // A first run stores its language before it asks, so the next start asks no more.
        EXPECT_EQ(UserSetting(mRegistry::kLanguage), "English");
        EXPECT_EQ(UserSetting(mRegistry::kShowHelp), c.helpUnseen ? "" : "0");
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(testing_support::kHangGuardMs);
        }
    }
}

}  // namespace

// A feed window's last clicks, whose read marks the writer thread has not saved yet: the
// signal ends the program only once they are in the file. The signal comes from outside
// once the clicks are done, or from the program itself before its event loop runs again.
TEST_F(RunningProgram, SigtermSavesTheReadMarksOfAFeedWindowsLastClicks) {
    const QString feedId = QStringLiteral("D0000000-0000-4000-8000-00000000000D");
    const QString data = "Data/" + feedId + ".fdb";
    Write("AppCfg.cfg", "[app]\r\nconfirm=1\r\n");
    ASSERT_TRUE(QDir().mkpath(Program() + "/Data"));
    const QByteArray unread = UnreadItems(5000);
    for (const bool fromItself : {false, true}) {
        SCOPED_TRACE(fromItself ? "raised by the program" : "sent from outside");
        Write(data, unread);
        QStringList arguments{Program(), feedId, QStringLiteral("4")};
        if (fromItself) arguments << QStringLiteral("raise");
        Start(arguments, QStringLiteral(TOLVANE_FEED_WINDOW_HELPER));
        QByteArray output;
        // A generous bound for the start and the listing of 5,000 rows on a loaded machine.
        ASSERT_TRUE(WaitUntil(
            [&] {
                output += process_.readAllStandardOutput();
                return output.contains("pending ");
            },
            testing_support::kHangGuardMs * 2))
            << output.toStdString() << process_.readAllStandardError().toStdString();
        if (fromItself) {
            process_.waitForFinished(testing_support::kHangGuardMs);
        } else {
            Terminate();
        }
        output += process_.readAllStandardOutput();
        EXPECT_EQ(process_.state(), QProcess::NotRunning) << "still running after SIGTERM";
        ExpectEndedWell();

        QStringList clicked;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("clicked ")) clicked << QString::fromUtf8(line.mid(8));
        }
        ASSERT_EQ(clicked.size(), 4) << output.toStdString();
        const QByteArray stored = Read(data);
        EXPECT_TRUE(WellFormedXml(stored));
        EXPECT_EQ(stored.count("<item "), 5000);
        EXPECT_EQ(stored.count("status=\"1\""), 4);
        for (const QString& link : clicked) {
            const QByteArray item = "<item id=\"" + clsMD5().GetMD5(link).toLatin1() + "\" status=\"1\">";
            EXPECT_TRUE(stored.contains(item)) << link.toStdString();
        }
        EXPECT_EQ(QDir(Program() + "/Data").entryList(QDir::Files | QDir::Hidden), QStringList{feedId + ".fdb"});
    }
}

// Two copies of the program on one folder, each with the feed's window open, click 150
// different items at the same moment: every one of the 300 read marks is in the file, as
// neither copy saves over what the other saved meanwhile.
TEST_F(RunningProgram, TwoCopiesClickingOneFeedKeepEveryReadMark) {
    const QString feedId = QStringLiteral("E0000000-0000-4000-8000-00000000000E");
    const QString data = "Data/" + feedId + ".fdb";
    constexpr int kEach = 150;
    Write("AppCfg.cfg", "[app]\r\nconfirm=1\r\n");
    ASSERT_TRUE(QDir().mkpath(Program() + "/Data"));
    Write(data, UnreadItems(2 * kEach));
    const QString go = root_.path() + "/go";
    QProcess second;
    second.setProcessEnvironment(process_.processEnvironment());
    second.setWorkingDirectory(root_.path());
    const auto arguments = [&](int skip) {
        // A box is told, not waited for: the two copies share the preview's file too.
        return QStringList{Program(),  feedId,  QString::number(kEach), "raise", QStringLiteral("skip=%1").arg(skip),
                           "go=" + go, "answer"};
    };
    Start(arguments(0), QStringLiteral(TOLVANE_FEED_WINDOW_HELPER));
    second.start(QStringLiteral(TOLVANE_FEED_WINDOW_HELPER), arguments(kEach));
    ASSERT_TRUE(second.waitForStarted(testing_support::kHangGuardMs));
    QByteArray firstOutput, secondOutput;
    const auto read = [&] {
        firstOutput += process_.readAllStandardOutput();
        secondOutput += second.readAllStandardOutput();
    };
    // Both listed their rows; then both click at once.
    const bool ready = WaitUntil(
        [&] {
            read();
            return firstOutput.contains("ready") && secondOutput.contains("ready");
        },
        testing_support::kHangGuardMs * 2);
    if (!ready) second.kill();
    ASSERT_TRUE(ready) << firstOutput.toStdString() << secondOutput.toStdString();
    QFile(go).open(QIODevice::WriteOnly);
    EXPECT_TRUE(second.waitForFinished(testing_support::kHangGuardMs * 2)) << "the second copy still runs";
    process_.waitForFinished(testing_support::kHangGuardMs);
    read();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ExpectEndedWell();

    QStringList clicked;
    for (const QByteArray& line : (firstOutput + secondOutput).split('\n')) {
        if (line.startsWith("clicked ")) clicked << QString::fromUtf8(line.mid(8));
    }
    ASSERT_EQ(clicked.size(), 2 * kEach) << firstOutput.toStdString() << secondOutput.toStdString();
    EXPECT_EQ(QSet<QString>(clicked.begin(), clicked.end()).size(), 2 * kEach);
    const QByteArray stored = Read(data);
    EXPECT_TRUE(WellFormedXml(stored));
    EXPECT_EQ(stored.count("<item "), 2 * kEach);
    EXPECT_EQ(stored.count("status=\"1\""), 2 * kEach);
    EXPECT_EQ(QDir(Program() + "/Data").entryList(QDir::Files | QDir::Hidden), QStringList{feedId + ".fdb"});
}
