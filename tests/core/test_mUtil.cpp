/*
 * Pins down the behaviour of the mUtil helpers by calling them with exact inputs and comparing
 * strings, files on disk, or the state of a combo box. Tests that write files do so below a
 * temporary folder. Where a helper reaches the system, the test swaps in a lambda through a setter
 * that returns the previous hook, and hands that hook back before the test ends, because the
 * lambda and the default locale outlive a single test. The autostart tests go furthest: they read
 * the entry back and have desktop tools validate and launch it.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "core/mUtil.h"
#include "core/platform/Autostart.h"
#include "core/platform/Guid.h"
#include "core/platform/ShellOpen.h"
#include "tests/support/TestSupport.h"

using namespace mUtil;
using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;

TEST(AddBackslash, AppendsOneSeparatorOnly) {
    EXPECT_EQ(AddBackslash("/opt/Data"), "/opt/Data/");
    EXPECT_EQ(AddBackslash("/opt/Data/"), "/opt/Data/");
    // An empty path stays empty; a lone separator would turn "no folder" into the root folder.
    EXPECT_EQ(AddBackslash(""), "");
}

TEST(IsEmpty, OnlyBlanksAreRemoved) {
    EXPECT_TRUE(IsEmpty(""));
    EXPECT_TRUE(IsEmpty("   "));
    // Only the space character counts as blank, so a tab or a line break is content.
    EXPECT_FALSE(IsEmpty("\t"));
    EXPECT_FALSE(IsEmpty("\r\n"));
    EXPECT_FALSE(IsEmpty(" a "));
}

TEST(FileAndFolderExists, FolderIsNoFileButAFileIsAnEntry) {
    TempProgramFolder folder;
    folder.Write("f.txt", "x");
    QDir().mkpath(folder.File("sub"));
    EXPECT_TRUE(FileExists(folder.File("f.txt")));
    EXPECT_FALSE(FileExists(folder.File("sub")));
    EXPECT_FALSE(FileExists(folder.File("none")));
    EXPECT_TRUE(FolderExists(folder.File("sub")));
    // True for a plain file as well, so a caller that needs a real directory must also check that
    // FileExists is false.
    EXPECT_TRUE(FolderExists(folder.File("f.txt")));
    EXPECT_FALSE(FolderExists(folder.File("none")));
    EXPECT_FALSE(FileExists(""));
}

TEST(TextFiles, WriteAddsCrLfAndReadReturnsItAll) {
    TempProgramFolder folder;
    ASSERT_TRUE(WriteTextFile(folder.File("a.txt"), "abc"));
    EXPECT_EQ(folder.Read("a.txt"), QByteArray("abc\r\n"));
    EXPECT_EQ(ReadTextFile(folder.File("a.txt")), "abc\r\n");
    // Written whole again: the old content is gone.
    ASSERT_TRUE(WriteTextFile(folder.File("a.txt"), QString::fromUtf8("é")));
    // The bytes are compared raw: é is stored as the UTF-8 pair C3 A9 with no byte order mark, so
    // four bytes replace the earlier five.
    EXPECT_EQ(folder.Read("a.txt"), QByteArray("\xc3\xa9\r\n"));
}

TEST(TextFiles, ReadOfMissingFileCreatesItEmpty) {
    TempProgramFolder folder;
    // Reading has a side effect here: the missing file is created, and the result is the same
    // empty text that an empty file gives.
    EXPECT_EQ(ReadTextFile(folder.File("missing.txt")), "");
    EXPECT_TRUE(QFileInfo(folder.File("missing.txt")).isFile());
    EXPECT_EQ(QFileInfo(folder.File("missing.txt")).size(), 0);
}

TEST(TextFiles, FailuresShowTheErrorBoxAndReturnNeutral) {
    TempProgramFolder folder;
    MsgBoxRecorder boxes;
    // The parent folders are not created on the way, so the write fails with one message box.
    EXPECT_FALSE(WriteTextFile(folder.File("no/such/dir/a.txt"), "x"));
    // Asserted rather than expected, since Last() below needs a recorded box.
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, "Error !");
    EXPECT_EQ(boxes.Last().Icon(), platform::vbInformation);
    EXPECT_TRUE(boxes.Last().prompt.contains(" : \r\n\r\n"));
    // A directory cannot be read as a text file. The empty result looks like that of an empty
    // file, so the second box is the only sign of failure.
    QDir().mkpath(folder.File("adir"));
    EXPECT_EQ(ReadTextFile(folder.File("adir")), "");
    EXPECT_EQ(boxes.Count(), 2);
}

TEST(ClearUrlCache, DeletesTheHttpFormWithAndWithoutSlash) {
    QStringList deleted;
    // The lambda holds a reference to the local list, so the previous deleter must be back in
    // place before the list goes out of scope.
    auto prev = SetUrlCacheDeleter([&](const QString& e) { deleted << e; });
    ClearUrlCache("example.org/feed");
    EXPECT_EQ(deleted, QStringList({"http://example.org/feed", "http://example.org/feed/"}));
    deleted.clear();
    ClearUrlCache("http://example.org/");
    // With the slash already there both forms are equal, and the same address is deleted twice.
    EXPECT_EQ(deleted, QStringList({"http://example.org/", "http://example.org/"}));
    deleted.clear();
    ClearUrlCache("https://x.org/a");
    EXPECT_EQ(deleted.value(0), "http://https://x.org/a");
    SetUrlCacheDeleter(prev);
}

TEST(CreateGUID, MemoryOrderUpperCaseGrouped) {
    auto prev = platform::SetGuidSource([](platform::GuidBytes& b) {
        // The GUID 00112233-4455-6677-8899-AABBCCDDEEFF as it lies in memory.
        b = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
        return true;
    });
    // The bytes are printed in memory order, so the first three groups come out reversed: 00112233
    // lies as 33 22 11 00 and reads "33221100". The last two groups keep their order.
    EXPECT_EQ(CreateGUID(), "33221100-5544-7766-8899-AABBCCDDEEFF");
    // A source that fails yields an empty string, not a GUID made of leftover bytes.
    platform::SetGuidSource([](platform::GuidBytes&) { return false; });
    EXPECT_EQ(CreateGUID(), "");
    // From here the real source is in use, so only the form can be checked: 32 hex digits plus 4
    // hyphens make 36 characters, and two calls must differ.
    platform::SetGuidSource(prev);
    const QString g = CreateGUID();
    EXPECT_EQ(g.size(), 36);
    EXPECT_TRUE(IsGuidText(g)) << g.toStdString();
    EXPECT_NE(g, CreateGUID());
}

TEST(IsGuidText, OnlyTheExactForm) {
    EXPECT_TRUE(IsGuidText("33221100-5544-7766-8899-AABBCCDDEEFF"));
    // Each text breaks the form in its own way, such as lower case, braces, missing hyphens, one
    // digit short or a path added. The final line break matters because a pattern ending in "$"
    // can match just before it.
    for (const char* bad :
         {"33221100-5544-7766-8899-aabbccddeeff", "{33221100-5544-7766-8899-AABBCCDDEEFF}", "../../etc/passwd", "",
          "33221100554477668899AABBCCDDEEFF", "33221100-5544-7766-8899-AABBCCDDEEFF/..",
          "33221100-5544-7766-8899-AABBCCDDEEF", "33221100-5544-7766-8899-AABBCCDDEEFF\n"}) {
        EXPECT_FALSE(IsGuidText(bad)) << bad;
    }
}

TEST(GetMonthNumber, EnglishLocaleNamesAndAbbreviations) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Full names are trimmed and compared without regard to case, so " january " gives "01".
    // Abbreviations ignore case too but are not trimmed, so " Jan" gives nothing. "Sept" is not
    // the locale's abbreviation. The default locale must be English here.
    for (const Case& c :
         {Case{"January", "01"}, Case{" january ", "01"}, Case{"Jan", "01"}, Case{" Jan", ""}, Case{"DEC", "12"},
          Case{"december", "12"}, Case{"Sept", ""}, Case{"Blue", ""}, Case{"", ""}}) {
        EXPECT_EQ(GetMonthNumber(c.in), c.out) << c.in;
    }
}

TEST(GetMonthNumber, FollowsTheUserLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GetMonthNumber("März"), "03");
    EXPECT_EQ(GetMonthNumber("March"), "");
    // The default locale belongs to the whole process; left on German, the English month names
    // would no longer be found.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(SetStartupOption, WritesAndDeletesTheAutostartEntry) {
    TempProgramFolder folder;
    SetStartupOption("Pellamy", "Sorvek", "/opt/Prog", "-s", true);
    // The program path is joined with a separator and quoted, and the arguments follow outside the
    // quotes.
    EXPECT_EQ(platform::ReadAutostartEntry("Pellamy"), "\"/opt/Prog/Sorvek\" -s");
    const QString file = platform::AutostartEntryPath("Pellamy");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Exec=\"/opt/Prog/Sorvek\" -s\n"));
    f.close();
    // A folder that already ends in a slash gets no second one, and blank arguments vanish
    // together with the space before them.
    SetStartupOption("Pellamy", "Sorvek", "/opt/Prog/", "   ", true);
    EXPECT_EQ(platform::ReadAutostartEntry("Pellamy"), "\"/opt/Prog/Sorvek\"");
    // With false the entry's file itself is removed, not just emptied.
    SetStartupOption("Pellamy", "Sorvek", "/opt/Prog", "-s", false);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(SetStartupOption, PathsWithShellCharactersSurviveTheExecLine) {
    TempProgramFolder folder;
    SetStartupOption("Pellamy", "Sorvek", "/opt/my $dir\\x`y", "-s", true);
    // Reading gives back the path exactly as passed in, so any escaping the Exec line needs for
    // the blank, dollar sign, backslash and backtick has to be undone on the way back.
    EXPECT_EQ(platform::ReadAutostartEntry("Pellamy"), "\"/opt/my $dir\\x`y/Sorvek\" -s");
    // A value name cannot name a file outside the autostart folder.
    SetStartupOption("../evil", "Sorvek", "/opt", "-s", true);
    EXPECT_FALSE(QFile::exists(folder.Path() + "/evil.desktop"));
}

// The entry as the desktop reads it: the validator finds nothing to say, and GLib's
// launcher (the first word of Exec must name a program before "%%" becomes "%") starts the
// program of that folder with exactly the argument "-s". A stand-in script takes the
// program's place in each folder and records which one ran and with what.
TEST(SetStartupOption, TheEntryValidatesAndStartsTheProgramOfAnyFolder) {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    const QString gio = QStandardPaths::findExecutable("gio");
    if (validator.isEmpty() || gio.isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate or gio is missing (tools/setup.sh installs desktop-file-utils and "
                        "libglib2.0-bin)";
    }
    // Line breaks and tabs are written as escapes, not dropped: without them the entry would
    // name another folder ("newline"), and a tab as it is makes the entry invalid.
    // clang-format off
    const QStringList folders = {
        "plain", "with blanks", "odd $dir", "back\\slash", "back`tick", "Ünïcødé ördner", "odd dir 50% $x",
        "100%", "%s %f %%u", "say \"hi\"", "a=b", "it's", "mix %\"$`\\' =~",
        "new\nline", "carriage\rreturn", "tab\there", "\n\r\t \\\n%\n", "not\\n a break\\t",
    };
    // clang-format on
    TempProgramFolder root;
    // A stand-in program in the folder that records who it is and its arguments.
    const auto placeStandIn = [](const QString& folder, const QString& who, const QString& record) {
        // A failed ASSERT returns only from this lambda, which must therefore return void; the
        // loop below carries on.
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile standIn(folder + "/Sorvek");
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
        standIn.write(QStringLiteral("#!/bin/sh\n{ echo %1; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                                     "> '%2.tmp' && mv '%2.tmp' '%2'\n")
                          .arg(who, record)
                          .toUtf8());
        standIn.close();
        ASSERT_TRUE(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    for (int i = 0; i < folders.size(); ++i) {
        const QString folder = root.File(folders[i] + "/bin");
        SCOPED_TRACE(folder.toStdString());
        // Each round has its own record file, so one left by an earlier folder cannot satisfy the
        // wait.
        const QString record = root.File(QStringLiteral("record-%1").arg(i));
        placeStandIn(folder, QStringLiteral("stand-in-%1").arg(i), record);
        // The folder the name would become without its line breaks holds another program.
        QString without = folder;
        without.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (without != folder && !QFile::exists(without + "/Sorvek")) placeStandIn(without, "another", record);

        SetStartupOption("Pellamy", "Sorvek", folder, "-s", true);
        EXPECT_EQ(platform::ReadAutostartEntry("Pellamy"), "\"" + folder + "/Sorvek\" -s");
        const QString entry = platform::AutostartEntryPath("Pellamy");

        QProcess validate;
        // Both channels are merged so that the empty-output check also catches remarks made while
        // the exit code is 0.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        ASSERT_TRUE(validate.waitForFinished(testing_support::kHangGuardMs));
        EXPECT_EQ(validate.exitCode(), 0);
        EXPECT_EQ(validate.readAll().toStdString(), "");

        QProcess launch;
        launch.setProcessChannelMode(QProcess::MergedChannels);
        launch.start(gio, {"launch", entry});
        ASSERT_TRUE(launch.waitForFinished(testing_support::kHangGuardMs));
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAll().toStdString();
        // Nothing was started, so no record would come; the next folder is still tried.
        if (launch.exitCode() != 0) continue;
        // The launcher returns once the program is started; the record follows.
        EXPECT_TRUE(testing_support::WaitUntil([&] { return QFile::exists(record); }));
        QFile recorded(record);
        recorded.open(QIODevice::ReadOnly);
        // The comparison covers the whole record: a split path or an extra argument would add or
        // change lines.
        EXPECT_EQ(recorded.readAll().toStdString(), QStringLiteral("stand-in-%1\n-s\n").arg(i).toStdString());
    }
}

TEST(OpenURL, OnlyWebMailAndExistingFiles) {
    TempProgramFolder folder;
    folder.Write("Help.chm", "x");
    QStringList opened;
    // Records the target instead of opening it, so no browser or mail program starts during the
    // test.
    auto prev = platform::SetShellOpener([&](const QString& t) {
        opened << t;
        return true;
    });
    OpenURL("https://example.org/a");
    OpenURL("mailto:someone@example.org");
    OpenURL(folder.File("Help.chm"));
    // This and the next three must leave no trace: a script scheme, a file URL, a command line
    // whose whole text names no existing file, and a web address without a host.
    OpenURL("javascript:alert(1)");
    OpenURL("file:///etc/none");
    OpenURL("/bin/sh -c ls");
    OpenURL("http://");
    platform::SetShellOpener(prev);
    EXPECT_EQ(opened, QStringList({"https://example.org/a", "mailto:someone@example.org", folder.File("Help.chm")}));
}

namespace {
// Gives each test an editable box with News, Podcasts and Tech at indexes 0 to 2. Filling an empty
// box makes its first entry current, so the index and the text are cleared afterwards.
struct ComboFixture : ::testing::Test {
    QComboBox box;
    void SetUp() override {
        box.setEditable(true);
        box.addItems({"News", "Podcasts", "Tech"});
        box.setCurrentIndex(-1);
        box.setEditText("");
    }
    // ComboAutoComplete changes the key in place. A result of 0 means the key was consumed; the
    // key itself means it is left for the box to handle.
    int Type(int key) {
        mUtil::ComboAutoComplete(&box, key, false, false);
        return key;
    }
};
}  // namespace

TEST_F(ComboFixture, TypingCompletesAndSelectsTheRest) {
    EXPECT_EQ(Type('p'), 0);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.currentText(), "Podcasts");
    // The match ignores case, and the selection starts right after the typed letter, so the next
    // key would replace the suggested rest.
    EXPECT_EQ(box.lineEdit()->selectionStart(), 1);
    EXPECT_EQ(box.lineEdit()->selectedText(), "odcasts");
}

TEST_F(ComboFixture, BackspaceSearchesTheShorterPrefix) {
    box.setCurrentIndex(1);
    // The cursor marks how much was typed: at 2 that is "Po", and Backspace shortens it to "P",
    // which still finds Podcasts. At 1 nothing remains, so the box is emptied.
    box.lineEdit()->setCursorPosition(2);
    EXPECT_EQ(Type(8), 0);
    EXPECT_EQ(box.currentText(), "Podcasts");
    EXPECT_EQ(box.lineEdit()->selectionStart(), 1);
    EXPECT_EQ(box.lineEdit()->selectedText(), "odcasts");
    box.lineEdit()->setCursorPosition(1);
    EXPECT_EQ(Type(8), 0);
    EXPECT_EQ(box.currentText(), "");
}

TEST_F(ComboFixture, FullStopAndEscapeEmptyTheBox) {
    Type('t');
    EXPECT_EQ(box.currentText(), "Tech");
    EXPECT_EQ(Type('.'), 0);
    EXPECT_EQ(box.currentText(), "");
    // Fills the box again so that Escape, key 27, has something to clear.
    Type('n');
    EXPECT_EQ(Type(27), 0);
    EXPECT_EQ(box.currentText(), "");
}

TEST_F(ComboFixture, NoMatchPassesTheKeyUnlessLimited) {
    EXPECT_EQ(Type('x'), 'x');
    int key = 'x';
    // Called directly because Type passes false for this flag. With it set, a key that leads to no
    // entry is swallowed instead of passed on.
    mUtil::ComboAutoComplete(&box, key, true, false);
    EXPECT_EQ(key, 0);
}

TEST_F(ComboFixture, EnterTakesTheFirstEntryOrSelectsTheCurrentOne) {
    // With no current entry, Enter picks the first one and is consumed. With one already current,
    // as below, it selects the text and passes the key on.
    EXPECT_EQ(Type(13), 0);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.currentText(), "News");
    EXPECT_EQ(box.lineEdit()->selectedText(), "News");
    box.setCurrentIndex(2);
    // Removes any selection first, so the one checked below must come from the Enter key.
    box.lineEdit()->deselect();
    EXPECT_EQ(Type(13), 13);
    EXPECT_EQ(box.lineEdit()->selectedText(), "Tech");
}
