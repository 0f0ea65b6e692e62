// The language file delivered beside the program: every key that the program's windows
// and messages have must be present in every language it delivers.
//
// After adding or changing windows, regenerate the English group of
// files/Localization.txt from the real windows (the other groups stay as they are):
//     TOLVANE_REGENERATE_LOCALIZATION=1 build/tests/test_shell --gtest_filter='DeliveredLanguageFile.*'
// then translate the keys the test reports as missing in the other languages.
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

#include "core/LanguageFile.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Form.h"
#include "shell/modForms.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using modLanguages::Lang;
using testing_support::TempProgramFolder;

namespace {

const QString kDelivered = QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt");

QString ReadDelivered() {
    QString text;
    EXPECT_TRUE(LanguageFile::Read(kDelivered, text)) << kDelivered.toStdString();
    return text;
}

// The English file as the program writes it from its real windows, in their design
// texts, with the built-in messages.
QString GenerateEnglishFile() {
    TempProgramFolder folder;
    QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).remove(QStringLiteral("Settings"));
    modQuindle::InitBranding();
    modLanguages::CreateLang();
    modLanguages::SetCurrentLanguage(QStringLiteral("English"));
    modLanguages::LoadDefaultMessages();
    modForms::RegisterWindows();
    Lang().makeLocalizationFile();
    QString text;
    EXPECT_TRUE(LanguageFile::Read(LanguageFile::Path(), text));
    platform::Form::UnloadAll();
    modLanguages::CreateLang();
    return text;
}

QStringList KeysOf(const QString& fileText) {
    QStringList keys;
    static const QRegularExpression item(QStringLiteral("^\t\t<([A-Z0-9_]+)>"));
    for (const QString& line : fileText.split(QStringLiteral("\r\n"))) {
        const QRegularExpressionMatch m = item.match(line);
        if (m.hasMatch()) keys << m.captured(1);
    }
    return keys;
}

// The English group: from its start tag to its end tag and the line break after it.
bool EnglishGroupSpan(const QString& text, qsizetype& from, qsizetype& to) {
    qsizetype scan = 0;
    for (;;) {
        from = text.indexOf(QStringLiteral("<LANGUAGE_GROUP"), scan, Qt::CaseInsensitive);
        if (from < 0) return false;
        const qsizetype end = text.indexOf(QStringLiteral("</LANGUAGE_GROUP>"), from, Qt::CaseInsensitive);
        if (end < 0) return false;
        to = end + 17;
        if (text.mid(to, 2) == QStringLiteral("\r\n")) to += 2;
        if (text.mid(from, end - from).contains(QStringLiteral("<LANGUAGE_NAME>English</LANGUAGE_NAME>"))) return true;
        scan = to;
    }
}

}  // namespace

TEST(DeliveredLanguageFile, RegenerateEnglishGroup) {
    if (qEnvironmentVariable("TOLVANE_REGENERATE_LOCALIZATION") != QLatin1String("1")) {
        GTEST_SKIP() << "set TOLVANE_REGENERATE_LOCALIZATION=1 to rewrite the English group of "
                     << kDelivered.toStdString();
    }
    const QString generated = GenerateEnglishFile();
    qsizetype genFrom = 0, genTo = 0;
    ASSERT_TRUE(EnglishGroupSpan(generated, genFrom, genTo));
    QString delivered;
    QString result = generated;
    if (QFile::exists(kDelivered) && LanguageFile::Read(kDelivered, delivered)) {
        qsizetype from = 0, to = 0;
        if (EnglishGroupSpan(delivered, from, to)) {
            result = delivered.left(from) + generated.mid(genFrom, genTo - genFrom) + delivered.mid(to);
        }
    }
    ASSERT_TRUE(platform::WriteFileAtomically(kDelivered, result.toUtf8()));
}

TEST(DeliveredLanguageFile, EveryKeyIsPresentInEveryLanguage) {
    QStringList generated;
    ASSERT_TRUE(LanguageFile::FindItems(GenerateEnglishFile(), "English", generated));
    const QStringList keys = KeysOf(generated.join("\r\n"));
    ASSERT_GT(keys.size(), 20);
    const QString delivered = ReadDelivered();
    const QStringList languages = LanguageFile::LanguageNames(delivered);
    ASSERT_GE(languages.size(), 3);
    EXPECT_EQ(languages.first(), "English");
    EXPECT_TRUE(languages.contains("Deutsch"));
    EXPECT_TRUE(languages.contains(QString::fromUtf8("Français")));
    EXPECT_EQ(QStringList(languages).removeDuplicates(), 0);
    for (const QString& language : languages) {
        QStringList lines;
        ASSERT_TRUE(LanguageFile::FindItems(delivered, language, lines)) << language.toStdString();
        QStringList missing;
        for (const QString& key : keys) {
            // A text the window has empty by design (the popup's caption) may stay empty.
            QString english;
            LanguageFile::FindItem(generated, key, english);
            QString text;
            const bool found = LanguageFile::FindItem(lines, key, text);
            if (!found || (text.trimmed().isEmpty() && !english.trimmed().isEmpty())) missing << key;
        }
        EXPECT_TRUE(missing.isEmpty()) << language.toStdString() << " lacks " << missing.join(", ").toStdString();
    }
    // The English group holds exactly the keys the program writes (regenerate it when
    // this fails).
    QStringList english;
    ASSERT_TRUE(LanguageFile::FindItems(delivered, "English", english));
    EXPECT_EQ(KeysOf(english.join("\r\n")), keys);
}

TEST(DeliveredLanguageFile, LinesEndInCrLfAndTheFileIsUtf8) {
    QFile file(kDelivered);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    EXPECT_TRUE(bytes.endsWith("</XML_DIZ_INFO>\r\n"));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);  // valid UTF-8
}

TEST(DeliveredLanguageFile, SwitchingLanguageIsVisibleInTheDialog) {
    // Every delivered language changes the dialog's OK button and the message texts.
    const QString delivered = ReadDelivered();
    QStringList texts;
    for (const QString& language : LanguageFile::LanguageNames(delivered)) {
        QStringList lines;
        ASSERT_TRUE(LanguageFile::FindItems(delivered, language, lines));
        QString text;
        ASSERT_TRUE(LanguageFile::FindItem(lines, "FRMLANGUAGE_COMMAND3", text));
        texts << text;
    }
    EXPECT_EQ(texts.removeDuplicates(), 0) << texts.join(" | ").toStdString();
}
