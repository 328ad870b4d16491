// Reader of the practice software's request file (vstedv.GDT).
#pragma once
#include "core/gdtline.h"
#include "core/messageid.h"

#include <QDate>
#include <QTime>
#include <variant>

namespace sirmon {

struct GdtRequest
{
    int recordType = 0;         // 6301, 6302 or 6311
    QString version;
    QString patientId;          // at most 10 characters; empty when 3000 was absent
    QString name, firstName, taj, mother;
    QDate birthDate;            // invalid when absent or unreadable
    QDate examDate;
    QTime examTime;
    QString pdfFile;            // cleaned absolute path of a PDFOUTFILENAME= comment
    QString pdfFolder;          // the folder pdfFile lies in or beneath: the exchange or the report folder
    QString receiverId, senderId;
};

struct GdtRefusal
{
    MessageId message = MessageId::None;
    QString detail;             // appended after "/" when shown
};

using GdtReadResult = std::variant<GdtRequest, GdtRefusal>;

// The largest request read: a record's length field has five digits.
constexpr qint64 GdtRequestMaxSize = 99999;

// Reads a request. `exchangeDir` resolves a relative PDF path. A requested PDF
// must lie in or beneath the exchange folder or `reportDir` (the configured PDF
// folder, when set), named without any ".." step. Every check of the file's
// form runs here, before anything is written anywhere.
GdtReadResult readGdtRequest(const QByteArray &bytes, const QString &exchangeDir,
                             const QString &reportDir = QString());

// The request file in `dir`: "vstedv.GDT", matched ignoring case; the exact
// name wins when several match. Empty when there is none. A name that is not
// a regular file is still returned, so that reading it refuses it aloud.
QString findGdtRequestFile(const QString &dir);

// GDT dates (ddmmyyyy) and times (hhmmss); invalid when unreadable.
QDate parseGdtDate(const QString &text);
QTime parseGdtTime(const QString &text);

} // namespace sirmon
