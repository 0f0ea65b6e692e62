/*
 * Drives the loading and saving of e-mail, application and scheduler settings against a real
 * AppCfg.cfg in a temporary program folder. The settings live in global variables: a save writes
 * them to the file, a load fills them from it and, if asked, passes them on to a registered
 * dialog. The fixture therefore resets these globals before each test and unregisters dialogs and
 * the schedule hook afterwards. Results are checked through the raw bytes of the file, the
 * recorded message boxes and fake dialogs that note what they were given.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

#include "core/mINI.h"
#include "core/mSettings.h"
#include "core/platform/AppPath.h"
#include "core/platform/Autostart.h"
#include "core/platform/Errors.h"
#include "core/platform/SecretStore.h"
#include "tests/support/TestSupport.h"

using namespace mSettings;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

namespace {

// Separates the four fields of a stored feed: type, id, address and caption. The raw texts below
// write the same character as \x05.
const QChar kSep(5);

// The dialogs record what the load functions set, in order.
struct FakeEmailDialog : EmailSettingsDialog {
    // Each entry holds the control and its value, so one list comparison checks values and order
    // together.
    QStringList calls;
    void SetSmtpServer(const QString& t) override { calls << "txtSMTP=" + t; }
    void SetPort(const QString& t) override { calls << "txtPort=" + t; }
    void SetAuthentication(int v) override { calls << "chkAuth=" + QString::number(v); }
    void SetUserName(const QString& t) override { calls << "txtUsername=" + t; }
    void SetPassword(const QString& t) override { calls << "txtPassword=" + t; }
    void SetFromName(const QString& t) override { calls << "txtFromName=" + t; }
    void SetFromAddress(const QString& t) override { calls << "txtFromEmail=" + t; }
};

// Option buttons of one group: selecting one clears the other.
struct FakeAppDialog : AppSettingsDialog {
    // Stays at -1 until the load sets it, which tells an untouched control from one set to 0.
    int startup = -1;
    bool option[2] = {false, false};
    void SetStartWithWindows(int v) override { startup = v; }
    void SetCloseOption(int index, bool selected) override {
        // Valid for index 0 and 1 only. Selecting 0 and then 1 ends as {false, true}, while
        // passing false leaves the other button alone, so the order of the calls decides the
        // result.
        if (selected) option[1 - index] = false;
        option[index] = selected;
    }
};

struct FakeSchedulerDialog : SchedulerDialog {
    QStringList calls;
    bool refuseInterval = false;
    void SetSchedulerEnabled(int v) override { calls << "ena=" + QString::number(v); }
    void SetIntervalIndex(int i) override {
        // Throws before recording, so a refused interval leaves no trace in calls.
        if (refuseInterval) throw platform::VbError(380, "Invalid property value");
        calls << "frq=" + QString::number(i);
    }
    void SetNotify(int v) override { calls << "alr=" + QString::number(v); }
    void SetSound(int v) override { calls << "snd=" + QString::number(v); }
};

FeedRecord Feed(int type, const QString& id, const QString& url, const QString& caption) {
    FeedRecord f;
    f.FeedType = type;
    f.FeedID = id;
    f.FeedURL = url;
    f.FeedCaption = caption;
    return f;
}

// The remainder keeps the id at a fixed length of 36 characters. Ids therefore repeat every ten
// entries: 1 and 11 give the same text, so long lists contain duplicate ids.
QString Guid(int i) { return QStringLiteral("0000000%1-AAAA-BBBB-CCCC-DDDDEEEEFFFF").arg(i % 10); }

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Choosing the key file keeps the tests independent of a keyring on the machine. The
        // choice is process-wide, so the old one is remembered and put back in TearDown.
        previousBackend_ = platform::SetSecretBackend(platform::SecretBackend::KeyFile);
        platform::SetSecretKeyFilePath(folder_.File("home/.config/Tolvane/secret.key"));
        // These globals outlive a test; without the reset, a value left by one test could satisfy
        // the next.
        EmailServer = EmailPort = EmailUserName = EmailPassword = EmailFromName = EmailFromAddress = QString();
        EmailAuth = StartWithWindows = CloseCompletely = MinimizeToTray = 0;
        SchedulerEnabled = ScheduleInterval = ScheduleNotify = ScheduleSound = 0;
        ScheduleSoundFile.clear();
        ScheduleList.Clear();
        ConfirmOnClose = ExitOnClose = false;
    }
    // The dialogs and whatever the hook refers to are locals of the test body and no longer exist
    // at this point, so the registered pointers must not survive it.
    void TearDown() override {
        SetEmailSettingsDialog(nullptr);
        SetAppSettingsDialog(nullptr);
        SetSchedulerDialog(nullptr);
        SetEnableScheduleHook(nullptr);
        platform::SetSecretKeyFilePath(QString());
        platform::SetSecretBackend(previousBackend_);
    }

    QByteArray Raw() const { return folder_.Read("program/AppCfg.cfg"); }
    void WriteRaw(const QByteArray& bytes) { folder_.Write("program/AppCfg.cfg", bytes); }
    // Returns the text as it stands in the file, still scrambled or protected. The fallback
    // "<missing>" tells an absent key from one stored empty.
    QString Stored(const QString& section, const QString& key) {
        mINI::SetINIFile(ConfigFilePath(), 5000);
        return mINI::ReadINI(section, key, "<missing>");
    }
    void WriteSchedule(int count, const QByteArray& extra = {}) {
        QByteArray text("[schdl]\r\nena=1\r\nfrq=3\r\nalr=1\r\nsnd=0\r\nsfl=x.wav\r\n");
        for (int i = 1; i <= count; ++i) {
            text += "s_" + QByteArray::number(i) + "=" + QByteArray::number(i % 3) + "\x05" + Guid(i).toLatin1() +
                    "\x05http://127.0.0.1/f" + QByteArray::number(i) + "\x05" + "Feed " + QByteArray::number(i) +
                    "\r\n";
        }
        WriteRaw(text + extra);
    }

    TempProgramFolder folder_;
    MsgBoxRecorder boxes_;
    platform::SecretBackend previousBackend_{};
};

}  // namespace

// ---- Defaults ----

TEST_F(Settings, AMissingFileGivesTheDefaultsOfEveryKey) {
    FakeSchedulerDialog dialog;
    SetSchedulerDialog(&dialog);
    LoadEmailSettings(false);
    LoadAppSettings(false);
    LoadSchedulerSettings(true, true);
    EXPECT_EQ(EmailServer, "");
    EXPECT_EQ(EmailPort, "");
    EXPECT_EQ(EmailAuth, 0);
    EXPECT_EQ(EmailPassword, "");
    EXPECT_EQ(StartWithWindows, 0);
    EXPECT_EQ(CloseCompletely, 0);
    // SetUp left this at 0, as it did ScheduleInterval, so the 1 here and the -1 further down can
    // only come from the load.
    EXPECT_EQ(MinimizeToTray, 1);
    EXPECT_TRUE(ReadConfirmOnClose());
    EXPECT_TRUE(ReadExitOnClose());
    EXPECT_EQ(SchedulerEnabled, 0);
    EXPECT_EQ(ScheduleInterval, -1);
    EXPECT_EQ(ScheduleNotify, 1);
    EXPECT_EQ(ScheduleSound, 0);
    EXPECT_EQ(ScheduleSoundFile, platform::ProgramFolder() + "/notify.wav");
    EXPECT_EQ(ScheduleList.UBound(), 0);
    EXPECT_EQ(dialog.calls, QStringList({"ena=0", "frq=-1", "alr=1", "snd=0"}));
    EXPECT_EQ(boxes_.Count(), 0);
    // Loading never creates the file.
    EXPECT_FALSE(QFile::exists(ConfigFilePath()));
}

// The file has no close key. LoadAppSettings then takes 0 for it, but ReadExitOnClose reads the
// same key with a default of true, so the two disagree on a missing value. Giving them a common
// default would change what happens on a fresh installation.
TEST_F(Settings, TheTwoDefaultsOfClose) {
    WriteRaw("[app]\r\nautos=1\r\nmins=0\r\n");
    LoadAppSettings(false);
    EXPECT_EQ(CloseCompletely, 0);
    EXPECT_TRUE(ReadExitOnClose());
    EXPECT_TRUE(ExitOnClose);
}

// ---- E-mail settings ----

TEST_F(Settings, EmailValuesRoundTripWithTheirBlanks) {
    EmailServer = " smtp.example.org ";
    EmailPort = "25";
    EmailAuth = 1;
    EmailUserName = "  user name";
    // Quote, equals sign and semicolon can carry meaning in an INI file, and the outer blanks are
    // easily trimmed; all of them must come back unchanged.
    EmailPassword = QString::fromUtf8(" p\xC3\xA4ss \"w0rd\"=; ");
    EmailFromName = QString::fromUtf8("J\xC3\xB6rg \xE2\x82\xAC Ltd ");
    EmailFromAddress = "   ";  // only blanks: comes back empty
    SaveEmailSettings(true);
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().prompt, "Email Settings are Successfully Saved!");
    EXPECT_EQ(boxes_.Last().title, "Done!");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbInformation);

    // Fills memory with wrong values, so that the checks below prove each field was read from the
    // file.
    EmailServer = EmailPort = EmailUserName = EmailPassword = EmailFromName = EmailFromAddress = "stale";
    EmailAuth = 7;
    LoadEmailSettings(false);
    EXPECT_EQ(EmailServer, " smtp.example.org ");
    EXPECT_EQ(EmailPort, "25");
    EXPECT_EQ(EmailAuth, 1);
    EXPECT_EQ(EmailUserName, "  user name");
    EXPECT_EQ(EmailPassword, QString::fromUtf8(" p\xC3\xA4ss \"w0rd\"=; "));
    EXPECT_EQ(EmailFromName, QString::fromUtf8("J\xC3\xB6rg \xE2\x82\xAC Ltd "));
    EXPECT_EQ(EmailFromAddress, "");
}

TEST_F(Settings, EmailSectionIsScrambledInKeyOrderAndHoldsNoReadablePassword) {
    EmailServer = "mail.example.org";
    EmailPort = "587";
    EmailAuth = 0;
    EmailUserName = "someone";
    EmailPassword = "hunter2secret";
    EmailFromName = "Someone";
    EmailFromAddress = "someone@example.org";
    SaveEmailSettings(false);
    EXPECT_EQ(boxes_.Count(), 0);
    const QByteArray raw = Raw();
    const QList<QByteArray> lines = raw.split('\n');
    QStringList keys;
    // Section headers hold no equals sign and drop out, which leaves the keys in file order.
    for (const QByteArray& line : lines) {
        if (line.contains('=')) keys << QString::fromLatin1(line.left(line.indexOf('=')));
    }
    EXPECT_EQ(keys, QStringList({"sv", "po", "au", "us", "pw", "fn", "fe"}));
    EXPECT_EQ(Stored("email", "sv"), mINI::ScrambleText("mail.example.org", true));
    EXPECT_EQ(Stored("email", "au"), mINI::ScrambleText("0", true));
    // The user name "someone" also begins the sender address, so this one search covers both
    // fields.
    for (const char* plain : {"hunter2secret", "mail.example.org", "someone"}) {
        EXPECT_FALSE(raw.contains(plain)) << plain;
    }
    const QString pw = Stored("email", "pw");
    EXPECT_TRUE(platform::IsProtectedSecret(pw)) << pw.toStdString();
    EXPECT_FALSE(pw.contains(QRegularExpression("^[0-9]+$")));
}

TEST_F(Settings, OlderScrambledPasswordIsReadAndTheNextSaveProtectsIt) {
    // Plants a password in the older, merely scrambled form. Loading must accept both forms, or
    // users with such a file would lose their password.
    WriteRaw("[email]\r\npw=" + mINI::ScrambleText("old pass", true).toLatin1() + "\r\n");
    LoadEmailSettings(false);
    EXPECT_EQ(EmailPassword, "old pass");
    SaveEmailSettings(false);
    const QString pw = Stored("email", "pw");
    EXPECT_TRUE(pw.startsWith("aesgcm:")) << pw.toStdString();
    // Emptied so that the second load has to open the newly protected text instead of finding the
    // old value in memory.
    EmailPassword.clear();
    LoadEmailSettings(false);
    EXPECT_EQ(EmailPassword, "old pass");
}

TEST_F(Settings, DamagedEmailValuesTakeTheirDefaults) {
    // Only the port is sound here. The server is not scrambled text, the authentication flag
    // unscrambles to "yes", which is no number, and the password has the protected prefix without
    // a usable body. Each falls back on its own, and 25 still loads between them.
    WriteRaw("[email]\r\nsv=not digits\r\npo=" + mINI::ScrambleText("25", true).toLatin1() +
             "\r\nau=" + mINI::ScrambleText("yes", true).toLatin1() + "\r\npw=aesgcm:!!!\r\nfe=9999\r\n");
    EXPECT_NO_THROW(LoadEmailSettings(false));
    EXPECT_EQ(EmailServer, "");
    EXPECT_EQ(EmailPort, "25");
    EXPECT_EQ(EmailAuth, 0);
    EXPECT_EQ(EmailPassword, "");
    EXPECT_EQ(EmailFromAddress, "");
    WriteRaw("[email]\r\nau=1234\r\npw=something else\r\n");
    EXPECT_NO_THROW(LoadEmailSettings(false));
    EXPECT_EQ(EmailAuth, 0);
    EXPECT_EQ(EmailPassword, "");
    // Damaged e-mail values are replaced quietly, unlike damaged scheduler values, which bring up
    // an error box.
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(Settings, PasswordWhoseKeyIsGoneReadsAsEmpty) {
    EmailPassword = "secret";
    SaveEmailSettings(false);
    // The stored password can be opened only with the key in this file. Without it the load yields
    // an empty password instead of failing.
    ASSERT_TRUE(QFile::remove(platform::SecretKeyFilePath()));
    LoadEmailSettings(false);
    EXPECT_EQ(EmailPassword, "");
    // A new save makes a new key and stores the password again.
    EmailPassword = "again";
    SaveEmailSettings(false);
    EmailPassword.clear();
    LoadEmailSettings(false);
    EXPECT_EQ(EmailPassword, "again");
}

TEST_F(Settings, PasswordThatCannotBeProtectedIsNotStoredAndTheUserIsTold) {
    // The key file's folder cannot be made: a file stands in its way.
    folder_.Write("blocker", "x");
    platform::SetSecretKeyFilePath(folder_.File("blocker/Tolvane/secret.key"));
    EmailServer = "smtp.example.org";
    EmailPassword = "plain";
    SaveEmailSettings(true);
    // A single box: the warning takes the place of the success message, although the other fields
    // were written.
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "Password Not Saved!");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbExclamation);
    // Empty and not "<missing>": the key is written, but with nothing in it, because no earlier
    // password was there to keep.
    EXPECT_EQ(Stored("email", "pw"), "");
    EXPECT_FALSE(Raw().contains("plain"));
    EXPECT_EQ(Stored("email", "sv"), mINI::ScrambleText("smtp.example.org", true));
    // The password stays usable in memory for this session.
    EXPECT_EQ(EmailPassword, "plain");
}

// The key file refuses to protect a new password: the user is told, and the password
// stored before stays exactly as it was and still opens once the key is usable again.
TEST_F(Settings, ARefusedKeyFileKeepsThePasswordStoredBefore) {
    const QString keyPath = platform::SecretKeyFilePath();
    // One way to make the key file unusable, with a name that tells in a failure message which
    // round went wrong.
    struct Refusal {
        const char* name;
        std::function<void()> apply;
    };
    const QList<Refusal> refusals = {
        {"damaged key file", [&] { folder_.Write("home/.config/Tolvane/secret.key", "short"); }},
        {"key file that is a link",
         [&] {
             folder_.Write("elsewhere.key", QByteArray(32, 'k'));
             // QFile::link does not replace an existing file, so the real key has to go before the
             // link can take its name.
             QFile::remove(keyPath);
             QFile::link(folder_.File("elsewhere.key"), keyPath);
         }},
    };
    for (const Refusal& refusal : refusals) {
        // Each round first stores a password under a working key, because the point is what
        // happens to an existing entry. This relies on the round before having restored the key.
        EmailServer = "smtp.example.org";
        EmailPassword = "old secret";
        SaveEmailSettings(false);
        const QString storedBefore = Stored("email", "pw");
        ASSERT_TRUE(storedBefore.startsWith("aesgcm:")) << refusal.name;
        QFile key(keyPath);
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        // Kept in memory because the refusal destroys the file, and the stored password opens only
        // with these same bytes.
        const QByteArray keyBytes = key.readAll();
        key.close();

        refusal.apply();
        EmailServer = "smtp2.example.org";
        EmailPassword = "new secret";
        boxes_.Clear();
        SaveEmailSettings(true);
        ASSERT_EQ(boxes_.Count(), 1) << refusal.name;
        EXPECT_EQ(boxes_.Last().title, "Password Not Saved!");
        EXPECT_TRUE(boxes_.Last().prompt.contains("The password saved before is kept.")) << refusal.name;
        EXPECT_EQ(Stored("email", "pw"), storedBefore) << refusal.name;
        // The new server name is written while the password entry stays the same to the letter, so
        // only the password is held back.
        EXPECT_EQ(Stored("email", "sv"), mINI::ScrambleText("smtp2.example.org", true)) << refusal.name;
        EXPECT_FALSE(Raw().contains("new secret")) << refusal.name;

        // Removing first gets rid of the link in the second round, so that the bytes land in a
        // real file at this path. The key goes back readable and writable by its owner alone.
        QFile::remove(keyPath);
        folder_.Write("home/.config/Tolvane/secret.key", keyBytes);
        QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EmailPassword.clear();
        LoadEmailSettings(false);
        EXPECT_EQ(EmailPassword, "old secret") << refusal.name;
    }
}

// The keyring the stored password lives in is gone: the reference to it stays.
TEST_F(Settings, AGoneSecretServiceKeepsTheKeyringEntryNamedBefore) {
    platform::SetSecretBackend(platform::SecretBackend::SecretService);
    // The test needs a backend that fails. With a live service the save could succeed and would
    // write into the real keyring of whoever runs the tests.
    if (platform::SecretServiceAvailable()) GTEST_SKIP() << "a Secret Service answers on this session bus";
    // With this prefix the file holds only a reference, and the password itself lives in the
    // keyring. Overwriting the reference would leave that entry out of reach even after the
    // service returns.
    const QByteArray entry = "keyring:0123456789abcdef0123456789abcdef";
    WriteRaw("[email]\r\npw=" + entry + "\r\n");
    EmailPassword = "new secret";
    SaveEmailSettings(true);
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "Password Not Saved!");
    EXPECT_EQ(Stored("email", "pw"), QString::fromLatin1(entry));
}

TEST_F(Settings, LoadEmailSettingsFillsTheDialogInOrder) {
    EmailServer = "s";
    EmailPort = "25";
    EmailAuth = 1;
    EmailUserName = "u";
    EmailPassword = "p";
    EmailFromName = "n";
    EmailFromAddress = "a@b";
    SaveEmailSettings(false);
    FakeEmailDialog dialog;
    LoadEmailSettings(true);  // no dialog registered: values only
    SetEmailSettingsDialog(&dialog);
    // A registered dialog alone is not enough: without the flag the load fills the variables and
    // leaves the dialog alone.
    LoadEmailSettings(false);
    EXPECT_TRUE(dialog.calls.isEmpty());
    LoadEmailSettings(true);
    EXPECT_EQ(dialog.calls, QStringList({"txtSMTP=s", "txtPort=25", "chkAuth=1", "txtUsername=u", "txtPassword=p",
                                         "txtFromName=n", "txtFromEmail=a@b"}));
}

// ---- Application settings ----

TEST_F(Settings, SaveAppSettingsWritesInOrderAndRenewsTheStartupEntry) {
    StartWithWindows = 1;
    CloseCompletely = 1;
    MinimizeToTray = 0;
    SaveAppSettings(true);
    // Comparing the whole file also shows that saving this section creates no others.
    EXPECT_EQ(Raw(), QByteArray("[app]\r\nautos=1\r\nclose=1\r\nmins=0\r\n"));
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().prompt, "Application Settings successfully saved to Application Configuration File.");
    EXPECT_EQ(boxes_.Last().title, "Done!");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbInformation);
    // The quotes keep a program path with blanks together as one argument, apart from the -s
    // switch.
    EXPECT_EQ(platform::ReadAutostartEntry("Pellamy"), "\"" + platform::ProgramFolder() + "/Sorvek\" -s");

    StartWithWindows = 0;
    SaveAppSettings(false);
    EXPECT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(platform::ReadAutostartEntry("Pellamy"), "");
    // Switching the option off removes the entry's file as well, instead of leaving an empty one
    // behind.
    EXPECT_FALSE(QFile::exists(platform::AutostartEntryPath("Pellamy")));
    // Deleting an entry that was never written is quiet.
    SaveAppSettings(false);
    EXPECT_EQ(boxes_.Count(), 1);
}

TEST_F(Settings, LoadAppSettingsSetsTheOptionButtonsInOrder) {
    // clang-format off
    struct Case {
        const char* close;
        const char* mins;
        bool option0;
        bool option1;
    } cases[] = {
        {"1", "0", true, false},
        {"0", "1", false, true},
        {"1", "1", false, true},  // the second one wins
        {"0", "0", false, false},
        {"2", "0", false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        WriteRaw(QByteArray("[app]\r\nautos=1\r\nclose=") + c.close + "\r\nmins=" + c.mins + "\r\n");
        FakeAppDialog dialog;
        SetAppSettingsDialog(&dialog);
        LoadAppSettings(true);
        EXPECT_EQ(dialog.startup, 1);
        EXPECT_EQ(dialog.option[0], c.option0) << c.close << c.mins;
        EXPECT_EQ(dialog.option[1], c.option1) << c.close << c.mins;
    }
}

TEST_F(Settings, AppValuesThatAreNotNumbersTakeTheirDefaults) {
    // Four ways to be unusable: a word, an empty text, a number too large and another word. The
    // last is read as true because the default of confirm is true.
    WriteRaw("[app]\r\nautos=yes\r\nclose=\r\nmins=99999\r\nconfirm=maybe\r\n");
    EXPECT_NO_THROW(LoadAppSettings(false));
    EXPECT_EQ(StartWithWindows, 0);
    EXPECT_EQ(CloseCompletely, 0);
    EXPECT_EQ(MinimizeToTray, 1);
    EXPECT_TRUE(ReadConfirmOnClose());
    WriteRaw("[app]\r\nclose=x\r\n");
    EXPECT_TRUE(ReadExitOnClose());
    // Blanks around the number are accepted and 1.4 becomes 1. Both halves are needed to pin the
    // rounding: 0.5 goes down to 0 while 1.5 goes up to 2, which neither always-up nor always-down
    // would give.
    WriteRaw("[app]\r\nautos= 1.4 \r\nclose=0.5\r\nmins=1.5\r\n");
    LoadAppSettings(false);
    EXPECT_EQ(StartWithWindows, 1);
    EXPECT_EQ(CloseCompletely, 0);  // halves go to the even number
    EXPECT_EQ(MinimizeToTray, 2);
}

TEST_F(Settings, ConfirmIsComparedAsANumber) {
    struct Case {
        const char* stored;
        // "01", " 1 " and "1.0" would fail a comparison as text. The rows "2" and "-1" rule out a
        // test for non-zero: only the number 1 means yes.
        bool confirm;
    } cases[] = {{"1", true}, {"01", true}, {" 1 ", true}, {"1.0", true}, {"0", false}, {"2", false}, {"-1", false}};
    for (const Case& c : cases) {
        WriteRaw(QByteArray("[app]\r\nconfirm=") + c.stored + "\r\nclose=" + c.stored + "\r\n");
        EXPECT_EQ(ReadConfirmOnClose(), c.confirm) << c.stored;
        EXPECT_EQ(ConfirmOnClose, c.confirm) << c.stored;
        EXPECT_EQ(ReadExitOnClose(), c.confirm) << c.stored;
    }
}

TEST_F(Settings, SaveConfirmOnCloseIsReadBack) {
    SaveConfirmOnClose(false);
    EXPECT_FALSE(ConfirmOnClose);
    EXPECT_EQ(Stored("app", "confirm"), "0");
    // Memory now contradicts the file, and the read has to return what the file says.
    ConfirmOnClose = true;
    EXPECT_FALSE(ReadConfirmOnClose());
    SaveConfirmOnClose(true);
    EXPECT_TRUE(ReadConfirmOnClose());
    EXPECT_EQ(Stored("app", "confirm"), "1");
}

TEST_F(Settings, SavingOneSectionKeepsTheOthers) {
    WriteRaw("[email]\r\nsv=5042\r\n[app]\r\nconfirm=0\r\n[schdl]\r\nena=1\r\n");
    StartWithWindows = 0;
    CloseCompletely = 1;
    MinimizeToTray = 0;
    SaveAppSettings(false);
    // The new keys go to the end of their own section, after confirm, which this save does not
    // write itself. Clearing the section first, as the scheduler save does, would lose the user's
    // confirm choice.
    EXPECT_EQ(Raw(), QByteArray("[email]\r\nsv=5042\r\n[app]\r\nconfirm=0\r\nautos=0\r\nclose=1\r\nmins=0\r\n"
                                "[schdl]\r\nena=1\r\n"));
}

// ---- Scheduler settings ----

TEST_F(Settings, SaveSchedulerSettingsReplacesTheSectionInOrder) {
    std::vector<bool> hookCalls;
    int boxesAtHook = -1;
    // Notes the argument and how many boxes had been shown by then, which makes the order of box
    // and hook visible to the checks.
    SetEnableScheduleHook([&](bool read) {
        hookCalls.push_back(read);
        boxesAtHook = boxes_.Count();
    });
    SchedulerEnabled = 1;
    ScheduleInterval = 4;
    ScheduleNotify = 1;
    ScheduleSound = 0;
    ScheduleSoundFile = "/snd/notify.wav";
    ScheduleList.Add(Feed(0, Guid(1), "http://a/1", "One"));
    // The equals sign in this caption is written as it is, without escaping.
    ScheduleList.Add(Feed(2, Guid(2), "http://a/2", "Two = 2"));
    ScheduleList.Add(Feed(1, Guid(3), "http://a/3", "Three"));
    SaveSchedulerSettings(true);
    // clang-format off
    EXPECT_EQ(QString::fromUtf8(Raw()),
              "[schdl]\r\nena=1\r\nfrq=4\r\nalr=1\r\nsnd=0\r\nsfl=/snd/notify.wav\r\n"
              "s_1=0" + QString(kSep) + Guid(1) + kSep + "http://a/1" + kSep + "One\r\n"
              "s_2=2" + kSep + Guid(2) + kSep + "http://a/2" + kSep + "Two = 2\r\n"
              "s_3=1" + kSep + Guid(3) + kSep + "http://a/3" + kSep + "Three\r\n");
    // clang-format on
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().prompt, "Scheduler Settings are Successfully saved to Application Configuration file!");
    EXPECT_EQ(boxes_.Last().title, "Done!");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbInformation);
    // The clock is re-armed from memory after the box.
    EXPECT_EQ(hookCalls, std::vector<bool>({false}));
    // One box was already counted when the hook ran, so the user closed the message before the
    // schedule was re-armed.
    EXPECT_EQ(boxesAtHook, 1);

    // A shorter list leaves no entries of the longer one.
    ScheduleList.Clear();
    ScheduleList.Add(Feed(0, Guid(4), "http://a/4", "Four"));
    SaveSchedulerSettings(false);
    EXPECT_EQ(boxes_.Count(), 1);
    mINI::SetINIFile(ConfigFilePath(), 5000);
    // The key names come back separated by null characters, so the length must be given or the
    // text would end after "ena". Five names of three letters with their separators make 20, and
    // "s_1" brings it to 23.
    EXPECT_EQ(mINI::ReadINIKeys("schdl"), QString::fromLatin1("ena\0frq\0alr\0snd\0sfl\0s_1", 23));
    // The hook runs for a quiet save too, otherwise the running schedule would keep the old list.
    EXPECT_EQ(hookCalls.size(), 2u);
}

TEST_F(Settings, ScheduleListRoundTrips) {
    for (int i = 1; i <= 5; ++i) {
        ScheduleList.Add(Feed(i % 3, Guid(i), QString("https://127.0.0.1/feed?id=%1&x=y").arg(i),
                              QString::fromUtf8(" Caption \xC3\xA9 %1").arg(i)));
    }
    // Category is not among the four stored fields, so it must come back empty even though it was
    // set in memory.
    ScheduleList[2].Category = "ignored";
    SchedulerEnabled = 1;
    ScheduleInterval = 6;
    SaveSchedulerSettings(false);
    // A copy is needed because the load below refills ScheduleList itself.
    const ScheduleFeedList saved = ScheduleList;
    LoadSchedulerSettings(false, true);
    ASSERT_EQ(ScheduleList.UBound(), 5);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(ScheduleList[i].FeedType, saved[i].FeedType);
        EXPECT_EQ(ScheduleList[i].FeedID, saved[i].FeedID);
        EXPECT_EQ(ScheduleList[i].FeedURL, saved[i].FeedURL);
        EXPECT_EQ(ScheduleList[i].FeedCaption, saved[i].FeedCaption);
        EXPECT_EQ(ScheduleList[i].Category, "");
    }
    EXPECT_EQ(SchedulerEnabled, 1);
    EXPECT_EQ(ScheduleInterval, 6);
}

TEST_F(Settings, EveryScheduledFeedLoadsWhateverTheirNumber) {
    for (int count : {96, 97, 300}) {
        WriteSchedule(count);
        LoadSchedulerSettings(false, true);
        // Feeds count from 1, so the upper bound equals their number. Checking the last feed as
        // well shows that the end of a long section is not cut off.
        ASSERT_EQ(ScheduleList.UBound(), count);
        EXPECT_EQ(ScheduleList[count].FeedCaption, QString("Feed %1").arg(count));
        EXPECT_EQ(ScheduleList[count].FeedURL, QString("http://127.0.0.1/f%1").arg(count));
    }
    // Saved again from the loaded list, nothing is lost.
    SaveSchedulerSettings(false);
    LoadSchedulerSettings(false, true);
    EXPECT_EQ(ScheduleList.UBound(), 300);
    EXPECT_EQ(boxes_.Count(), 0);
}

TEST_F(Settings, CaptionIsCutAtAFurtherFieldSeparator) {
    WriteRaw("[schdl]\r\ns_1=2\x05id\x05http://x\x05"
             "Cap\x05tion\r\n");
    LoadSchedulerSettings(false, true);
    ASSERT_EQ(ScheduleList.UBound(), 1);
    EXPECT_EQ(ScheduleList[1].FeedType, 2);
    EXPECT_EQ(ScheduleList[1].FeedID, "id");
    EXPECT_EQ(ScheduleList[1].FeedURL, "http://x");
    EXPECT_EQ(ScheduleList[1].FeedCaption, "Cap");
}

TEST_F(Settings, AGapInTheEntriesShowsTheErrorBoxAndKeepsWhatLoaded) {
    FakeSchedulerDialog dialog;
    SetSchedulerDialog(&dialog);
    // Entry 2 is missing between 1 and 3.
    WriteRaw("[schdl]\r\nena=1\r\nfrq=2\r\ns_1=0\x05id1\x05http://1\x05One\r\ns_3=0\x05id3\x05http://3\x05Three\r\n");
    LoadSchedulerSettings(true, true);
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "LoadSchedulerSettings Function");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbCritical);
    EXPECT_TRUE(boxes_.Last().prompt.startsWith("Error on Line 0\r\n\r\n"));
    EXPECT_TRUE(boxes_.Last().prompt.contains("s_2"));
    // The list had already grown to 2 when the missing entry was noticed, so slot 2 stays blank
    // and the feed "Three" is never reached. Code that walks the list after a failed load can meet
    // such a blank feed.
    ASSERT_EQ(ScheduleList.UBound(), 2);
    EXPECT_EQ(ScheduleList[1].FeedCaption, "One");
    EXPECT_EQ(ScheduleList[2].FeedID, "");
    EXPECT_EQ(SchedulerEnabled, 1);
    // The load ended before the dialog.
    EXPECT_TRUE(dialog.calls.isEmpty());
}

TEST_F(Settings, SchedulerLoadFailuresShowTheErrorBox) {
    // The expected bound tells how far the load got: 0 when a plain value fails before the entries
    // are reached, 1 when the first entry has its slot but cannot be taken apart.
    struct Case {
        const char* file;
        int ubound;
    } cases[] = {
        {"[schdl]\r\nena=on\r\n", 0},              // not a number
        {"[schdl]\r\nfrq=40000\r\n", 0},           // does not fit
        {"[schdl]\r\ns_1=0\x05id\x05url\r\n", 1},  // three fields
        {"[schdl]\r\ns_1=x\x05id\x05url\x05"
         "cap\r\n",
         1},  // feed type not a number
    };
    for (const Case& c : cases) {
        WriteRaw(c.file);
        // Each round expects exactly one box, so those of the round before must go first.
        boxes_.Clear();
        LoadSchedulerSettings(false, true);
        ASSERT_EQ(boxes_.Count(), 1) << c.file;
        EXPECT_EQ(boxes_.Last().title, "LoadSchedulerSettings Function");
        EXPECT_EQ(ScheduleList.UBound(), c.ubound) << c.file;
    }
}

TEST_F(Settings, ADialogValueTheControlRefusesIsReported) {
    FakeSchedulerDialog dialog;
    dialog.refuseInterval = true;
    SetSchedulerDialog(&dialog);
    WriteSchedule(2);
    LoadSchedulerSettings(true, true);
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "LoadSchedulerSettings Function");
    EXPECT_TRUE(boxes_.Last().prompt.contains("Invalid property value"));
    // The exception ends the filling at the interval, so notify and sound are never set. The list
    // is complete all the same, because it loads before the dialog is filled.
    EXPECT_EQ(dialog.calls, QStringList({"ena=1"}));
    EXPECT_EQ(ScheduleList.UBound(), 2);
}

TEST_F(Settings, LoadWithoutTheListLeavesItEmpty) {
    WriteSchedule(3);
    // A leftover feed in memory. The load must clear it even when the list is not wanted.
    ScheduleList.Add(Feed(0, "x", "y", "z"));
    FakeSchedulerDialog dialog;
    SetSchedulerDialog(&dialog);
    LoadSchedulerSettings(false, false);
    EXPECT_EQ(ScheduleList.UBound(), 0);
    EXPECT_EQ(SchedulerEnabled, 1);
    EXPECT_EQ(ScheduleInterval, 3);
    EXPECT_EQ(ScheduleSoundFile, "x.wav");
    EXPECT_TRUE(dialog.calls.isEmpty());
    // The two flags are independent: the dialog gets its values although the list is skipped.
    LoadSchedulerSettings(true, false);
    EXPECT_EQ(dialog.calls, QStringList({"ena=1", "frq=3", "alr=1", "snd=0"}));
}

// ---- Refused writes ----

TEST_F(Settings, ARefusedWriteIsReportedInsteadOfDone) {
    // With the program folder gone there is nowhere to write the file, so each save below fails.
    QDir(platform::ProgramFolder()).removeRecursively();
    // An empty hook stands in here, since the scheduler save calls one.
    SetEnableScheduleHook([](bool) {});
    SaveSchedulerSettings(true);
    // Only the failure box appears. A "Done!" next to it would tell the user that lost settings
    // were saved.
    ASSERT_EQ(boxes_.Count(), 1);
    EXPECT_EQ(boxes_.Last().title, "Settings Not Saved!");
    EXPECT_EQ(boxes_.Last().Icon(), platform::vbExclamation);
    EXPECT_TRUE(boxes_.Last().prompt.contains("AppCfg.cfg"));
    SaveAppSettings(true);
    EXPECT_EQ(boxes_.Last().title, "Settings Not Saved!");
    SaveEmailSettings(true);
    EXPECT_EQ(boxes_.Last().title, "Settings Not Saved!");
    // Without a box wanted, it goes to the log only.
    SaveAppSettings(false);
    SaveConfirmOnClose(false);
    // One box for each of the three saves that asked for one; the two quiet saves add none.
    EXPECT_EQ(boxes_.Count(), 3);
}

// ---- The list type ----

TEST(ScheduleFeedList, ElementZeroAlwaysExistsAndIndexesAreChecked) {
    ScheduleFeedList list;
    // An upper bound of 0 means an empty list: slot 0 exists but holds no feed, and the first Add
    // returns 1.
    EXPECT_EQ(list.UBound(), 0);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_NO_THROW(list[0]);
    EXPECT_THROW(list[1], platform::VbError);
    EXPECT_THROW(list[-1], platform::VbError);
    EXPECT_EQ(list.Add(Feed(1, "a", "b", "c")), 1);
    // Growing keeps feed 1 and adds blank ones at 2 and 3. Feeds() leaves slot 0 out, hence 3 and
    // not 4.
    list.ReDimPreserve(3);
    EXPECT_EQ(list.UBound(), 3);
    EXPECT_EQ(list[1].FeedID, "a");
    EXPECT_EQ(list[3].FeedID, "");
    EXPECT_EQ(list.Feeds().size(), 3u);
    // A negative bound is treated as 0, so slot 0 can never be removed.
    list.ReDimPreserve(-5);
    EXPECT_EQ(list.UBound(), 0);
    list.Add(Feed(1, "a", "b", "c"));
    list.Clear();
    EXPECT_EQ(list.UBound(), 0);
    EXPECT_EQ(list[0].FeedID, "");
}
