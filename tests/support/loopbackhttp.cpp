/*
 * Each accepted loopback connection gets one request. serve gathers bytes up to the blank line
 * that ends the headers, parses the request line and header lines into an HttpRequestSeen, records
 * it in requests_ and hands it to answer. answer looks the path up in routes_, falling back to 404
 * "not found", then writes the head and as much body as the route's behaviour says. Sockets are
 * reparented to the server and deleted once they disconnect.
 */
#include "tests/support/loopbackhttp.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace testenv {

LoopbackHttpServer::LoopbackHttpServer() : server_(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port; a failure stops the whole process with qFatal,
    // since no test here can run without the server.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        qFatal("loopback HTTP server: %s", qPrintable(server_->errorString()));
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several connections, so every pending one is
        // taken.
        while (QTcpSocket *s = server_->nextPendingConnection())
            serve(s);
    });
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QString LoopbackHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
quint16 LoopbackHttpServer::port() const { return server_->serverPort(); }

void LoopbackHttpServer::route(const QByteArray &path, const HttpRoute &answer) { routes_[path] = answer; }

QList<QByteArray> LoopbackHttpServer::paths() const
{
    QList<QByteArray> out;
    for (const HttpRequestSeen &r : requests_)
        out << r.path;
    return out;
}

void LoopbackHttpServer::serve(QTcpSocket *socket)
{
    // With the server as parent, a socket still open when the server is destroyed goes with it.
    socket->setParent(this);
    // One request per connection: the answer closes it.
    auto pending = std::make_shared<QByteArray>();
    // The lambda's copies share these: pending holds a request split over several reads, and
    // answered makes later bytes on the connection be read and dropped.
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending, answered] {
        if (*answered) {
            socket->readAll();
            return;
        }
        pending->append(socket->readAll());
        // Only headers are parsed; body bytes after the blank line are never looked at.
        const qsizetype end = pending->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = pending->left(end).split('\n');
        HttpRequestSeen seen;
        // For "GET /a?x=1 HTTP/1.1", method is GET and path is "/a?x=1", so a route must match the
        // query string too.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        seen.method = first.value(0);
        seen.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A colon at position 0 or no colon means no header name, and the line is skipped.
            if (colon > 0)
                seen.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        *answered = true;
        requests_ << seen;
        answer(socket, seen);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const HttpRequestSeen &request)
{
    const HttpRoute r = routes_.value(request.path, HttpRoute{404, "not found"});
    if (r.behaviour == HttpBehaviour::SilentAfterAccept)
        return;
    qint64 announced = r.body.size();
    // With a 10-byte body and bytes = 3, Content-Length says 7 while all 10 bytes are written; the
    // value is clamped at 0.
    if (r.behaviour == HttpBehaviour::LongerThanAnnounced)
        announced = qMax<qint64>(0, r.body.size() - r.bytes);
    // Announcing 2^30 bytes keeps the client waiting for a body that the one-byte ticks never
    // finish.
    if (r.behaviour == HttpBehaviour::Trickle)
        announced = qint64(1) << 30;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Length: " + QByteArray::number(announced) + "\r\nConnection: close\r\n";
    for (const auto &h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";
    socket->write(head);
    switch (r.behaviour) {
    case HttpBehaviour::Answer:
    case HttpBehaviour::LongerThanAnnounced:
        socket->write(r.body);
        socket->disconnectFromHost();
        break;
    case HttpBehaviour::StallAfter:
        // There is no disconnect, so the connection stays open until the client gives up.
        socket->write(r.body.left(r.bytes));
        break;
    case HttpBehaviour::CloseAfter:
        socket->write(r.body.left(r.bytes));
        socket->flush();
        socket->disconnectFromHost();
        break;
    case HttpBehaviour::Trickle: {
        // The timer is the socket's child, so it stops ticking when the socket is deleted after
        // disconnecting.
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(r.intervalMs);
        break;
    }
    case HttpBehaviour::SilentAfterAccept:
        break;
    }
}

} // namespace testenv
