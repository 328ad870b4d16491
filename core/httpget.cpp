/*
 * Performs HTTP GETs and POSTs while the user interface keeps running. makeHttpRequest builds
 * every request with manual cookies and redirects that need approval. waitForReply then pumps
 * events until the reply finishes or a cancel, idle or total limit fires, and streams the body
 * into a device. Redirects are approved only to the same scheme, host and port. A GET succeeds
 * only on status 200, while a POST hands any status and the body's decoded text back to its
 * caller. Form fields are percent-encoded in Windows-1250, and multipart bodies get a random
 * boundary that no part's data contains.
 */
#include "core/httpget.h"
#include "core/codepage.h"
#include "core/debuglog.h"
#include "core/pumpwait.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <climits>

namespace sirmon {

namespace {
constexpr int MaxRedirects = 5;

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                  == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}
} // namespace

QNetworkRequest makeHttpRequest(const QUrl &url)
{
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vistu"));
    r.setRawHeader("Accept", "text/html, */*");
    r.setRawHeader("Cache-Control", "no-cache");
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Every redirect is put to the wait's own check before it is followed.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // A chain longer than MaxRedirects ends with an error, even when every hop is allowed.
    r.setMaximumRedirectsAllowed(MaxRedirects);
    return r;
}

namespace {

// Waits for `reply` with the windows painting and the user's input as
// `limits` says, writing its body into `stream`. The failure's text, "" when
// the whole reply arrived (any status); `status` gets the HTTP status when
// there was one.
QString waitForReply(QNetworkReply *reply, QIODevice &stream, const HttpLimits &limits,
                     const std::function<void(qint64)> &progress, int *status)
{
    // This is shared by every handler below; the first text set here sticks, because take stops
    // once it is non-empty.
    QString failure;
    qint64 received = 0;
    QElapsedTimer idle;
    idle.start();

    // Bytes are counted before the limit check, so a piece that crosses maxBytes is never written:
    // with maxBytes 1000, 900 already received and a 200-byte piece, the total of 1100 fails. A
    // maxBytes of 0 or less means no limit.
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
    // Each connection has the reply as its context object, so the disconnect at the end removes
    // all of them at once.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] { idle.restart(); });
    const QUrl origin = reply->request().url();
    // Each hop is resolved against and compared with the first request's URL, not the previous
    // hop. The failure text keeps only the scheme, host and port of the refused target.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&, reply](const QUrl &target) {
        const QUrl to = origin.resolved(target);
        if (sameOrigin(origin, to)) {
            emit reply->redirectAllowed();
            return;
        }
        failure = QStringLiteral("redirected to %1; another host or scheme is never followed")
                      .arg(to.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
    });
    // A request body on its way is not silence.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&] { idle.restart(); });

    // A totalMs of 0 or less means no overall deadline; only the idle limit and the cancel check
    // remain.
    const QDeadlineTimer total = limits.totalMs > 0 ? QDeadlineTimer(limits.totalMs) : QDeadlineTimer::Forever;
    // The checks run in this order: finished or failed, then cancelled, then idle, then total
    // time. With INT_MAX as the second argument, the limits that end the wait are the ones in the
    // checks.
    pumpUntil(
        [&] {
            if (reply->isFinished() || !failure.isEmpty())
                return true;
            if (limits.cancelled && limits.cancelled()) {
                failure = QLatin1String(HttpCancelledText);
                return true;
            }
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
        INT_MAX, limits.input, limits.takesInput);

    if (failure.isEmpty() && reply->isFinished()) {
        // This drains data that arrived after the last readyRead, before the size is compared with
        // Content-Length.
        take();
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status)
            *status = code.isValid() ? code.toInt() : 0;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // A status other than success is an answer too; the callers decide.
        const QNetworkReply::NetworkError e = reply->error();
        // Qt reports statuses like 404 or 500 as content or server errors. With a real status
        // other than 200 these are not failures, so for example a 404 returns "" with status 404.
        // A refused connection has no status, so its errorString becomes the failure.
        const bool protocolStatus = code.isValid() && code.toInt() != 200
                                    && ((e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
                                        || (e >= QNetworkReply::InternalServerError
                                            && e <= QNetworkReply::UnknownServerError));
        if (reply->error() != QNetworkReply::NoError && !protocolStatus)
            failure = reply->errorString();
        else if (announced.isValid() && announced.toLongLong() != received)
            failure = QStringLiteral("%1 of %2 bytes").arg(received).arg(announced.toLongLong());
    }
    // This is reached when the wait ended without the predicate setting a failure and without the
    // reply finishing.
    if (failure.isEmpty() && !reply->isFinished())
        failure = QStringLiteral("not finished");

    // Only this wait's own connections: the manager keeps its own to the reply.
    QObject::disconnect(reply, nullptr, reply, nullptr);
    if (!reply->isFinished())
        reply->abort();
    // The reply is released here, so callers must not touch it after this wait.
    reply->deleteLater();
    return failure;
}

// Characters the code page cannot hold become '?' before percent-encoding, so a space goes out as
// "%20".
QByteArray percentEncoded(const QString &text, CodePage cp)
{
    return encodeText(text, cp, '?').toPercentEncoding();
}

// For example, 'text/html; charset="UTF-8"' is matched, lowercased to "utf-8" and decoded as
// UTF-8. A charset that is missing or not recognised falls back to Windows-1250.
QString replyText(const QByteArray &body, const QByteArray &contentType)
{
    static const QRegularExpression charsetRx(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9_.:-]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetRx.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) {
        const QString name = m.captured(1).toLower();
        if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
            return decodeText(body, CodePage::Utf8);
        if (name == QLatin1String("iso-8859-1") || name == QLatin1String("latin1")
            || name == QLatin1String("us-ascii"))
            return QString::fromLatin1(body);
        if (name == QLatin1String("windows-1252"))
            return decodeText(body, CodePage::Windows1252);
    }
    return decodeText(body, CodePage::Windows1250);
}

// The Content-Type is captured when the headers arrive, because waitForReply disconnects the reply
// and schedules its deletion. On failure the status is forced to 0 and body and text stay empty.
HttpPostResult post(QNetworkAccessManager &http, const QUrl &url, const QByteArray &contentType,
                    const QByteArray &body, const HttpLimits &limits)
{
    QNetworkRequest request = makeHttpRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = http.post(request, body);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    HttpPostResult r;
    QByteArray replyType;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [&] { replyType = reply->rawHeader("Content-Type"); });
    r.error = waitForReply(reply, buffer, limits, {}, &r.status);
    if (!r.error.isEmpty()) {
        r.status = 0;
        writeDebugLog(QStringLiteral("HTTP POST %1 failed: %2").arg(url.toString(QUrl::RemoveUserInfo), r.error));
        return r;
    }
    r.body = buffer.data();
    r.text = replyText(r.body, replyType);
    return r;
}

} // namespace

bool httpGetInto(QNetworkAccessManager &http, const QUrl &url, QIODevice &stream, const HttpLimits &limits,
                     const std::function<void(qint64)> &progress)
{
    QNetworkReply *reply = http.get(makeHttpRequest(url));
    int status = 0;
    // The progress callback gets the running byte total after each piece is written.
    QString failure = waitForReply(reply, stream, limits, progress, &status);
    if (failure.isEmpty() && status != 200)
        failure = QStringLiteral("status %1").arg(status);
    if (failure.isEmpty())
        return true;
    writeDebugLog(QStringLiteral("HTTP GET %1 failed: %2").arg(url.toString(QUrl::RemoveUserInfo), failure));
    // Only an in-memory buffer is emptied and rewound after a failure; any other device keeps the
    // bytes already written.
    if (auto *buffer = qobject_cast<QBuffer *>(&stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    }
    return false;
}

QByteArray formUrlEncoded(const QList<QPair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &f : fields) {
        if (!out.isEmpty())
            out += '&';
        // Each pair goes out as "name=value", with pairs joined by '&'; an empty list gives an
        // empty body.
        out += percentEncoded(f.first, CodePage::Windows1250) + '=' + percentEncoded(f.second, CodePage::Windows1250);
    }
    return out;
}

// Each part starts with "--" and the boundary, carries its Content-Disposition (plus a filename
// and an octet-stream type for files) and ends with CR LF. The body closes with the boundary
// followed by "--".
QByteArray multipartFormData(const QList<MultipartPart> &parts, const QByteArray &boundary)
{
    // Names and file names are ours (ASCII); a quote or line break in them
    // would end the header, so they are escaped as browsers do.
    const auto quoted = [](const QString &text) {
        QByteArray b = text.toUtf8();
        b.replace('"', "%22");
        b.replace('\r', "%0D");
        b.replace('\n', "%0A");
        return b;
    };
    QByteArray out;
    for (const MultipartPart &p : parts) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + quoted(p.name) + '"';
        if (p.isFile) {
            out += "; filename=\"" + quoted(p.fileName) + "\"\r\n";
            out += "Content-Type: application/octet-stream\r\n\r\n";
            out += p.data;
        } else {
            out += "\r\n\r\n";
            out += p.data;
        }
        out += "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

HttpPostResult httpPostForm(QNetworkAccessManager &http, const QUrl &url, const QList<QPair<QString, QString>> &fields,
                            const HttpLimits &limits)
{
    return post(http, url, "application/x-www-form-urlencoded", formUrlEncoded(fields), limits);
}

HttpPostResult httpPostMultipart(QNetworkAccessManager &http, const QUrl &url, const QList<MultipartPart> &parts,
                                 const HttpLimits &limits)
{
    // A boundary that no part contains.
    QByteArray boundary;
    // A new 64-bit random hex suffix is drawn until no part's data contains the boundary, so a
    // part can never end the body early.
    bool clash = true;
    while (clash) {
        boundary = "----SirmonBoundary" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        clash = false;
        for (const MultipartPart &p : parts)
            clash = clash || p.data.contains(boundary);
    }
    return post(http, url, "multipart/form-data; boundary=" + boundary, multipartFormData(parts, boundary), limits);
}

} // namespace sirmon
