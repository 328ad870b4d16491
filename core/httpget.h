// The program's one synchronous HTTP layer: a GET, a form post and a
// multipart post, each waiting with time and size limits.
#pragma once
#include "core/pumpwait.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QIODevice;
class QNetworkAccessManager;

namespace sirmon {

// A server's answer to a lookup, a check or an upload is a few lines of text:
// a minute in all and 1 MiB at most, so a server that drips or never ends
// cannot hold the window or fill the memory.
constexpr int ServerReplyTotalMs = 60000;
constexpr qint64 ServerReplyMaxBytes = 1024 * 1024;
// A post carrying a recording may take this long in all, sending included.
constexpr int UploadTotalMs = 10 * 60000;
// Small text files of a server folder: a minute in all and 64 KiB at most.
constexpr int SmallFileTotalMs = 60000;
constexpr qint64 SmallFileMaxBytes = 64 * 1024;
// A downloaded program file larger than this is refused, and one that takes
// longer than this in all.
constexpr qint64 MaxProgramFileBytes = qint64(256) * 1024 * 1024;
constexpr int ProgramFileTotalMs = 30 * 60000;

struct HttpLimits
{
    int idleMs = 15000;                   // no byte for this long ends the request
    int totalMs = ServerReplyTotalMs;     // the whole request at most this long; 0 no limit
    qint64 maxBytes = ServerReplyMaxBytes;  // a longer body ends the request; 0 no limit
    // Asked while waiting; true ends the request as cancelled.
    std::function<bool()> cancelled;
    // Whether the user's clicks and keys are handled while waiting or held
    // (the program is busy); with the busy window's cancel, the window that
    // still takes them.
    PumpInput input = PumpInput::Hold;
    InputTaker takesInput;
};

// A request with the headers the program's web peers expect (no cookies).
QNetworkRequest makeHttpRequest(const QUrl &url);

// GETs `url` into `stream` with `http`, waiting meanwhile with the windows
// painting but the user's clicks and keys held (as `limits` says). True only for status 200 with
// the whole announced body; anything else (network error, other status, time
// or size limit, cancel, body cut short, a redirect) returns false and, when `stream` is a
// QBuffer, empties it. A redirect is followed only within the same scheme,
// host and port: patient data never goes to a host it was not sent to. An https address is verified against the system's
// certificates; no certificate error is ignored. `progress` hears the bytes
// received so far after each piece written.
bool httpGetInto(QNetworkAccessManager &http, const QUrl &url, QIODevice &stream, const HttpLimits &limits = {},
                     const std::function<void(qint64)> &progress = {});

// The failure text of a request that its `cancelled` ended.
inline constexpr char HttpCancelledText[] = "cancelled";

// What a post got: `ok` for any whole answer, whatever its status; the
// body's text decoded by the answer's charset, else as Windows-1250.
struct HttpPostResult
{
    bool ok() const { return error.isEmpty(); }
    bool cancelled() const { return error == QLatin1String(HttpCancelledText); }
    int status = 0;       // 0 when no answer came
    QByteArray body;
    QString text;
    QString error;        // the network failure, "" when an answer came
};

// One part of a multipart form: a field, or a file sent as
// application/octet-stream with its bytes untouched.
struct MultipartPart
{
    QString name;
    QByteArray data;
    bool isFile = false;
    QString fileName;

    static MultipartPart field(const QString &name, const QString &value)
    {
        return {name, value.toUtf8(), false, {}};
    }
    static MultipartPart file(const QString &name, const QString &fileName, const QByteArray &data)
    {
        return {name, data, true, fileName};
    }
};

// "name=value&..." in the given order, names and values as Windows-1250
// bytes percent-encoded (a character outside the code page is sent as '?').
QByteArray formUrlEncoded(const QList<QPair<QString, QString>> &fields);
// The body of a multipart/form-data post with `boundary`.
QByteArray multipartFormData(const QList<MultipartPart> &parts, const QByteArray &boundary);

// Posts with the program's headers, waiting as httpGetInto does; an https
// address is verified and no certificate error is ignored.
HttpPostResult httpPostForm(QNetworkAccessManager &http, const QUrl &url,
                            const QList<QPair<QString, QString>> &fields, const HttpLimits &limits = {});
HttpPostResult httpPostMultipart(QNetworkAccessManager &http, const QUrl &url, const QList<MultipartPart> &parts,
                                 const HttpLimits &limits = {});

} // namespace sirmon
