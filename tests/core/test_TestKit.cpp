// The test kit's own promises: a box nobody answered cannot loop for ever, a refused port
// stays refused, and a held answer waits for the test.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "core/platform/MsgBox.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::MsgBoxRecorder;
using testing_support::WaitUntil;

namespace {

// What a failed fetch does: asks again for as long as the answer is Retry.
int RetryWhileAsked(const QString& prompt, int style, const QString& title) {
    int shown = 0;
    // Far more than any recorder allows; only keeps this test from hanging if one did.
    while (++shown < 1000 && platform::MsgBox(prompt, style, title) == platform::vbRetry) {
    }
    return shown;
}

}  // namespace

// An unscripted "Retry" box that comes back is failed, with its text, and then answered
// so that the loop ends.
TEST(TestKit, AnUnscriptedBoxShownOverAndOverFailsTheTestWithItsTextAndEndsTheLoop) {
    const int style = platform::vbExclamation | platform::vbRetryCancel;
    int shown = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            MsgBoxRecorder boxes;
            shown = RetryWhileAsked("Application failed to connect to the Feed server.", style, "Connection Failed!");
        },
        "[Connection Failed!] Application failed to connect to the Feed server.");
    EXPECT_EQ(shown, testing_support::UnscriptedBoxes::kMostShowings + 1);

    // The script is answered first; only the boxes beyond it count.
    MsgBoxRecorder boxes;
    for (int i = 0; i < 5; ++i) boxes.Answer(platform::vbRetry);
    boxes.Answer(platform::vbCancel);
    EXPECT_EQ(RetryWhileAsked("Try again?", style, "Scripted"), 6);
}

TEST(TestKit, ABoxNobodyExpectedCannotLoopEither) {
    // The program's own handler (tests/support/test_main.cpp) fails every showing.
    ::testing::TestPartResultArray failures;
    int shown = 0;
    {
        const ::testing::ScopedFakeTestPartResultReporter spy(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        shown = RetryWhileAsked("Server did not respond.", platform::vbRetryCancel, "Server Timeout!");
    }
    EXPECT_EQ(shown, testing_support::UnscriptedBoxes::kMostShowings + 1);
    ASSERT_GE(failures.size(), shown);
    for (int i = 0; i < failures.size(); ++i) {
        EXPECT_TRUE(failures.GetTestPartResult(i).nonfatally_failed());
        const std::string message = failures.GetTestPartResult(i).message();
        EXPECT_NE(message.find("[Server Timeout!] Server did not respond."), std::string::npos) << message;
    }
}

TEST(TestKit, TheEndingButtonAsksNothingMore) {
    struct Case {
        int buttons;
        platform::MsgBoxResult ending;
    };
    for (const Case& c :
         {Case{platform::vbOKOnly, platform::vbOK}, Case{platform::vbOKCancel, platform::vbCancel},
          Case{platform::vbAbortRetryIgnore, platform::vbAbort}, Case{platform::vbYesNoCancel, platform::vbCancel},
          Case{platform::vbYesNo, platform::vbNo}, Case{platform::vbRetryCancel, platform::vbCancel}}) {
        EXPECT_EQ(testing_support::EndingButtonOf(c.buttons | platform::vbDefaultButton1 | platform::vbQuestion),
                  c.ending)
            << c.buttons;
    }
}

// The boxes listed with a failed test: each once, with how often it came.
TEST(TestKit, TheUnscriptedBoxesAreListedWithTheirCounts) {
    testing_support::UnscriptedBoxes boxes;
    EXPECT_EQ(boxes.Answer({"Server did not respond.", platform::vbRetryCancel, "Server Timeout!"}), platform::vbRetry);
    EXPECT_EQ(boxes.Answer({"Still nothing.", platform::vbRetryCancel, "Server Timeout!"}), platform::vbRetry);
    EXPECT_EQ(boxes.Answer({"Saved.", platform::vbOKOnly, ""}), platform::vbOK);
    EXPECT_EQ(boxes.Shown(), QStringList({"[Server Timeout!] Still nothing. (2 times)", "[] Saved."}));
}

// Nothing can take a refused port from the test: it is held, and a connection to it is
// refused.
TEST(TestKit, ARefusedPortIsHeldAndRefusesConnections) {
    const testing_support::RefusedPort refused;
    ASSERT_NE(refused.Port(), 0);
    QTcpServer other;
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, refused.Port()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, refused.Port());
    ASSERT_TRUE(WaitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(socket.error(), QAbstractSocket::ConnectionRefusedError) << socket.errorString().toStdString();
}

// A held answer goes out when the test releases it, and the test acts while the client
// waits; a client that goes away waits no more.
TEST(TestKit, AHeldAnswerWaitsForTheTest) {
    HttpTestServer server;
    HttpResponse held = HttpResponse::Ok("<late/>");
    held.held = true;
    bool requestedOnThisThread = false;
    QNetworkReply* reply = nullptr;
    bool finishedWhenRequested = true;
    held.whenRequested = [&] {
        requestedOnThisThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        finishedWhenRequested = reply->isFinished();
    };
    server.Route("/late", held);
    QNetworkAccessManager nam;
    reply = nam.get(QNetworkRequest(QUrl(server.Url("/late"))));
    ASSERT_TRUE(WaitUntil([&] { return server.Waiting("/late") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return requestedOnThisThread; }));
    EXPECT_FALSE(finishedWhenRequested);
    EXPECT_FALSE(reply->isFinished());
    server.Release("/late");
    ASSERT_TRUE(WaitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), "<late/>");
    EXPECT_EQ(server.Waiting("/late"), 0);
    reply->deleteLater();

    // A later request (its query aside, the same path) is held again.
    QNetworkReply* again = nam.get(QNetworkRequest(QUrl(server.Url("/late?second"))));
    ASSERT_TRUE(WaitUntil([&] { return server.Waiting("/late") == 1; }));
    EXPECT_FALSE(again->isFinished());
    server.Release("/late");
    ASSERT_TRUE(WaitUntil([&] { return again->isFinished(); }));
    EXPECT_EQ(again->readAll(), "<late/>");
    again->deleteLater();

    // A client that gives up.
    HttpResponse never = HttpResponse::Ok("<never/>");
    never.held = true;
    server.Route("/never", never);
    QNetworkReply* abandoned = nam.get(QNetworkRequest(QUrl(server.Url("/never"))));
    ASSERT_TRUE(WaitUntil([&] { return server.Waiting("/never") == 1; }));
    abandoned->abort();
    EXPECT_TRUE(WaitUntil([&] { return server.Waiting("/never") == 0; }));
    abandoned->deleteLater();
}
