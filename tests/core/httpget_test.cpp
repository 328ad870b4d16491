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
    const QByteArray body = QByteArray(100000, 'b') + "end";
    HttpLimits limits;
    limits.idleMs = 500;
    limits.totalMs = 2000;
    struct Case { const char *name; HttpRoute route; qint64 maxBytes; bool ok; QByteArray got; };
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
        server.route("/f", c.route);
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        buffer.write("stale");
        buffer.buffer().clear();
        buffer.seek(0);
        limits.maxBytes = c.maxBytes;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(HttpGetToStream(http, QUrl(server.baseUrl() + "/f"), buffer, limits), c.ok);
        EXPECT_LT(t.elapsed(), limits.totalMs + 1000);
        EXPECT_EQ(buffer.data(), c.got);
    }
    // The program's headers, no cookie.
    const testenv::HttpRequestSeen &r = server.requests().first();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/f");
    EXPECT_EQ(r.headers.value("user-agent"), "Vistu");
    EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
    EXPECT_FALSE(r.headers.contains("cookie"));
}

TEST(HttpGet, RefusedConnectionFailsAtOnce)
{
    QNetworkAccessManager http;
    quint16 port = 0;
    {
        testenv::LoopbackHttpServer closed;
        port = closed.port();
    }
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(HttpGetToStream(http, QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port)), buffer));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(buffer.data().isEmpty());
}
