// Recording kinds of the recorders: kind from a header flag byte, stored block
// size, list label suffix, and the recorder's packed date-time.
#pragma once
#include <QDateTime>
#include <QVariant>
#include <QString>
#include <cstdint>
#include <optional>

namespace sirmon {

// Kind (6..21) of a recording of the current family from its header flag byte.
// Never yields 11 or 15: those come from older firmware's directory entries.
int ekgTypeFromFlags(std::uint8_t flags);

// Stored block size of a kind; defaultSize for kinds whose size the caller knows
// (0, the older family, long and raw recordings, stress records, 32..127).
// Only the kind's low 7 bits count.
int ekgTypeBlobSize(int kind, int defaultSize);

// Sets text to the kind's list suffix (" A", " REF" ...); kinds 0, 1 and
// 32..127 leave it as it was. Only the kind's low 7 bits count.
void ekgTypeLabel(int kind, QString &text);

// The recorder's packed local date-time (year-2000:6, month:4, day:5, hour:5,
// minute:6, second:6, most significant first). A field out of range (garbage
// from the device) gives no date; the caller decides what to show.
std::optional<QDateTime> unpackRecorderDateTime(std::uint32_t packed);

// A recording's time as the database holds it (column EKGDATE): the wall
// clock it was stored as. A reading in the hour the local clock skips for
// daylight saving comes back as that reading, not as an invalid local time;
// NULL or anything not a time stamp gives an invalid QDateTime.
QDateTime storedRecordingTime(const QVariant &value);

// What a recording block of the current family announces in its first bytes:
// the kind from byte 0, its stored size, and the time stamp packed in bytes
// 2..5 (little-endian). Nothing when fewer than `size` bytes are there or the
// stamp does not unpack; extra bytes are the caller's business.
struct RecordingHead
{
    int kind = 0;
    int size = 0;
    QDateTime stamp;
};
std::optional<RecordingHead> readRecordingHead(const std::uint8_t *data, std::int64_t length);

} // namespace sirmon
