#include "archive/archiverecords.h"

#include <cmath>

namespace sirmon {
namespace {

const QDate kDayZero(1899, 12, 30);
// 0001-01-01 and 9999-12-31 as day numbers: the dates a database holds.
constexpr double kFirstDay = double(kFirstDatabaseStamp / kMsPerDay);
constexpr double kLastDay = double(kLastDatabaseStamp / kMsPerDay);

} // namespace

std::optional<ArchiveStamp> stampFromDayNumber(double day, bool *ok)
{
    if (ok)
        *ok = true;
    if (day == 0.0)
        return std::nullopt;
    const auto refused = [ok] {
        if (ok)
            *ok = false;
        return std::nullopt;
    };
    if (!std::isfinite(day) || day < kFirstDay - 1.0 || day > kLastDay + 1.0)
        return refused();
    const double whole = std::trunc(day);
    // Rounding, never truncating: 12:34:56.789 is 45,296,788.9997 ms as a fraction.
    const qint64 ms = qint64(std::nearbyint(std::fabs(day - whole) * double(kMsPerDay)));
    const qint64 stamp = qint64(whole) * kMsPerDay + ms;
    // The database refuses a date beyond its range only when a row is
    // written, after codes were drawn: such a date is refused here.
    if (stamp < kFirstDatabaseStamp || stamp > kLastDatabaseStamp)
        return refused();
    return stamp;
}

double dayNumberFromStamp(std::optional<ArchiveStamp> stamp)
{
    if (!stamp)
        return 0.0;
    qint64 days = *stamp / kMsPerDay;
    qint64 ms = *stamp % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    const double frac = double(ms) / double(kMsPerDay);
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

std::optional<ArchiveStamp> stampFromDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return std::nullopt;
    return kDayZero.daysTo(dt.date()) * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

QDateTime dateTimeFromStamp(std::optional<ArchiveStamp> stamp)
{
    if (!stamp)
        return {};
    qint64 days = *stamp / kMsPerDay;
    qint64 ms = *stamp % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    return QDateTime(kDayZero.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

qint32 encodeWeight(double kg)
{
    // Hundredths must fit an int32 with their sign.
    if (!std::isfinite(kg) || kg < 0.0 || kg >= 20'000'000.0)
        return 0;
    const double whole = std::trunc(kg);
    if (kg - whole < 0.005)
        return qint32(whole);
    return -qint32(std::nearbyint(kg * 100.0));
}

double decodeWeight(qint32 v)
{
    if (v >= 0)
        return double(v);
    return double(-qint64(v)) / 100.0;
}

bool ArchivePatient::isReadOnlyPatient() const
{
    return header == QString(64, QLatin1Char('0'));
}

qint32 kindOfVersion100Recording(bool pc, bool reference, qint64 blobSize)
{
    if (pc) {
        if (blobSize > 20'000)
            return 5;
        return reference ? 4 : 3;
    }
    return reference ? 2 : 1;
}

} // namespace sirmon
