#include "core/httpget.h"
#include "core/debuglog.h"
#include "core/pumpwait.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <climits>

namespace sirmon {

QNetworkRequest MakeHttpRequest(const QUrl &url)
{
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vistu"));
    r.setRawHeader("Accept", "text/html, */*");
    r.setRawHeader("Cache-Control", "no-cache");
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return r;
}

bool HttpGetToStream(QNetworkAccessManager &http, const QUrl &url, QIODevice &stream, const HttpLimits &limits,
                     const std::function<void(qint64)> &progress)
{
    QNetworkReply *reply = http.get(MakeHttpRequest(url));
    QString failure;
    qint64 received = 0;
    QElapsedTimer idle;
    idle.start();

    const auto take = [&] {
        if (!failure.isEmpty())
            return;
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty())
            return;
        idle.restart();
        received += piece.size();
        if (limits.maxBytes > 0 && received > limits.maxBytes) {
            failure = QStringLiteral("longer than %1 bytes").arg(limits.maxBytes);
            return;
        }
        if (stream.write(piece) != piece.size()) {
            failure = QStringLiteral("cannot write: ") + stream.errorString();
            return;
        }
        if (progress)
            progress(received);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] { idle.restart(); });

    const QDeadlineTimer total = limits.totalMs > 0 ? QDeadlineTimer(limits.totalMs) : QDeadlineTimer::Forever;
    pumpUntil(
        [&] {
            if (reply->isFinished() || !failure.isEmpty())
                return true;
            if (idle.elapsed() >= limits.idleMs) {
                failure = QStringLiteral("no data for %1 ms").arg(limits.idleMs);
                return true;
            }
            if (total.hasExpired()) {
                failure = QStringLiteral("not done within %1 ms").arg(limits.totalMs);
                return true;
            }
            return false;
        },
        INT_MAX, PumpInput::Hold);

    if (failure.isEmpty() && reply->isFinished()) {
        take();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->error() != QNetworkReply::NoError)
            failure = reply->errorString();
        else if (status != 200)
            failure = QStringLiteral("status %1").arg(status);
        else if (announced.isValid() && announced.toLongLong() != received)
            failure = QStringLiteral("%1 of %2 bytes").arg(received).arg(announced.toLongLong());
    }
    if (failure.isEmpty() && !reply->isFinished())
        failure = QStringLiteral("not finished");

    // Only this wait's own connections: the manager keeps its own to the reply.
    QObject::disconnect(reply, nullptr, reply, nullptr);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();

    if (failure.isEmpty())
        return true;
    WriteDebugLog(QStringLiteral("HTTP GET %1 failed: %2").arg(url.toString(QUrl::RemoveUserInfo), failure));
    if (auto *buffer = qobject_cast<QBuffer *>(&stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    }
    return false;
}

} // namespace sirmon
