#include <QCoreApplication>
#include <QStringEncoder>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

#include "core/platform/Errors.h"
#include "core/platform/HttpRequest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using platform::HttpRequest;
using testing_support::HttpResponse;
using testing_support::HttpTestServer;
using testing_support::Utf16;

namespace {
// Sends a GET and waits for completion, bounded in time.
void Get(HttpRequest& r, const QString& url) {
    r.Open("GET", url);
    r.SetRequestHeader("Cache-Control", "no-cache");
    r.Send();
    // A bound only: an answer of 64 MB takes a loaded machine a while.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return r.ReadyState() == HttpRequest::kCompleted; }));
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

// Every HTTP error status is an answer with its body, not a failed exchange.
TEST(HttpRequest, ErrorStatusesAreAnswers) {
    HttpTestServer server;
    const QList<int> statuses = {400, 401, 403, 404, 405, 406, 409, 410, 418,
                                 422, 429, 451, 500, 501, 502, 503, 504, 599};
    for (const int status : statuses) {
        server.Route("/s" + QByteArray::number(status), HttpResponse::Status(status, "<html>page</html>"));
    }
    for (const int status : statuses) {
        HttpRequest r;
        Get(r, server.Url("/s" + QString::number(status)));
        EXPECT_FALSE(r.TransportFailed()) << status << ": " << r.ErrorString().toStdString();
        EXPECT_EQ(r.Status(), status);
        EXPECT_EQ(r.ResponseText(), "<html>page</html>") << status;
    }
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
        {"charset header wins", "text/xml; charset=windows-1252",
         "<?xml version='1.0' encoding='utf-8'?><a>\xe9\x80</a>",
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
    for (const char* bad :
         {"ftp://example.org/feed", "file:///etc/passwd", "javascript:alert(1)", "not a url", "", "http://"}) {
        EXPECT_THROW(r.Open("GET", bad), platform::VbError) << bad;
    }
    EXPECT_TRUE(HttpRequest::IsAcceptedUrl("https://example.org/a"));
    EXPECT_FALSE(HttpRequest::IsAcceptedUrl("feed://example.org/a"));
}

TEST(HttpRequest, TransportFailuresAreTold) {
    // A port nobody listens on.
    const testing_support::RefusedPort refused;
    HttpRequest r;
    Get(r, QStringLiteral("http://127.0.0.1:%1/").arg(refused.Port()));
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
    HttpResponse late = HttpResponse::Ok("<late/>");
    late.held = true;
    server.Route("/slow", late);
    HttpRequest r;
    r.Open("GET", server.Url("/slow"));
    r.Send();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return server.Waiting("/slow") == 1; }));
    r.Abort();
    // The request let go of its connection: no answer can reach it any more.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return server.Waiting("/slow") == 0; }));
    QCoreApplication::processEvents();
    EXPECT_NE(r.ReadyState(), HttpRequest::kCompleted);
    EXPECT_EQ(r.ResponseText(), "");
}

// The bytes themselves outrank the server's label; without a byte-order mark, "<?" in
// UTF-16 (or "<" in UTF-32) tells the encoding and byte order.
TEST(HttpRequest, ByteOrderMarkAndUtf16SignatureWinOverTheLabel) {
    const QString doc = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>Grüße €</a>");
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
    };
    const QList<Case> cases = {
        {"UTF-16LE with mark under utf-8", "text/xml; charset=utf-8", Utf16(doc, false, true)},
        {"UTF-16BE with mark under utf-8", "application/rss+xml; charset=UTF-8", Utf16(doc, true, true)},
        {"UTF-16LE with mark under latin-1", "text/xml; charset=iso-8859-1", Utf16(doc, false, true)},
        {"UTF-16LE without mark, no label", "text/xml", Utf16(doc, false, false)},
        {"UTF-16BE without mark, no label", "text/xml", Utf16(doc, true, false)},
        {"UTF-16LE without mark under utf-8", "text/xml; charset=utf-8", Utf16(doc, false, false)},
        {"UTF-16BE without mark under utf-16", "text/xml; charset=utf-16", Utf16(doc, true, false)},
        {"UTF-8 with mark under windows-1252", "text/xml; charset=windows-1252", "\xEF\xBB\xBF" + doc.toUtf8()},
        {"UTF-32LE with mark under utf-8", "text/xml; charset=utf-8",
         QStringEncoder(QStringConverter::Utf32LE, QStringConverter::Flag::WriteBom).encode(doc)},
        {"UTF-32BE without mark", "text/xml", QStringEncoder(QStringConverter::Utf32BE).encode(doc)},
    };
    HttpTestServer server;
    for (int i = 0; i < cases.size(); ++i)
        server.Route("/u" + QByteArray::number(i), HttpResponse::Ok(cases[i].body, cases[i].contentType));
    for (int i = 0; i < cases.size(); ++i) {
        HttpRequest r;
        Get(r, server.Url("/u" + QString::number(i)));
        EXPECT_EQ(r.ResponseText(), doc) << cases[i].name;
    }
    // Without a mark or a signature the label still decides.
    EXPECT_EQ(platform::DecodeText("<a>\xe9</a>", "windows-1252"), QString::fromUtf8("<a>é</a>"));
}

// An answer is bounded: reading stops at the limit and the request fails with an
// explanation, whether the server announced the size or streams without end.
TEST(HttpRequest, AnswersBeyondTheLimitFailAsTooLarge) {
    HttpTestServer server;
    HttpResponse endless = HttpResponse::Ok("<item>spam</item>");
    endless.repeatBodyTo = HttpResponse::kEndless;
    server.Route("/endless", endless);
    HttpResponse over = HttpResponse::Ok("<x/>");
    over.repeatBodyTo = platform::kMaxResponseBytes + 1;
    server.Route("/over", over);
    for (const char* path : {"/endless", "/over"}) {
        HttpRequest r;
        Get(r, server.Url(path));
        EXPECT_TRUE(r.TransportFailed()) << path;
        EXPECT_TRUE(r.ErrorString().contains("too large")) << r.ErrorString().toStdString();
        EXPECT_TRUE(r.ErrorString().contains("64 MB")) << r.ErrorString().toStdString();
        EXPECT_TRUE(r.ResponseBody().isEmpty()) << path;
    }

    // Exactly the limit is still an answer.
    HttpResponse full = HttpResponse::Ok("<x/>");
    full.repeatBodyTo = platform::kMaxResponseBytes;
    server.Route("/full", full);
    HttpRequest r;
    Get(r, server.Url("/full"));
    EXPECT_FALSE(r.TransportFailed()) << r.ErrorString().toStdString();
    EXPECT_EQ(r.ResponseBody().size(), platform::kMaxResponseBytes);
}

// A compressed answer that does not unpack is no answer, whatever its status.
TEST(HttpRequest, AnswerThatDoesNotUnpackIsAFailedExchange) {
    HttpTestServer server;
    QByteArray junk(900 * 1024, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) >> 3);
    for (const int status : {200, 404}) {
        HttpResponse broken = HttpResponse::Status(status, junk);
        broken.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        server.Route("/broken" + QByteArray::number(status), broken);
        HttpRequest r;
        Get(r, server.Url("/broken" + QString::number(status)));
        EXPECT_TRUE(r.TransportFailed()) << status;
        EXPECT_TRUE(r.ErrorString().contains("could not be unpacked")) << r.ErrorString().toStdString();
        EXPECT_EQ(r.ResponseText(), "") << status;
    }
    // A small answer that unpacks beyond the limit.
    HttpResponse bomb;
    bomb.headers = {{"Content-Type", "text/xml"}, {"Content-Encoding", "gzip"}};
    bomb.body = testing_support::Gzip(QByteArray(platform::kMaxResponseBytes + 1024, ' '));
    server.Route("/bomb", bomb);
    HttpRequest r;
    Get(r, server.Url("/bomb"));
    EXPECT_TRUE(r.TransportFailed());
    EXPECT_TRUE(r.ErrorString().contains("could not be unpacked")) << r.ErrorString().toStdString();
    EXPECT_TRUE(r.ResponseBody().isEmpty());
}

// Only the final answer of a redirect is the body.
TEST(HttpRequest, RedirectBodyIsNotPartOfTheAnswer) {
    HttpTestServer server;
    HttpResponse moved = HttpResponse::Redirect(server.Url("/new").toLatin1(), 302);
    moved.body = "<html>moved</html>";
    server.Route("/old", moved);
    server.Route("/new", HttpResponse::Ok("<rss/>"));
    HttpRequest r;
    Get(r, server.Url("/old"));
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(r.ResponseBody(), "<rss/>");
}

// Request objects made one after the other share their network manager, yet nothing of
// one request reaches the next: the cookies a server set go with the request that got
// them (they do follow its redirects), and credentials given in an address are never
// offered to a later request of the same server.
TEST(HttpRequest, NothingOfOneRequestReachesTheNext) {
    HttpTestServer server;
    HttpResponse set = HttpResponse::Ok("<set/>");
    set.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=abc; Path=/")));
    server.Route("/set", set);
    HttpResponse login = HttpResponse::Redirect(server.Url("/echo").toLatin1());
    login.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("login=yes; Path=/")));
    server.Route("/login", login);
    server.Route("/echo", [](const testing_support::HttpRequestRecord& request) {
        return HttpResponse::Ok("cookie=" + request.headers.value("cookie"));
    });
    server.Route("/private", [](const testing_support::HttpRequestRecord& request) {
        if (!request.headers.value("authorization").isEmpty()) return HttpResponse::Ok("<open/>");
        HttpResponse locked = HttpResponse::Status(401, "<locked/>");
        locked.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"feeds\"")));
        return locked;
    });
    const QString withCredentials = QStringLiteral("http://reader:secret@127.0.0.1:%1/private").arg(server.Port());

    struct Step {
        QString url;
        int status;
        QString text;
    };
    const Step steps[] = {
        {server.Url("/set"), 200, "<set/>"},
        {server.Url("/echo"), 200, "cookie="},
        {server.Url("/login"), 200, "cookie=login=yes"},
        {server.Url("/echo"), 200, "cookie="},
        {withCredentials, 200, "<open/>"},
        {server.Url("/private"), 401, "<locked/>"},
        {server.Url("/echo"), 200, "cookie="},
    };
    for (const Step& step : steps) {
        HttpRequest r;
        Get(r, step.url);
        EXPECT_EQ(r.Status(), step.status) << step.url.toStdString();
        EXPECT_EQ(r.ResponseText(), step.text) << step.url.toStdString();
    }
}

// Send puts the request on its way at once: the server has it while the caller is still
// busy and runs no event (the scheduled check sends the next feed's request, then parses
// the answer in hand). A GET goes out as a plain GET, with no body.
TEST(HttpRequest, SendPutsTheRequestOnItsWayAtOnce) {
    HttpTestServer server;
    auto arrived = std::make_shared<std::promise<void>>();
    std::future<void> arrival = arrived->get_future();
    auto once = std::make_shared<std::once_flag>();
    server.Route("/feed", [arrived, once](const testing_support::HttpRequestRecord&) {
        std::call_once(*once, [&] { arrived->set_value(); });
        return HttpResponse::Ok("<rss/>");
    });
    HttpRequest r;
    r.Open("GET", server.Url("/feed"));
    r.Send();
    // This thread runs no event meanwhile; the bound is a hang guard.
    EXPECT_EQ(arrival.wait_for(std::chrono::milliseconds(testing_support::kHangGuardMs)), std::future_status::ready);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return r.ReadyState() == HttpRequest::kCompleted; }));
    EXPECT_EQ(r.ResponseText(), "<rss/>");
    const auto req = server.Requests().value(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_FALSE(req.headers.contains("content-length"));
    EXPECT_FALSE(req.headers.contains("content-type"));
}
