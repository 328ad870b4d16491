// Patients and recordings as the archive carries them, and the value conversions
// (day numbers, weights) that every archive path must share.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace sirmon {

// A point in time as wall-clock milliseconds from 1899-12-30 00:00, the origin
// of the archive's day numbers. Whole milliseconds keep dates comparable for
// equality: the database and the archive meet only through this type.
using ArchiveStamp = qint64;

constexpr qint64 kMsPerDay = 86'400'000;

// The first and the last millisecond a database timestamp holds:
// 0001-01-01 00:00 and 9999-12-31 23:59:59.999.
constexpr ArchiveStamp kFirstDatabaseStamp = -693'593LL * kMsPerDay;
constexpr ArchiveStamp kLastDatabaseStamp = 2'958'466LL * kMsPerDay - 1;

// Day number (integer part the date, absolute fraction the time of day, also
// below zero) to a stamp, rounded to the nearest millisecond. 0.0 is a null
// date. A value that is not finite or lies outside the years 1 to 9999 has no
// stamp: `ok` is cleared.
std::optional<ArchiveStamp> stampFromDayNumber(double day, bool *ok = nullptr);
double dayNumberFromStamp(std::optional<ArchiveStamp> stamp);

// The database hands timestamps over as QDateTime; only their date and time of
// day count (no time zone shifts, no daylight-saving gaps).
std::optional<ArchiveStamp> stampFromDateTime(const QDateTime &dt);
QDateTime dateTimeFromStamp(std::optional<ArchiveStamp> stamp);

// Weight in kilograms as the archive's int32: whole kilograms when the fraction
// is below 0.005, else minus the weight in hundredths (rounded, so that 64.1
// stays 64.10). Negative or absurd weights are written 0.
qint32 encodeWeight(double kg);
double decodeWeight(qint32 v);

struct ArchivePatient
{
    qint32 code = 0;
    QString name;
    QString mother;
    QString taj;
    std::optional<ArchiveStamp> born;
    QString sex;
    qint32 height = 0;
    double weight = 0.0;
    QString doctor;
    QString diagnosis;
    QString comment;
    qint32 recorderPatientId = 0;  // KUTYUID
    qint32 recorderProfile = 0;    // KUTYUPROFILE
    QString displayName;    // BECENEV: the first six characters of BECENEV2
    QString header;         // 64 hex digits; all "0" marks the read-only patient
    QString displayName2;   // BECENEV2
    std::array<qint32, 5> user{};
    std::array<QString, 5> alpha;
    QString firstName;  // KERESZTNEV
    QString gdtId;

    bool isReadOnlyPatient() const;
};

struct ArchiveRecording
{
    qint32 code = 0;
    qint32 patientCode = 0;
    std::optional<ArchiveStamp> ekgDate;
    QString comment;
    bool reference = false;
    bool pc = false;
    QByteArray ekg;
    // Null only where the archive's version does not carry them.
    std::optional<qint32> partnerCode;      // KUTYUID
    std::optional<qint32> recorderPatientId; // KUTYUPATID
    std::optional<qint32> recorderDate;     // KUTYUEKGDATE
    qint32 kind = 0;                        // EKGTYPE
    // Last change as archived (versions 1.31 and 1.32); null otherwise.
    std::optional<ArchiveStamp> lastModified;

    // The time the keep-or-overwrite rule compares: the archived last change,
    // else the recording date.
    std::optional<ArchiveStamp> changeStamp() const { return lastModified ? lastModified : ekgDate; }
};

// Kind of a recording from the oldest archive version, which does not store it.
qint32 kindOfVersion100Recording(bool pc, bool reference, qint64 blobSize);

} // namespace sirmon
