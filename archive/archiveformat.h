// The uncompressed patient archive stream: field primitives, and the versioned
// sequence of patient and recording records built from them.
#pragma once
#include "archive/archiverecords.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <limits>

namespace sirmon {

constexpr qint32 kDumpMaxString = 65'536;

// The most bytes a recording of `kind` can hold in the ECG table: an analysed
// recording (kinds 1 to 4 and 6 to 21) one block of at most 65,536 bytes, a
// long real-time recording the processed ring (4,320,000), a raw recording
// 90,001 frames (3,240,036), a stress record a long test's snapshots (32 MiB);
// kind 0 (no kind stored), which the viewer opens, one block.
qint64 maxRecordingBytes(qint32 kind);
// Kinds 0 to 31; an archived recording of any other kind is refused.
bool knownRecordingKind(qint32 kind);
// What a blob may hold before its kind is known.
qint64 maxAnyRecordingBytes();
constexpr char kDumpWriteVersion[] = "V1.20";

// Where and why a stream could not be read.
struct DumpError
{
    qint64 offset = -1;
    QString what;
    QString context;  // the record being read, e.g. "patient 2, recording 1"
    bool isSet() const { return offset >= 0; }
    // "blob length -1 at offset 1234, patient 2, recording 1"
    QString text() const;
};

// Primitive writers; false when the device refused the bytes.
bool writeDumpInt(QIODevice &dev, qint32 value);
bool writeDumpDouble(QIODevice &dev, double value);
// Texts go out in the program's single-byte code page, at most 65,536 bytes.
bool writeDumpString(QIODevice &dev, const QString &s);
// A blob the reader would take for the first part of a two-part blob is
// written as two parts, its first 8 bytes and the rest, so that it reads back
// byte for byte.
bool writeDumpBlob(QIODevice &dev, const QByteArray &blob);

// Whether a blob's first bytes mark it as the head of a two-part blob.
bool isTwoPartBlobHead(const QByteArray &blob);

// The one checked reader over a stream. On a stream of known size every read
// checks what is left before it allocates; on a sequential one (an archive
// inflated as it is read) the callers' length limits bound what is allocated.
// The first failure is kept with its offset and every later read returns a
// neutral value.
class DumpReader
{
public:
    explicit DumpReader(QIODevice &dev);

    bool failed() const { return m_error.isSet(); }
    const DumpError &error() const { return m_error; }
    qint64 offset() const { return m_offset; }
    // Unlimited on a sequential stream.
    qint64 bytesLeft() const { return m_size < 0 ? std::numeric_limits<qint64>::max() : m_size - m_offset; }
    void fail(const QString &what, qint64 at = -1);
    // Appended to an error's text: which record was being read.
    void setContext(const QString &context) { m_context = context; }

    bool readBytes(char *dest, qint64 n, const char *field);
    bool readBytes(QByteArray &dest, qint64 n, const char *field);
    bool skip(qint64 n, const char *field);

private:
    QIODevice &m_dev;
    qint64 m_size;
    qint64 m_offset;
    QString m_context;
    DumpError m_error;
};

qint32 readDumpInt(DumpReader &r, const char *field = "int32");
double readDumpDouble(DumpReader &r, const char *field = "double");
// Lengths outside 0..65,536 are refused; the text ends at its first zero byte.
QString readDumpString(DumpReader &r, const char *field = "string");
// Reads one blob, applying the two-part rule; a length above what any
// recording can hold is refused before anything is allocated.
QByteArray readDumpBlob(DumpReader &r);

// Version number of a version text ("V1.20" -> 120), 0 when it is none of the
// known versions. The decimal point is a point in every locale.
int dumpVersionNumber(const QString &text);

// Writes the current version of the stream.
class DumpStreamWriter
{
public:
    explicit DumpStreamWriter(QIODevice &dev) : m_dev(dev) {}

    bool writeHeader(qint32 patientCount);
    bool writePatient(const ArchivePatient &p, qint32 recordingCount);
    bool writeRecording(const ArchiveRecording &r);

private:
    QIODevice &m_dev;
};

// Reads every known version, exactly the fields each carries.
class DumpStreamReader
{
public:
    explicit DumpStreamReader(QIODevice &dev) : m_reader(dev) {}

    // The version text; false when the stream is no archive.
    bool readVersion();
    int version() const { return m_version; }
    bool readPatientCount(qint32 &count);
    bool readPatient(ArchivePatient &p, qint32 &recordingCount);
    bool readRecording(ArchiveRecording &r);

    const DumpError &error() const { return m_reader.error(); }
    qint64 offset() const { return m_reader.offset(); }

private:
    void updateContext();

    DumpReader m_reader;
    int m_version = 0;
    int m_patient = 0;
    int m_recording = 0;
};

} // namespace sirmon
