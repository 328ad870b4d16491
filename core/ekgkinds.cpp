#include "core/ekgkinds.h"

#include <array>

namespace sirmon {

namespace {

struct KindRow {
    int size;            // 0: the caller's default
    const char *suffix;  // nullptr: the label is left alone
};

// Indexed by kind 0..31; 32..127 behave like kind 0.
constexpr std::array<KindRow, 32> kKinds = {{
    {0, nullptr},        // 0
    {0, nullptr},        // 1 older family
    {0, " REF"},         // 2
    {0, " PC"},          // 3
    {0, " PCR"},         // 4
    {0, " 5s"},          // 5 long real-time
    {8192, " A"},        // 6
    {12288, " M"},       // 7
    {8192, " R"},        // 8
    {65536, " R+"},      // 9
    {10240, " A+"},      // 10
    {16384, " M+"},      // 11
    {8192, " Ar"},       // 12
    {12288, " Mr"},      // 13
    {10240, " A+r"},     // 14
    {16384, " M+r"},     // 15
    {8192, " Rr"},       // 16
    {65536, " R+r"},     // 17
    {8192, " 4s"},       // 18
    {12288, " 4sM"},     // 19
    {16384, " M+"},      // 20
    {16384, " M+r"},     // 21
    {0, " ERG"},         // 22 stress record
    {0, " 16s"},         // 23
    {0, " 16s"},         // 24
    {0, " 5s"},          // 25
    {0, " 5S"},          // 26
    {0, " 16S"},         // 27
    {0, " 16S"},         // 28
    {0, " 5S"},          // 29
    {0, " 16S"},         // 30 raw real-time
    {0, " 16S"},         // 31
}};

const KindRow *kindRow(int kind)
{
    const int k = kind & 0x7F;
    return k < static_cast<int>(kKinds.size()) ? &kKinds[static_cast<size_t>(k)] : nullptr;
}

} // namespace

int ekgTypeFromFlags(std::uint8_t flags)
{
    static constexpr std::array<int, 16> byBits = {6, 10, 8, 9, 7, 11, 8, 9,
                                                   12, 14, 16, 17, 13, 15, 16, 17};
    const int i = ((flags & 0xC0) >> 4) + (flags & 3);
    int kind = byBits[static_cast<size_t>(i)];
    if (flags & 0x20)
        kind = (flags & 0x40) ? 19 : 18;
    if (kind == 11)
        kind = 20;
    else if (kind == 15)
        kind = 21;
    return kind;
}

int ekgTypeBlobSize(int kind, int defaultSize)
{
    const KindRow *row = kindRow(kind);
    return row && row->size ? row->size : defaultSize;
}

void ekgTypeLabel(int kind, QString &text)
{
    const KindRow *row = kindRow(kind);
    if (row && row->suffix)
        text = QString::fromLatin1(row->suffix);
}

namespace {

// The local time of a wall-clock reading, or the reading itself without a
// zone where the local clock has no such time.
QDateTime wallClockTime(const QDate &date, const QTime &time)
{
    const QDateTime local(date, time);
    return local.isValid() ? local : QDateTime(date, time, Qt::UTC);
}

} // namespace

std::optional<QDateTime> unpackRecorderDateTime(std::uint32_t v)
{
    const int year = static_cast<int>(v >> 26) + 2000;
    const int month = static_cast<int>((v >> 22) & 0x0F);
    const int day = static_cast<int>((v >> 17) & 0x1F);
    const int hour = static_cast<int>((v >> 12) & 0x1F);
    const int minute = static_cast<int>((v >> 6) & 0x3F);
    const int second = static_cast<int>(v & 0x3F);
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    // The hour the local clock skips for daylight saving has no local time:
    // the recorder's clock is kept as it reads, with no zone to shift it.
    return wallClockTime(QDate(year, month, day), QTime(hour, minute, second));
}

QDateTime storedRecordingTime(const QVariant &value)
{
    if (value.isNull() || !value.canConvert<QDateTime>())
        return {};
    // The driver builds a local time; in the skipped hour that is invalid,
    // but its date and time still hold what the column holds.
    const QDateTime read = value.toDateTime();
    if (read.isValid() && read.timeSpec() != Qt::LocalTime)
        return read;
    const QDate date = read.date();
    const QTime time = read.time();
    if (!date.isValid() || !time.isValid())
        return {};
    return wallClockTime(date, time);
}

std::optional<RecordingHead> readRecordingHead(const std::uint8_t *data, std::int64_t length)
{
    if (length < 6)
        return std::nullopt;
    RecordingHead h;
    h.kind = ekgTypeFromFlags(data[0]);
    h.size = ekgTypeBlobSize(h.kind, 0);
    if (h.size < 6 || length < h.size)
        return std::nullopt;
    const std::uint32_t packed = std::uint32_t(data[2]) | std::uint32_t(data[3]) << 8 |
                                 std::uint32_t(data[4]) << 16 | std::uint32_t(data[5]) << 24;
    const auto t = unpackRecorderDateTime(packed);
    if (!t)
        return std::nullopt;
    h.stamp = *t;
    return h;
}

} // namespace sirmon
