// A small HTTP server on 127.0.0.1 for tests: a table of paths with their
// answers and misbehaviours; it records every request it got.
#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace testenv {

enum class HttpBehaviour
{
    Answer,               // the whole answer at once
    SilentAfterAccept,    // takes the connection and never writes
    StallAfter,           // the headers and `bytes` of the body, then silence
    CloseAfter,           // the headers and `bytes` of the body, then closes
    Trickle,              // the headers, then one byte every `intervalMs` (an endless body)
    LongerThanAnnounced,  // announces `bytes` fewer bytes than the body has
};

struct HttpRoute
{
    HttpRoute(int status = 200, QByteArray body = {}, HttpBehaviour behaviour = HttpBehaviour::Answer,
              qint64 bytes = 0, int intervalMs = 100)
        : status(status), body(std::move(body)), behaviour(behaviour), bytes(bytes), intervalMs(intervalMs)
    {
    }
    int status;
    QByteArray body;
    HttpBehaviour behaviour;
    qint64 bytes;      // StallAfter, CloseAfter: body bytes sent; LongerThanAnnounced: bytes not announced
    int intervalMs;    // Trickle
    QList<QPair<QByteArray, QByteArray>> headers;  // more header lines
};

struct HttpRequestSeen
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
};

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    // "http://127.0.0.1:<port>", the port chosen by the system.
    QString baseUrl() const;
    quint16 port() const;

    // What a path answers; a path without a route answers 404.
    void route(const QByteArray &path, const HttpRoute &answer);
    void route(const QByteArray &path, const QByteArray &body) { route(path, HttpRoute{200, body}); }

    const QList<HttpRequestSeen> &requests() const { return requests_; }
    QList<QByteArray> paths() const;

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpRequestSeen &request);

    QTcpServer *server_ = nullptr;
    QMap<QByteArray, HttpRoute> routes_;
    QList<HttpRequestSeen> requests_;
};

} // namespace testenv
