#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "core/LanguageFile.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/HttpRequest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::TempProgramFolder;

namespace {

class LanguageUpdate : public ::testing::Test {
protected:
    void SetUp() override { modQuindle::InitBranding(); }
    void TearDown() override { modQuindle::SetLanguageServer({}); }
    TempProgramFolder folder_;
    HttpTestServer server_;
};

const QByteArray kLanguageFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XML_DIZ_INFO>\r\n<LANGUAGE_GROUP>\r\n"
    "\t<LANGUAGE_NAME>Fran\xc3\xa7"
    "ais</LANGUAGE_NAME>\r\n\t<TRANSLATION_ITEMS>\r\n"
    "\t\t<FRMLANGUAGE_COMMAND2>D'accord</FRMLANGUAGE_COMMAND2>\r\n\t</TRANSLATION_ITEMS>\r\n"
    "</LANGUAGE_GROUP>\r\n</XML_DIZ_INFO>";

}  // namespace

TEST_F(LanguageUpdate, AddressIsTheServerWithTheProductPath) {
    struct Case {
        const char* server;
        const char* url;
    };
    for (const Case& c : {Case{"http://127.0.0.1:8080", "http://127.0.0.1:8080/Languages/29/Localization.txt"},
                          Case{"https://lang.example.org/", "https://lang.example.org/Languages/29/Localization.txt"},
                          Case{"lang.example.org", "http://lang.example.org/Languages/29/Localization.txt"}}) {
        modQuindle::SetLanguageServer(c.server);
        EXPECT_EQ(modLanguages::LanguageUpdateURL(), c.url);
    }
}

TEST_F(LanguageUpdate, DownloadSendsMozillaAndReturnsExactlyTheBody) {
    server_.Route("/small", HttpResponse::Ok("<TRANSLATION_ITEMS>\xc3\xa9", "text/plain"));
    EXPECT_EQ(modLanguages::DownloadURL(server_.Url("/small")), QString::fromUtf8("<TRANSLATION_ITEMS>é"));
    ASSERT_EQ(server_.Requests().size(), 1);
    const auto headers = server_.Requests()[0].headers;
    EXPECT_EQ(headers.value("user-agent"), "Mozilla");
    EXPECT_EQ(headers.value("cache-control"), "no-cache");
    // A large body with multi-byte characters anywhere comes back whole.
    QByteArray big;
    for (int i = 0; i < 2000; ++i) big += "\xc3\xa4\xe2\x82\xac";
    server_.Route("/big", HttpResponse::Ok(big, "text/plain"));
    EXPECT_EQ(modLanguages::DownloadURL(server_.Url("/big")), QString::fromUtf8(big));
    // The status is not judged: the caller decides by the content.
    server_.Route("/missing", HttpResponse::Status(404, "not here"));
    EXPECT_EQ(modLanguages::DownloadURL(server_.Url("/missing")), "not here");
}

TEST_F(LanguageUpdate, FailedTransfersGiveNothing) {
    HttpResponse cut = HttpResponse::Ok(kLanguageFile, "text/plain");
    cut.truncateAfter = 60;
    server_.Route("/cut", cut);
    HttpResponse dropped;
    dropped.dropConnection = true;
    server_.Route("/dropped", dropped);
    // Never answered: only the time-out ends the download.
    HttpResponse silent = HttpResponse::Ok(kLanguageFile, "text/plain");
    silent.held = true;
    server_.Route("/silent", silent);
    EXPECT_EQ(modLanguages::DownloadURL(server_.Url("/cut")), "");
    EXPECT_EQ(modLanguages::DownloadURL(server_.Url("/dropped")), "");
    EXPECT_EQ(modLanguages::DownloadURL("ftp://127.0.0.1/x"), "");
    EXPECT_EQ(modLanguages::DownloadURL("not an address"), "");
    EXPECT_EQ(modLanguages::DownloadURL(server_.Url("/silent"), 300), "");
}

// A server that sends a language file without end (or beyond the size limit) gives
// nothing, soon, and the memory it could take is bounded.
TEST_F(LanguageUpdate, AnswersBeyondTheSizeLimitGiveNothing) {
    HttpResponse endless = HttpResponse::Ok(kLanguageFile, "text/plain");
    endless.repeatBodyTo = HttpResponse::kEndless;
    server_.Route("/endless", endless);
    HttpResponse over = HttpResponse::Ok(kLanguageFile, "text/plain");
    over.repeatBodyTo = platform::kMaxResponseBytes + 1;
    server_.Route("/over", over);
    // The download's time-out is only a hang guard here: reading 64 MB took up to 15 s under
    // the sanitizers with every core busy, and both reads fit ctest's time-out of 120 s. A
    // timer fires no sooner than 95 % of its time, so a download that ended before 90 % of
    // it was not timed out: the answer's size refused it.
    constexpr int kReadGuardMs = 45000;
    for (const char* path : {"/endless", "/over"}) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(modLanguages::DownloadURL(server_.Url(path), kReadGuardMs), "") << path;
        EXPECT_LT(t.elapsed(), kReadGuardMs * 9 / 10)
            << path << ": the download timed out instead of refusing the answer for its size";
    }
}

TEST_F(LanguageUpdate, StoringKeepsTheTextFromItsFirstTag) {
    const QString path = LanguageFile::Path();
    EXPECT_EQ(modLanguages::StoreLanguageFile("<html>Server error</html>"),
              modLanguages::UpdateResult::NotALanguageFile);
    EXPECT_EQ(modLanguages::StoreLanguageFile(""), modLanguages::UpdateResult::NotALanguageFile);
    EXPECT_FALSE(QFile::exists(path));

    const QString body = QString::fromUtf8("\xef\xbb\xbf\r\n\r\n") + QString::fromUtf8(kLanguageFile);
    EXPECT_EQ(modLanguages::StoreLanguageFile(body), modLanguages::UpdateResult::Saved);
    EXPECT_EQ(folder_.Read("program/Localization.txt"), kLanguageFile + "\r\n");
    // Tags are found without regard to letter case.
    EXPECT_EQ(modLanguages::StoreLanguageFile("x<translation_items>"), modLanguages::UpdateResult::Saved);
    EXPECT_EQ(folder_.Read("program/Localization.txt"), "<translation_items>\r\n");
}

TEST_F(LanguageUpdate, AFileThatCannotBeReplacedStaysAndTheReasonIsGiven) {
    folder_.Write("program/Localization.txt/keep", "old");
    QString error;
    EXPECT_EQ(modLanguages::StoreLanguageFile(QString::fromUtf8(kLanguageFile), &error),
              modLanguages::UpdateResult::WriteFailed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(folder_.Read("program/Localization.txt/keep"), "old");
}
