#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/platform/SecretStore.h"
#include "support/TestSupport.h"

using namespace platform;
using testing_support::TempProgramFolder;

namespace {

class KeyFileSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SetSecretBackend(SecretBackend::KeyFile);
        SetSecretKeyFilePath(KeyPath());
    }
    void TearDown() override {
        SetSecretKeyFilePath(QString());
        SetSecretBackend(previous_);
    }
    QString KeyPath() const { return folder_.File("config/Tolvane/secret.key"); }
    static mode_t ModeOf(const QString& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 07777;
    }
    QString Protect(const QString& secret) {
        QString error;
        const std::optional<QString> stored = ProtectSecret(secret, QString(), &error);
        EXPECT_TRUE(stored.has_value()) << error.toStdString();
        return stored.value_or(QString());
    }

    TempProgramFolder folder_;
    SecretBackend previous_{};
};

}  // namespace

TEST_F(KeyFileSecrets, RoundTripWithoutTheSecretInTheStoredText) {
    const QString secrets[] = {"x", " p\xC3\xA4ss w0rd ", QString(300, QLatin1Char('s')), QString::fromUtf8("\xF0\x9F\x94\x91")};
    for (const QString& secret : secrets) {
        const QString stored = Protect(secret);
        EXPECT_TRUE(stored.startsWith("aesgcm:"));
        EXPECT_TRUE(IsProtectedSecret(stored));
        EXPECT_FALSE(stored.contains(secret));
        QString error;
        EXPECT_EQ(UnprotectSecret(stored, &error), secret) << error.toStdString();
    }
    // A new nonce every time.
    EXPECT_NE(Protect("same"), Protect("same"));
}

TEST_F(KeyFileSecrets, EmptySecretIsTheEmptyText) {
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
    ASSERT_EQ(::chmod(QFile::encodeName(KeyPath()).constData(), 0644), 0);
    EXPECT_EQ(UnprotectSecret(stored), QString("secret"));
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
}

TEST_F(KeyFileSecrets, DamagedOrForeignTextsDoNotOpen) {
    const QString stored = Protect("secret");
    QString tampered = stored;
    const qsizetype at = tampered.size() - 5;
    tampered[at] = tampered[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QString cases[] = {tampered, stored.left(stored.size() - 8), "aesgcm:", "aesgcm:***", "keyring:xyz",
                             "plain", "1234"};
    for (const QString& text : cases) {
        QString error;
        EXPECT_FALSE(UnprotectSecret(text, &error).has_value()) << text.toStdString();
        EXPECT_FALSE(error.isEmpty()) << text.toStdString();
    }
    EXPECT_FALSE(IsProtectedSecret("plain"));
    EXPECT_FALSE(IsProtectedSecret("keyring:xyz"));
}

TEST_F(KeyFileSecrets, AnotherKeyDoesNotOpenIt) {
    const QString stored = Protect("secret");
    ASSERT_TRUE(QFile::remove(KeyPath()));
    Protect("other");  // makes a new key
    QString error;
    EXPECT_FALSE(UnprotectSecret(stored, &error).has_value());
    EXPECT_TRUE(error.contains("does not open")) << error.toStdString();
}

TEST_F(KeyFileSecrets, DamagedKeyFileIsNotReplacedOrUsed) {
    folder_.Write("config/Tolvane/secret.key", "short");
    QString error;
    EXPECT_FALSE(ProtectSecret("secret", QString(), &error).has_value());
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    EXPECT_EQ(folder_.Read("config/Tolvane/secret.key"), QByteArray("short"));
}

TEST_F(KeyFileSecrets, KeyFileThatIsALinkIsRefused) {
    SetSecretKeyFilePath(folder_.File("real.key"));
    Protect("secret");
    SetSecretKeyFilePath(KeyPath());
    QDir().mkpath(QFileInfo(KeyPath()).absolutePath());
    ASSERT_TRUE(QFile::link(folder_.File("real.key"), KeyPath()));
    QString error;
    EXPECT_FALSE(ProtectSecret("secret", QString(), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(KeyFileSecrets, ProcessesStartingTogetherShareOneKey) {
    std::vector<std::optional<QString>> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] { results[i] = ProtectSecret(QString("s%1").arg(i)); });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i].has_value());
        EXPECT_EQ(UnprotectSecret(*results[i]), QString("s%1").arg(i));
    }
}

TEST_F(KeyFileSecrets, ForcedSecretServiceWithoutOneFailsWithoutFallingBack) {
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
