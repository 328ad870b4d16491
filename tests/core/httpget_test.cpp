// The program's HTTP GET against a loopback server: whole answers only, and
// every misbehaving server ends within the limits.
#include "core/httpget.h"
#include "tests/support/loopbackhttp.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace sirmon;
using testenv::HttpBehaviour;
using testenv::HttpRoute;

TEST(HttpGet, OnlyAWholeAnswerWithStatus200Succeeds)
{
    testenv::LoopbackHttpServer server;
    QNetworkAccessManager http;
    // The body is 100003 bytes, well over the 65536-byte limit of the size case. It ends in "end",
    // so a copy cut short anywhere cannot equal it.
    const QByteArray body = QByteArray(100000, 'b') + "end";
    HttpLimits limits;
    limits.idleMs = 500;
    limits.totalMs = 2000;
    // got is the exact content the buffer must hold afterwards. Every failing case expects it
    // empty, so bytes received before a failure may not stay in the buffer.
    struct Case { const char *name; HttpRoute route; qint64 maxBytes; bool ok; QByteArray got; };
    // In the last case the server sends three bytes more than it announces. The request succeeds,
    // and the buffer holds only the announced bytes: body.left(100000).
    const Case cases[] = {
        {"whole", HttpRoute{200, body}, 0, true, body},
        {"not found", HttpRoute{404, "missing"}, 0, false, {}},
        {"server error", HttpRoute{500, body}, 0, false, {}},
        {"closed mid-body", HttpRoute{200, body, HttpBehaviour::CloseAfter, 5000}, 0, false, {}},
        {"stalled mid-body", HttpRoute{200, body, HttpBehaviour::StallAfter, 5000}, 0, false, {}},
        {"silent", HttpRoute{200, body, HttpBehaviour::SilentAfterAccept}, 0, false, {}},
        {"endless trickle", HttpRoute{200, {}, HttpBehaviour::Trickle, 0, 50}, 0, false, {}},
        {"over the size limit", HttpRoute{200, body}, 64 * 1024, false, {}},
        {"longer than announced", HttpRoute{200, body, HttpBehaviour::LongerThanAnnounced, 3}, 0, true,
         body.left(body.size() - 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the route again on each pass makes /f answer with the current case only, so one
        // server serves all nine cases.
        server.route("/f", c.route);
        QBuffer buffer;
        // The buffer is written to and then emptied and rewound. The request therefore starts with
        // an open device at position 0 whose array is empty.
        buffer.open(QIODevice::ReadWrite);
        buffer.write("stale");
        buffer.buffer().clear();
        buffer.seek(0);
        // The limit is 0 in all cases but one, and with 0 the 100003-byte body is still accepted,
        // as the whole case shows.
        limits.maxBytes = c.maxBytes;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(httpGetInto(http, QUrl(server.baseUrl() + "/f"), buffer, limits), c.ok);
        // Every case, the silent and the trickling ones included, must return within 3000 ms:
        // totalMs plus one second.
        EXPECT_LT(t.elapsed(), limits.totalMs + 1000);
        EXPECT_EQ(buffer.data(), c.got);
    }
    // The program's headers, no cookie.
    const testenv::HttpRequestSeen &r = server.requests().first();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/f");
    EXPECT_EQ(r.headers.value("user-agent"), "Vistu");
    EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
    // Nine requests went through the same access manager, and still none may carry a cookie
    // header.
    EXPECT_FALSE(r.headers.contains("cookie"));
}

// With no limits of its own a request still ends: a flood at the size bound,
// a drip at the total deadline, and whenever its caller cancels.
TEST(HttpGet, EveryRequestIsBoundedAndCancellable)
{
    testenv::LoopbackHttpServer server;
    QNetworkAccessManager http;
    server.route("/flood", HttpRoute{200, QByteArray(ServerReplyMaxBytes + 1, 'f')});
    server.route("/drip", HttpRoute{200, {}, HttpBehaviour::Trickle, 0, 30});
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_FALSE(httpGetInto(http, QUrl(server.baseUrl() + "/flood"), buffer));
    // The failed flood leaves nothing of the partly received body in the buffer.
    EXPECT_TRUE(buffer.data().isEmpty());
    const HttpPostResult flood = httpPostForm(http, QUrl(server.baseUrl() + "/flood"), {});
    EXPECT_FALSE(flood.ok());
    EXPECT_TRUE(flood.body.isEmpty());

    HttpLimits limits;
    // totalMs defaults to ServerReplyTotalMs. This check ties the default to that constant before
    // the test shortens it.
    EXPECT_EQ(limits.totalMs, ServerReplyTotalMs);
    limits.totalMs = 800;   // the default minute, scaled down
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(httpGetInto(http, QUrl(server.baseUrl() + "/drip"), buffer, limits));
    // Bytes keep arriving, so the request may not end before the full 800 ms. It must still end
    // well before 3000 ms.
    EXPECT_GE(t.elapsed(), 800);
    EXPECT_LT(t.elapsed(), 3000);

    limits.totalMs = 60000;
    qint64 heard = 0;
    // heard is written by the progress callback with the number of bytes received so far. Once it
    // reaches 5, the cancel check stops the request.
    limits.cancelled = [&] { return heard >= 5; };
    t.restart();
    EXPECT_FALSE(httpGetInto(http, QUrl(server.baseUrl() + "/drip"), buffer, limits,
                                 [&](qint64 received) { heard = received; }));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_GE(heard, 5);
    // A cancelled request also leaves the buffer empty.
    EXPECT_TRUE(buffer.data().isEmpty());
}

// Patient data goes only to the host it was sent to: a redirect elsewhere
// fails the request before anything reaches the other host.
TEST(HttpGet, RedirectsLeaveNeitherSchemeNorHostNorPort)
{
    testenv::LoopbackHttpServer server;
    testenv::LoopbackHttpServer other;
    QNetworkAccessManager http;
    other.route("/taken", "stolen");
    server.route("/here", "kept");
    // The helper builds a reply with the given status, an empty body and only a Location header.
    const auto redirect = [](int status, const QString &to) {
        HttpRoute r{status, {}};
        r.headers.append(qMakePair(QByteArray("Location"), to.toLatin1()));
        return r;
    };
    server.route("/away", redirect(302, other.baseUrl() + "/taken"));
    server.route("/away307", redirect(307, other.baseUrl() + "/taken"));
    // This target has the same port and scheme as the request but names the host differently, and
    // that alone must fail.
    server.route("/byname", redirect(301, QStringLiteral("http://localhost:%1/here").arg(server.port())));
    // This target keeps the address and port but switches to https, and a change of scheme alone
    // must fail.
    server.route("/https", redirect(301, QStringLiteral("https://127.0.0.1:%1/here").arg(server.port())));
    // A relative Location stays on the same scheme, host and port. It is followed, and the result
    // is "kept".
    server.route("/near", redirect(302, QStringLiteral("/here")));
    struct Case { const char *path; bool ok; };
    for (const Case &c : {Case{"/away", false}, Case{"/away307", false}, Case{"/byname", false},
                          Case{"/https", false}, Case{"/near", true}}) {
        SCOPED_TRACE(c.path);
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        EXPECT_EQ(httpGetInto(http, QUrl(server.baseUrl() + c.path), buffer), c.ok);
        EXPECT_EQ(buffer.data(), c.ok ? QByteArray("kept") : QByteArray());
        // The same redirect rules hold for a multipart POST. A refused redirect must say
        // "redirected" in its error text.
        const HttpPostResult posted =
            httpPostMultipart(http, QUrl(server.baseUrl() + c.path),
                              {MultipartPart::field(QStringLiteral("TAJ"), QStringLiteral("123456788"))});
        EXPECT_EQ(posted.ok(), c.ok) << posted.error.toStdString();
        if (!c.ok)
            EXPECT_TRUE(posted.error.contains(QLatin1String("redirected"))) << posted.error.toStdString();
    }
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST(HttpGet, RefusedConnectionFailsAtOnce)
{
    QNetworkAccessManager http;
    quint16 port = 0;
    {
        // The server lives only inside this block. Once it is destroyed, its port has no listener,
        // and a connection to it is refused.
        testenv::LoopbackHttpServer closed;
        port = closed.port();
    }
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(httpGetInto(http, QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port)), buffer));
    // A refused connection must fail quickly, not wait for the total deadline.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(buffer.data().isEmpty());
}

// The encoding turns spaces into %20 rather than '+', and it escapes '&' and '+'. Characters
// inside a value therefore cannot split a field or change its meaning.
TEST(HttpPost, FormBytesAndReplyTextFollowTheirCodePages)
{
    // Windows-1250 bytes, percent-encoded; a character outside the page is '?'.
    EXPECT_EQ(formUrlEncoded({{QStringLiteral("NAME"), QStringLiteral("Ab & Cd+Ef Ő")},
                              {QStringLiteral("X"), QStringLiteral("日")},
                              {QStringLiteral("MODE"), QStringLiteral("CHECK")}}),
              "NAME=Ab%20%26%20Cd%2BEf%20%D5&X=%3F&MODE=CHECK");

    testenv::LoopbackHttpServer server;
    QNetworkAccessManager http;
    HttpLimits limits;
    limits.idleMs = 500;
    // Two routes return the same text. /utf8 declares UTF-8 in its Content-Type. /plain has no
    // charset and must be read by the single-byte code page.
    const QByteArray utf8 = QStringLiteral("Ő;ű").toUtf8();
    HttpRoute asUtf8{200, utf8};
    asUtf8.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=UTF-8")));
    server.route("/utf8", asUtf8);
    server.route("/plain", HttpRoute{200, QByteArray("\xD5;\xFB")});
    server.route("/missing", HttpRoute{404, "gone"});
    server.route("/silent", HttpRoute{200, {}, HttpBehaviour::SilentAfterAccept});
    // status 0 with an empty text means no reply arrived, and only that case fails ok(). A 404
    // counts as a reply, with its status and text.
    struct Case { const char *path; int status; QString text; bool failed; };
    const Case cases[] = {
        {"/utf8", 200, QStringLiteral("Ő;ű"), false},
        {"/plain", 200, QStringLiteral("Ő;ű"), false},
        {"/missing", 404, QStringLiteral("gone"), false},
        {"/silent", 0, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QElapsedTimer t;
        t.start();
        const HttpPostResult r =
            httpPostForm(http, QUrl(server.baseUrl() + QLatin1String(c.path)), {{QStringLiteral("MODE"), QStringLiteral("CHECK")}}, limits);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(!r.ok(), c.failed);
        // The silent server must also be cut off by the 500 ms idle limit, not held for the
        // default total time.
        EXPECT_LT(t.elapsed(), 3000);
    }
    // The first request received was the /utf8 POST. It shows the form header set on posts.
    const testenv::HttpRequestSeen &seen = server.requests().first();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.headers.value("user-agent"), "Vistu");
    EXPECT_EQ(seen.headers.value("content-type"), "application/x-www-form-urlencoded");
}

TEST(HttpPost, MultipartPartsKeepTheirOrderAndBytes)
{
    // The explicit length keeps the embedded zero. The data also holds CR LF and a "--" run, which
    // must pass through unchanged and unescaped.
    const QByteArray data("\0\r\n--x\xff", 7);
    const QByteArray body = multipartFormData({MultipartPart::field(QStringLiteral("TMS"), QStringLiteral("8FE70A2D")),
                                               MultipartPart::file(QStringLiteral("ECG"), QStringLiteral("data.ecg"), data)},
                                              "BND");
    // Parts appear in the order given, each opened by --BND and CR LF. The file part adds a
    // filename and an octet-stream type, and the body closes with --BND--.
    EXPECT_EQ(body, QByteArray("--BND\r\nContent-Disposition: form-data; name=\"TMS\"\r\n\r\n8FE70A2D\r\n"
                               "--BND\r\nContent-Disposition: form-data; name=\"ECG\"; filename=\"data.ecg\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n")
                        + data + "\r\n--BND--\r\n");
}
