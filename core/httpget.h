// The program's one synchronous HTTP layer: a GET that waits with time and size limits.
#pragma once
#include <QNetworkRequest>
#include <QUrl>
#include <functional>

class QIODevice;
class QNetworkAccessManager;

namespace sirmon {

struct HttpLimits
{
    int idleMs = 15000;    // no byte for this long ends the request
    int totalMs = 0;       // the whole request at most this long; 0 no limit
    qint64 maxBytes = 0;   // a longer body ends the request; 0 no limit
};

// Small text files of a server folder: a minute in all and 64 KiB at most.
constexpr int SmallFileTotalMs = 60000;
constexpr qint64 SmallFileMaxBytes = 64 * 1024;
// A downloaded program file larger than this is refused.
constexpr qint64 MaxProgramFileBytes = qint64(256) * 1024 * 1024;

// A request with the headers the program's web peers expect (no cookies).
QNetworkRequest MakeHttpRequest(const QUrl &url);

// GETs `url` into `stream` with `http`, waiting meanwhile with the windows
// painting but the user's clicks and keys held. True only for status 200 with
// the whole announced body; anything else (network error, other status, time
// or size limit, body cut short) returns false and, when `stream` is a
// QBuffer, empties it. An https address is verified against the system's
// certificates; no certificate error is ignored. `progress` hears the bytes
// received so far after each piece written.
bool HttpGetToStream(QNetworkAccessManager &http, const QUrl &url, QIODevice &stream, const HttpLimits &limits = {},
                     const std::function<void(qint64)> &progress = {});

} // namespace sirmon
