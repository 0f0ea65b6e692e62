#include <QTcpServer>
#include <gtest/gtest.h>

#include "core/platform/Errors.h"
#include "core/platform/HttpRequest.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

using platform::HttpRequest;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;

namespace {
// Sends a GET and waits for completion, bounded in time.
void Get(HttpRequest& r, const QString& url) {
    r.Open("GET", url);
    r.SetRequestHeader("Cache-Control", "no-cache");
    r.Send();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return r.ReadyState() == HttpRequest::kCompleted; }, 5000));
}
}  // namespace

TEST(HttpRequest, AnswerAnyStatusIsTheBody) {
    HttpTestServer server;
    server.Route("/feed", HttpResponse::Ok("<rss/>"));
    HttpRequest r;
    Get(r, server.Url("/feed"));
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(r.ResponseText(), "<rss/>");
    EXPECT_FALSE(r.TransportFailed());
    const auto req = server.Requests().value(0);
    EXPECT_EQ(req.headers.value("cache-control"), "no-cache");
    // No user agent of the program's own: only the network library's default.
    EXPECT_FALSE(req.headers.value("user-agent").contains("Tolvane"));

    Get(r, server.Url("/missing"));
    EXPECT_EQ(r.Status(), 404);
    EXPECT_FALSE(r.TransportFailed());
    EXPECT_TRUE(r.ResponseText().contains("Not Found"));
}

TEST(HttpRequest, GzipAndRedirects) {
    HttpTestServer server;
    HttpResponse z = HttpResponse::Ok("<rss>zipped</rss>");
    z.gzip = true;
    server.Route("/z", z);
    server.Route("/old", HttpResponse::Redirect(server.Url("/z").toLatin1(), 301));
    HttpRequest r;
    Get(r, server.Url("/old"));
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(r.ResponseText(), "<rss>zipped</rss>");
}

TEST(HttpRequest, DecodingOrder) {
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
        QString expected;
    };
    const QString e = QString::fromUtf8("é€");
    const QList<Case> cases = {
        {"charset header wins", "text/xml; charset=windows-1252", "<?xml version='1.0' encoding='utf-8'?><a>\xe9\x80</a>",
         QString::fromUtf8("<?xml version='1.0' encoding='utf-8'?><a>é€</a>")},
        {"latin-1 label read as 1252", "text/xml; charset=\"ISO-8859-1\"", "<a>\xe9\x80</a>", "<a>" + e + "</a>"},
        {"bom", "text/xml", QByteArray("\xff\xfe<\0a\0/\0>\0", 10), "<a/>"},
        {"declaration", "text/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>\xa4</a>",
         QString::fromUtf8("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>€</a>")},
        {"utf-8 default", "text/xml", "<a>\xc3\xa9\xe2\x82\xac</a>", "<a>" + e + "</a>"},
        {"unknown label falls back", "text/xml; charset=x-nonsense", "<a>\xc3\xa9</a>", QString::fromUtf8("<a>é</a>")},
    };
    HttpTestServer server;
    for (int i = 0; i < cases.size(); ++i) {
        HttpResponse resp = HttpResponse::Ok(cases[i].body, cases[i].contentType);
        server.Route("/c" + QByteArray::number(i), resp);
    }
    for (int i = 0; i < cases.size(); ++i) {
        HttpRequest r;
        Get(r, server.Url("/c" + QString::number(i)));
        EXPECT_EQ(r.ResponseText(), cases[i].expected) << cases[i].name;
    }
}

TEST(HttpRequest, RefusesOtherSchemesAndBadAddresses) {
    HttpRequest r;
    for (const char* bad : {"ftp://example.org/feed", "file:///etc/passwd", "javascript:alert(1)", "not a url", "",
                            "http://"}) {
        EXPECT_THROW(r.Open("GET", bad), platform::VbError) << bad;
    }
    EXPECT_TRUE(HttpRequest::IsAcceptedUrl("https://example.org/a"));
    EXPECT_FALSE(HttpRequest::IsAcceptedUrl("feed://example.org/a"));
}

TEST(HttpRequest, TransportFailuresAreTold) {
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    HttpRequest r;
    Get(r, QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_TRUE(r.TransportFailed());
    EXPECT_EQ(r.ResponseText(), "");

    HttpTestServer server;
    HttpResponse cut = HttpResponse::Ok(QByteArray(2000, 'x'));
    cut.truncateAfter = 100;
    server.Route("/cut", cut);
    Get(r, server.Url("/cut"));
    EXPECT_TRUE(r.TransportFailed());
}

TEST(HttpRequest, AbortDropsTheAnswer) {
    HttpTestServer server;
    HttpResponse slow = HttpResponse::Ok("<late/>");
    slow.delayMs = 300;
    server.Route("/slow", slow);
    HttpRequest r;
    r.Open("GET", server.Url("/slow"));
    r.Send();
    r.Abort();
    EXPECT_FALSE(testing_support::WaitUntil([&] { return r.ReadyState() == HttpRequest::kCompleted; }, 600));
    EXPECT_EQ(r.ResponseText(), "");
}
