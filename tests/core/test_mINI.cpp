#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>

#include "core/mINI.h"
#include "core/platform/CodePage.h"
#include "core/platform/Errors.h"
#include "core/platform/LockedFile.h"
#include "tests/support/FileChangeHelper.h"
#include "tests/support/TestSupport.h"

using namespace mINI;
using testing_support::TempProgramFolder;

namespace {

// A settings file in a temporary program folder, set up as every caller does.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override { SetINIFile(Path(), 5000); }
    void TearDown() override { SetINIFile(QString(), 0); }
    QString Path() const { return folder_.File("program/AppCfg.cfg"); }
    void WriteRaw(const QByteArray& bytes) { folder_.Write("program/AppCfg.cfg", bytes); }
    QByteArray Raw() const { return folder_.Read("program/AppCfg.cfg"); }

    TempProgramFolder folder_;
};

template <typename F>
void ExpectIniError(F call, const char* description) {
    try {
        call();
        ADD_FAILURE() << "no error for " << description;
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.Number(), kErrIniReadWrite);
        EXPECT_EQ(e.Description(), QString::fromLatin1(description));
        EXPECT_EQ(e.Source(), "INIReadWrite");
    }
}

}  // namespace

TEST(IniGuards, EveryOperationFailsBeforeTheFileIsSet) {
    TempProgramFolder folder;
    SetINIFile(QString(), 0);
    ExpectIniError([] { ReadINI("a", "b", "c"); }, "Buffer size not set");
    ExpectIniError([] { WriteINI("a", "b", "c"); }, "Buffer size not set");
    ExpectIniError([] { ReadINIKeys("a"); }, "Buffer size not set");
    ExpectIniError([] { DeleteINISection("a"); }, "Buffer size not set");
    // The buffer size is checked first, then the name.
    SetINIFile(QString(), 5000);
    ExpectIniError([] { ReadINI("a", "b", "c"); }, "Filename not set");
    ExpectIniError([] { WriteINI("a", "b", "c"); }, "Filename not set");
    SetINIFile(folder.File("x.cfg"), 0);
    ExpectIniError([] { WriteINI("a", "b", "c"); }, "Buffer size not set");
    EXPECT_FALSE(QFile::exists(folder.File("x.cfg")));
    SetINIFile(QString(), 0);
}

TEST_F(IniFile, FirstWriteCreatesTheFileWithCrLfLines) {
    EXPECT_FALSE(QFile::exists(Path()));
    WriteINI("email", "sv", "1234");
    WriteINI("email", "po", 25);
    WriteINI("app", "close", -1);
    EXPECT_EQ(Raw(), QByteArray("[email]\r\nsv=1234\r\npo=25\r\n[app]\r\nclose=-1\r\n"));
    EXPECT_EQ(LastWriteError(), "");
}

TEST_F(IniFile, MissingAndEmptyValuesAndDefaults) {
    WriteRaw("[app]\r\nempty=\r\nblank=   \r\nnovalue\r\nx=1\r\n");
    EXPECT_EQ(ReadINI("app", "none", "dflt"), "dflt");
    EXPECT_EQ(ReadINI("app", "none", ""), "");
    EXPECT_EQ(ReadINI("nosection", "x", "d"), "d");
    // A key that exists with an empty value is empty, whatever the default.
    EXPECT_EQ(ReadINI("app", "empty", "dflt"), "");
    EXPECT_EQ(ReadINI("app", "blank", "dflt"), "");
    // A line without "=" names a key that has no value: it reads as the default.
    EXPECT_EQ(ReadINI("app", "novalue", "dflt"), "dflt");
    EXPECT_EQ(ReadINIKeys("app"), QString::fromLatin1("empty\0blank\0novalue\0x", 21));
    // Trailing blanks of a default are dropped, as the profile functions do.
    EXPECT_EQ(ReadINI("app", "none", " d  "), " d");
    // A missing file reads as defaults and is not created by reading.
    SetINIFile(folder_.File("program/none.cfg"), 5000);
    EXPECT_EQ(ReadINI("app", "x", "7"), "7");
    EXPECT_EQ(ReadINIKeys("app"), "");
    EXPECT_FALSE(QFile::exists(folder_.File("program/none.cfg")));
}

TEST_F(IniFile, NamesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    WriteRaw("[Email]\r\nSV=old\r\n");
    EXPECT_EQ(ReadINI("EMAIL", "sv", ""), "old");
    EXPECT_EQ(ReadINI(" email ", " Sv ", ""), "old");
    WriteINI("email", "sv", "new");
    EXPECT_EQ(Raw(), QByteArray("[Email]\r\nSV=new\r\n"));
}

TEST_F(IniFile, NamesAreTheSameExactlyWhenTheyCompareEqualWithoutRegardToCase) {
    // Letters whose cases differ in more than the ASCII way: a final sigma, the Kelvin
    // sign, the long s, a pair outside the basic plane. Names asked for may also hold
    // lone surrogate halves, which no file holds.
    const QStringList stored = {
        "s_1",
        "S_1",
        QString::fromUtf8("ſ_1"),
        "k",
        QString::fromUtf8("\u212A"),
        "K",
        QString::fromUtf8("σας"),
        QString::fromUtf8("ΣΑΣ"),
        QString::fromUtf8("σασ"),
        QString::fromUtf8("é"),
        QString::fromUtf8("É"),
        QString::fromUtf8("e"),
        QString::fromUtf8("\U00010400"),
        QString::fromUtf8("\U00010428"),
        QString::fromUtf8("ß"),
        "ss",
        QString::fromUtf8("İ"),
        "i",
        QString(QChar(QChar::ReplacementCharacter)),
    };
    const QStringList asked = stored + QStringList{QString(QChar(0xD800)), QString(QChar(0xDC00)),
                                                   QString(QChar(0xD801)) + "x", QString(QChar(0xD801))};
    for (const QString& name : stored) {
        WriteRaw("[Section]\r\n" + name.toUtf8() + "=found\r\n");
        for (const QString& other : asked) {
            SCOPED_TRACE(QStringLiteral("stored %1, asked %2").arg(name, other).toStdString());
            const bool same = name.compare(other, Qt::CaseInsensitive) == 0;
            EXPECT_EQ(ReadINI("section", other, "missing"), same ? "found" : "missing");
            EXPECT_EQ(ReadINI(other, "k", "missing"), "missing");
        }
    }
}

TEST_F(IniFile, TheFirstSectionAndTheFirstKeyOfANameCount) {
    WriteRaw("[s]\r\nk=1\r\nK=2\r\nnovalue\r\nnovalue=3\r\n[S]\r\nk=4\r\nonlyhere=5\r\n");
    EXPECT_EQ(ReadINI("s", "k", ""), "1");
    EXPECT_EQ(ReadINI("s", "novalue", "d"), "d");
    EXPECT_EQ(ReadINI("s", "onlyhere", "d"), "d");
    EXPECT_EQ(ReadINIKeys("S"), QString::fromLatin1("k\0K\0novalue\0novalue", 19));
    // A write goes to the first key of the name, in the first section of the name.
    WriteINI("S", "K", "6");
    WriteINI("s", "onlyhere", "7");
    EXPECT_EQ(Raw(),
              QByteArray("[s]\r\nk=6\r\nK=2\r\nnovalue\r\nnovalue=3\r\nonlyhere=7\r\n[S]\r\nk=4\r\nonlyhere=5\r\n"));
    EXPECT_EQ(ReadINI("s", "onlyhere", ""), "7");
    DeleteINISection("s");
    EXPECT_EQ(ReadINI("s", "k", "gone"), "gone");
}

TEST_F(IniFile, ReadsOfManyKeysFollowEveryChange) {
    {
        WriteBatch batch;
        for (int i = 1; i <= 200; ++i) WriteINI("list", QStringLiteral("s_%1").arg(i), QString::number(i));
        WriteINI("other", "x", "y");
    }
    for (int i = 200; i >= 1; --i) ASSERT_EQ(ReadINI("LIST", QStringLiteral("S_%1").arg(i), ""), QString::number(i));
    // Keys inserted in the middle, a section removed and made again, another file.
    WriteINI("list", "s_0", "zero");
    EXPECT_EQ(ReadINI("list", "s_0", ""), "zero");
    EXPECT_EQ(ReadINI("list", "s_200", ""), "200");
    EXPECT_EQ(ReadINI("other", "x", ""), "y");
    DeleteINISection("list");
    EXPECT_EQ(ReadINI("list", "s_1", "gone"), "gone");
    WriteINI("list", "s_1", "again");
    EXPECT_EQ(ReadINI("list", "s_1", ""), "again");
    EXPECT_EQ(ReadINI("other", "x", ""), "y");
    SetINIFile(folder_.File("program/second.cfg"), 5000);
    EXPECT_EQ(ReadINI("list", "s_1", "none"), "none");
}

TEST_F(IniFile, NewKeysGoAfterTheLastLineOfTheirSectionThatIsNotBlank) {
    const QByteArray before = "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n; c\r\n\r\n[c]\r\nz=3\r\n";
    const QByteArray after =
        "[a]\r\nx=1\r\nn1=1\r\nn3=3\r\n\r\n[b]\r\ny=2\r\n; c\r\nn2=2\r\nn5=5\r\n\r\n[c]\r\nz=3\r\nn4=4\r\n[d]\r\nn6=6\r\n";
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a batch" : "one by one");
        WriteRaw(before);
        {
            std::optional<WriteBatch> batch;
            if (batched) batch.emplace();
            WriteINI("a", "n1", "1");
            WriteINI("B", "n2", "2");
            WriteINI("a", "n3", "3");
            WriteINI("c", "n4", "4");
            WriteINI("b", "n5", "5");
            WriteINI("d", "n6", "6");
            WriteINI("A", "N1", "1");
            for (const char* key : {"x", "n1", "n3"}) EXPECT_NE(ReadINI("a", key, ""), "");
            for (const char* key : {"y", "n2", "n5"}) EXPECT_NE(ReadINI("b", key, ""), "");
            for (const char* key : {"z", "n4"}) EXPECT_NE(ReadINI("c", key, ""), "");
            EXPECT_EQ(ReadINI("d", "n6", ""), "6");
        }
        EXPECT_EQ(Raw(), after);
    }
}

TEST_F(IniFile, BlanksAndQuotesAroundValuesAreReadLikeTheProfileFunctions) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"k=  a b  ", "a b"},
        {"k=\t x\t", "x"},
        {"k=\"quoted value\"", "quoted value"},
        {"k='single'", "single"},
        {"k=\" keep inner \"", " keep inner "},
        {"k=\"mixed'", "\"mixed'"},
        {"k=\"", "\""},
        {"k=a\"b\"", "a\"b\""},
        {" k  =  v ", "v"},
    };
    for (const Case& c : cases) {
        WriteRaw(QByteArray("[s]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ReadINI("s", "k", "d"), QString::fromUtf8(c.expected)) << c.line;
    }
}

TEST_F(IniFile, CrLfIsEscapedOnOneLineAndReadBack) {
    WriteINI("s", "k", "a\r\nb");
    EXPECT_EQ(Raw(), QByteArray("[s]\r\nk=a%%&&Chr(13)&&%%b\r\n"));
    EXPECT_EQ(ReadINI("s", "k", ""), "a\r\nb");
    // The token is case-sensitive when read.
    WriteRaw("[s]\r\nk=a%%&&chr(13)&&%%b\r\n");
    EXPECT_EQ(ReadINI("s", "k", ""), "a%%&&chr(13)&&%%b");
}

TEST_F(IniFile, LoneCrAndLfKeepTheLinesOfTheFile) {
    const QString values[] = {"a\rb", "a\nb", "\n\r\r\n\n", "x\r", "\ny", "%%\n%%", "a\r\n\rb"};
    for (const QString& value : values) {
        WriteINI("s", "k", value);
        WriteINI("s", "after", "z");
        EXPECT_EQ(Raw().count('\n'), 3) << Raw().constData();
        EXPECT_EQ(Raw().count('\r'), 3) << Raw().constData();
        EXPECT_EQ(ReadINI("s", "k", ""), value);
        EXPECT_EQ(ReadINI("s", "after", ""), "z");
    }
}

TEST_F(IniFile, ValuesComeBackCutToTheBufferLessOne) {
    const QString longValue(6000, QLatin1Char('x'));
    WriteINI("s", "k", longValue);
    EXPECT_EQ(ReadINI("s", "k", "").size(), 4999);
    // The default is cut the same way.
    EXPECT_EQ(ReadINI("s", "none", longValue).size(), 4999);
    SetINIFile(Path(), 4);
    EXPECT_EQ(ReadINI("s", "k", ""), "xxx");
    // A cut never leaves half of a character outside the basic plane.
    WriteINI("s", "emoji", QString::fromUtf8("ab\xF0\x9F\x98\x80"));
    EXPECT_EQ(ReadINI("s", "emoji", ""), "ab");
}

TEST_F(IniFile, KeyListIsInFileOrderSeparatedByNul) {
    WriteRaw("; comment\r\n[schdl]\r\nena=1\r\n; note\r\n\r\nfrq=2\r\ns_1=x\r\n[other]\r\na=1\r\n[empty]\r\n");
    const QString keys = ReadINIKeys("SCHDL");
    EXPECT_EQ(keys, QString::fromLatin1("ena\0frq\0s_1", 11));
    EXPECT_EQ(keys.size(), 11);
    EXPECT_EQ(ReadINIKeys("empty"), "");
    EXPECT_EQ(ReadINIKeys("missing"), "");
}

TEST_F(IniFile, KeyListIsNeverCutByTheBuffer) {
    QByteArray text("[schdl]\r\n");
    for (int i = 1; i <= 1500; ++i) text += "s_" + QByteArray::number(i) + "=v\r\n";
    WriteRaw(text);
    SetINIFile(Path(), 100);
    const QStringList names = ReadINIKeys("schdl").split(QChar(0));
    ASSERT_EQ(names.size(), 1500);
    EXPECT_EQ(names.last(), "s_1500");
}

TEST_F(IniFile, WritesKeepOrderCommentsAndOtherSections) {
    WriteRaw("; kept\r\n[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\nz=3\r\n");
    WriteINI("a", "x", "10");   // in place
    WriteINI("a", "new", "n");  // after the last key of its section, before the blank line
    WriteINI("c", "k", "v");    // a new section at the end
    EXPECT_EQ(Raw(), QByteArray("; kept\r\n[a]\r\nx=10\r\ny=2\r\nnew=n\r\n\r\n[b]\r\nz=3\r\n[c]\r\nk=v\r\n"));
}

TEST_F(IniFile, DeleteSectionRemovesItsLinesAndEveryCopyOfIt) {
    WriteRaw("[schdl]\r\nena=1\r\ns_1=a\r\n[app]\r\nclose=1\r\n[SCHDL]\r\ns_2=b\r\n");
    DeleteINISection("schdl");
    EXPECT_EQ(Raw(), QByteArray("[app]\r\nclose=1\r\n"));
    EXPECT_EQ(ReadINI("schdl", "s_2", "none"), "none");
}

TEST_F(IniFile, DeleteOfAMissingSectionChangesNothing) {
    const QByteArray original("[app]\nclose=1\n");  // LF only: not rewritten either
    WriteRaw(original);
    DeleteINISection("schdl");
    EXPECT_EQ(Raw(), original);
    QFile::remove(Path());
    DeleteINISection("schdl");
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(IniFile, TextIsUtf8AndOlderWindows1252FilesAreRead) {
    WriteINI("s", "k", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5"));
    EXPECT_EQ(Raw(), QByteArray("[s]\r\nk=caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\r\n"));
    EXPECT_EQ(ReadINI("s", "k", ""), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5"));
    WriteRaw("[s]\r\nk=caf\xE9 \x80\r\n");
    EXPECT_EQ(ReadINI("s", "k", ""), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    WriteRaw("\xEF\xBB\xBF[s]\nk=bom\n");
    EXPECT_EQ(ReadINI("s", "k", ""), "bom");
}

TEST_F(IniFile, EachLineIsUtf8OrElseWindows1252) {
    WriteRaw("[s]\r\nu=\xC3\xA9t\xC3\xA9\r\na=\xE9t\xE9\r\n");
    EXPECT_EQ(ReadINI("s", "u", ""), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(ReadINI("s", "a", ""), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    // Rewritten, the file is UTF-8 throughout.
    WriteINI("s", "n", "1");
    EXPECT_EQ(Raw(), QByteArray("[s]\r\nu=\xC3\xA9t\xC3\xA9\r\na=\xC3\xA9t\xC3\xA9\r\nn=1\r\n"));
}

TEST_F(IniFile, AFileThatCannotBeReadIsNeverOverwritten) {
    ASSERT_TRUE(QDir().mkpath(Path()));  // stands where the file should be
    EXPECT_EQ(ReadINI("s", "k", "d"), "d");
    EXPECT_NO_THROW(WriteINI("s", "k", "v"));
    EXPECT_TRUE(LastWriteError().contains("could not be read")) << LastWriteError().toStdString();
    WriteBatch batch;
    WriteINI("s", "k", "v");
    QString error;
    EXPECT_FALSE(batch.Commit(&error));
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

TEST_F(IniFile, ChangesByAnotherProgramAreSeenAtOnce) {
    WriteRaw("[s]\r\nk=1\r\n");
    EXPECT_EQ(ReadINI("s", "k", ""), "1");
    // Same size, same file, rewritten in place.
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(7);
    f.write("2");
    f.close();
    EXPECT_EQ(ReadINI("s", "k", ""), "2");
}

TEST_F(IniFile, ASnapshotReadsTheFileOnceAndSeesItsOwnWrites) {
    WriteRaw("[s]\r\nk=1\r\n");
    const auto changeElsewhere = [this](const QByteArray& bytes) {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    {
        ReadSnapshot snapshot;
        EXPECT_EQ(ReadINI("s", "k", ""), "1");
        changeElsewhere("[s]\r\nk=2\r\n");
        EXPECT_EQ(ReadINI("s", "k", ""), "1");
        {
            ReadSnapshot inner;
            EXPECT_EQ(ReadINI("s", "k", ""), "1");
        }
        EXPECT_EQ(ReadINI("s", "k", ""), "1");
        // A write reads the file first, so nothing changed elsewhere is lost.
        WriteINI("s", "w", "3");
        EXPECT_EQ(ReadINI("s", "k", ""), "2");
        EXPECT_EQ(ReadINI("s", "w", ""), "3");
        EXPECT_EQ(Raw(), QByteArray("[s]\r\nk=2\r\nw=3\r\n"));
    }
    changeElsewhere("[s]\r\nk=4\r\n");
    EXPECT_EQ(ReadINI("s", "k", ""), "4");
    // The next snapshot reads the file anew.
    {
        ReadSnapshot snapshot;
        changeElsewhere("[s]\r\nk=5\r\n");
        EXPECT_EQ(ReadINI("s", "k", ""), "5");
        // Another file is read on its own.
        SetINIFile(folder_.File("program/other.cfg"), 5000);
        EXPECT_EQ(ReadINI("s", "k", "none"), "none");
    }
}

TEST_F(IniFile, RefusedWriteKeepsTheOldFileAndIsNotThrown) {
    SetINIFile(folder_.File("program/missing/AppCfg.cfg"), 5000);
    EXPECT_NO_THROW(WriteINI("s", "k", "v"));
    EXPECT_NE(LastWriteError(), "");
    EXPECT_EQ(ReadINI("s", "k", "d"), "d");
    SetINIFile(Path(), 5000);
    WriteINI("s", "k", "v");
    EXPECT_EQ(LastWriteError(), "");
    // Names that would break the lines of the file are refused.
    WriteINI("s", "bad\nkey", "v");
    EXPECT_NE(LastWriteError(), "");
    EXPECT_EQ(Raw(), QByteArray("[s]\r\nk=v\r\n"));
}

TEST_F(IniFile, BatchWritesOnceAndReadsSeePendingValues) {
    WriteRaw("[s]\r\nold=1\r\n");
    {
        WriteBatch batch;
        DeleteINISection("s");
        WriteINI("s", "a", "1");
        EXPECT_EQ(ReadINI("s", "a", ""), "1");
        EXPECT_EQ(ReadINI("s", "old", "gone"), "gone");
        {
            WriteBatch inner;
            WriteINI("s", "b", "2");
            EXPECT_TRUE(inner.Commit());
        }
        // Nothing reached the disk yet.
        EXPECT_EQ(Raw(), QByteArray("[s]\r\nold=1\r\n"));
        QString error;
        EXPECT_TRUE(batch.Commit(&error));
        EXPECT_EQ(error, "");
    }
    EXPECT_EQ(Raw(), QByteArray("[s]\r\na=1\r\nb=2\r\n"));
    // A batch ended without Commit() still writes.
    {
        WriteBatch batch;
        WriteINI("s", "c", "3");
    }
    EXPECT_EQ(ReadINI("s", "c", ""), "3");
}

// Another program's change of the file between a batch's first write and its end is kept,
// but for the values the batch wrote: its changes are made on the file as it is when the
// batch is written.
TEST_F(IniFile, ABatchMakesItsChangesOnTheFileAsItIsWhenWritten) {
    WriteRaw("[schdl]\r\nena=0\r\ns_1=old\r\n[app]\r\nmins=1\r\n");
    {
        WriteBatch batch;
        DeleteINISection("schdl");
        WriteINI("schdl", "ena", "1");
        WriteINI("app", "mins", "1");  // as it is now, but not when written
        // A sync tool puts another copy in place, changed elsewhere.
        const QString other = Path() + ".sync";
        QFile copy(other);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("[schdl]\r\nena=0\r\ns_1=old\r\n[app]\r\nmins=0\r\nclose=1\r\n");
        copy.close();
        ASSERT_TRUE(QFile::remove(Path()) && QFile::rename(other, Path()));
        EXPECT_TRUE(batch.Commit());
    }
    EXPECT_EQ(Raw(), QByteArray("[app]\r\nmins=1\r\nclose=1\r\n[schdl]\r\nena=1\r\n"));
}

// Two copies of the program writing 50 keys each, one at a time, into one settings file:
// all 100 are there, as they are with one copy.
TEST_F(IniFile, TwoCopiesWritingOneFileLoseNoKey) {
    WriteINI("keys", "first", "0");
    EXPECT_EQ(testing_support::RunTogether({{"ini", Path(), "a", "50"}, {"ini", Path(), "b", "50"}}),
              (std::vector<std::string>{"done exit 0", "done exit 0"}));
    const QStringList keys = ReadINIKeys("keys").split(QChar(0));
    EXPECT_EQ(keys.size(), 101);
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(ReadINI("keys", prefix + QString::number(i), "missing"), QString::number(i)) << prefix << i;
        }
    }
}

// A file another copy keeps locked past the wait is not written, and the write reports it
// as a refused write: through LastWriteError(), and through the batch.
TEST_F(IniFile, AFileAnotherCopyKeepsIsNotWrittenAndSaysSo) {
    WriteRaw("[s]\r\nk=old\r\n");
    testing_support::FileChangeHelper holder({"hold", Path()});
    ASSERT_EQ(holder.NextLine(), "locked");
    const auto previous = platform::SetFileLockWait(std::chrono::milliseconds(50));
    EXPECT_NO_THROW(WriteINI("s", "k", "new"));
    EXPECT_TRUE(LastWriteError().contains("in use by another program")) << LastWriteError().toStdString();
    QString error;
    {
        WriteBatch batch;
        WriteINI("s", "k", "new");
        EXPECT_FALSE(batch.Commit(&error));
    }
    platform::SetFileLockWait(previous);
    EXPECT_TRUE(error.contains("in use by another program")) << error.toStdString();
    EXPECT_EQ(Raw(), QByteArray("[s]\r\nk=old\r\n"));
    holder.Tell();
    EXPECT_EQ(holder.Finish(), 0);
    WriteINI("s", "k", "new");
    EXPECT_EQ(LastWriteError(), "");
    EXPECT_EQ(ReadINI("s", "k", ""), "new");
}

TEST_F(IniFile, BatchReportsARefusedWrite) {
    SetINIFile(folder_.File("program/missing/AppCfg.cfg"), 5000);
    WriteBatch batch;
    WriteINI("s", "k", "v");
    QString error;
    EXPECT_FALSE(batch.Commit(&error));
    EXPECT_NE(error, "");
}

// ---- ScrambleText ----

TEST(ScrambleText, BlankTextsGiveTheEmptyText) {
    for (const char* text : {"", " ", "     "}) {
        EXPECT_EQ(ScrambleText(text, true), "") << text;
        EXPECT_EQ(ScrambleText(text, false), "") << text;
    }
}

TEST(ScrambleText, FourDigitsPerCharacterInReversedOrder) {
    static_assert(255 * kScrambleMultiplier <= 9999);
    // "A" is 65; 65 * 37 = 2405, written reversed.
    EXPECT_EQ(ScrambleText("A", true), "5042");
    // "ab": b = 3626, a = 3589 -> "36263589" reversed.
    EXPECT_EQ(ScrambleText("ab", true), "98536263");
    EXPECT_EQ(ScrambleText("98536263", false), "ab");
    const QString scrambled = ScrambleText("smtp.example.org", true);
    EXPECT_EQ(scrambled.size(), 16 * 4);
    for (QChar c : scrambled) EXPECT_TRUE(c.isDigit());
}

TEST(ScrambleText, RoundTripKeepsEveryWindows1252Character) {
    const QString texts[] = {
        "x",
        " lead",
        "trail ",
        "  in side  ",
        "\t",
        "p@ss w0rd!",
        "\"quoted\"",
        "%%&&Chr(13)&&%%",
        QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xC5\x93"),
        "25",
    };
    for (const QString& text : texts) {
        EXPECT_EQ(ScrambleText(ScrambleText(text, true), false), text) << text.toStdString();
    }
    QByteArray codes;
    for (int code = 1; code < 256; ++code) codes.append(static_cast<char>(code));
    const QString all = platform::FromAnsi(codes);
    EXPECT_EQ(ScrambleText(ScrambleText(all, true), false), all);
    // Characters 0x80..0x9F of the code page are typographic ones, not C1 controls.
    const QString cp = ScrambleText(ScrambleText(QString::fromUtf8("\xE2\x80\x9Cq\xE2\x80\x9D"), true), false);
    EXPECT_EQ(cp, QString::fromUtf8("\xE2\x80\x9Cq\xE2\x80\x9D"));
}

TEST(ScrambleText, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(ScrambleText(ScrambleText(QString::fromUtf8("a\xE6\x97\xA5"), true), false), "a?");
}

TEST(ScrambleText, UnscramblingRoundsToTheNearestCode) {
    // 2406 / 37 = 65.03 -> "A"; digits are read reversed.
    EXPECT_EQ(ScrambleText("6042", false), "A");
    // A short last group is still a number: "7" -> 7 / 37 rounds to 0.
    EXPECT_EQ(ScrambleText("5042", false).size(), 1);
    EXPECT_EQ(ScrambleText("75042", false).size(), 2);
}

TEST(ScrambleText, ATextThatIsNotDigitsFailsWhenUnscrambled) {
    for (const char* text : {"12a4", "abcd", "5042 ", "-5042"}) {
        EXPECT_THROW(ScrambleText(text, false), platform::VbError) << text;
    }
    // A group above the code page's range.
    EXPECT_THROW(ScrambleText("9999", false), platform::VbError);
}
