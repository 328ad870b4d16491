// Archive streams of every version written field by field from the format's
// tables, without the program's writer, so that a misreading the writer and the
// reader share cannot hide.
#pragma once
#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <cstring>
#include <zlib.h>

namespace archivefixture {

struct Bytes
{
    QByteArray b;
    Bytes &i32(qint32 v)
    {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
        return *this;
    }
    Bytes &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char x[8];
        qToLittleEndian(bits, x);
        b.append(x, 8);
        return *this;
    }
    // Text already in the single-byte code page.
    Bytes &str(const QByteArray &s) { return i32(qint32(s.size())).raw(s); }
    Bytes &blob(const QByteArray &s) { return i32(qint32(s.size())).raw(s); }
    Bytes &raw(const QByteArray &s)
    {
        b.append(s);
        return *this;
    }
};

// A blob that is neither zeros nor noise, like a recording's samples.
inline QByteArray patternBlob(int size, int seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + seed * 13 + (i >> 5)) & 0xFF);
    if (size > 0)
        out[0] = char(seed & 0x7F) < 7 ? char(1) : char(2);  // never a two-part head
    return out;
}

struct FixtureRecording
{
    qint32 code;
    double ekgDate;
    QByteArray comment;
    qint32 ref, pc;
    QByteArray blob;
    qint32 partner, recPatient, recDate, kind;
    double lastMod;
};

// "Kovács Péter", code 7, born 2000-01-02, 180 cm, 72.5 kg, CP1250 texts.
inline void writePatient(Bytes &s, int version, qint32 recordingCount)
{
    s.i32(7).str("Kov\xE1" "cs").str("Nagy \xC9va").str("123456789").f64(36527.0).str("F").i32(180)
        .i32(-7250).str("Dr. B\xF3").str("diag").str("megj").i32(3).i32(1).str("KOVI")
        .str(QByteArray(64, 'A'));
    if (version >= 110) {
        s.str("K2");
        for (int i = 1; i <= 5; ++i)
            s.i32(100 + i);
        for (int i = 1; i <= 5; ++i)
            s.str("a" + QByteArray::number(i));
    }
    if (version >= 120)
        s.str("P\xE9ter").str("G7");
    if (version >= 130)
        for (int i = 1; i <= 8; ++i)
            s.str("s" + QByteArray::number(i));
    s.i32(recordingCount);
}

inline void writeRecording(Bytes &s, int version, const FixtureRecording &r)
{
    s.i32(r.code).i32(7).f64(r.ekgDate).str(r.comment).i32(r.ref).i32(r.pc).blob(r.blob);
    if (version == 100)
        return;
    s.i32(r.partner).i32(r.recPatient).i32(r.recDate).i32(r.kind);
    if (version >= 130) {
        for (int i = 0; i < 7; ++i)
            s.str("scr");
        s.i32(-6410).i32(5).str("x").i32(1).i32(2).i32(3).i32(-7000).str("y").i32(9);
    }
    if (version >= 131)
        s.f64(r.lastMod);
    if (version >= 132) {
        for (int i = 0; i < 6; ++i)
            s.i32(i);
        s.str("t1").str("t2");
    }
}

// Recordings of the fixture: for 1.00 one per derived kind, else two partners.
inline QList<FixtureRecording> fixtureRecordings(int version)
{
    if (version == 100) {
        return {
            {11, 45413.25, "pc+ref", 1, 1, patternBlob(20000, 1), 0, 0, 0, 0, 0.0},  // kind 4
            {12, 45413.50, "pc", 0, 1, patternBlob(20000, 2), 0, 0, 0, 0, 0.0},      // kind 3
            {13, 45413.75, "long", 0, 1, patternBlob(20001, 3), 0, 0, 0, 0, 0.0},    // kind 5
            {14, 45414.25, "ref", 1, 0, patternBlob(10, 4), 0, 0, 0, 0, 0.0},        // kind 2
            {15, 45414.50, "", 0, 0, patternBlob(10, 5), 0, 0, 0, 0, 0.0},           // kind 1
        };
    }
    return {
        {21, 45413.5, "els\xF5", 1, 1, patternBlob(300, 6), 22, 4, 0x60A1B2C3, 12, 45414.0},
        {22, 45413.75, "", 0, 1, patternBlob(50, 7), 21, 4, 0x60A1B2C4, 13, 45414.0},
    };
}

inline QByteArray versionText(int version)
{
    return "V" + QByteArray::number(version / 100) + "." + QByteArray::number(version % 100).rightJustified(2, '0');
}

// One patient with the fixture's recordings, in the given version.
inline QByteArray buildStream(int version)
{
    Bytes s;
    s.str(versionText(version)).i32(1);
    const auto recs = fixtureRecordings(version);
    writePatient(s, version, qint32(recs.size()));
    for (const auto &r : recs)
        writeRecording(s, version, r);
    return s.b;
}

// A zlib stream of `plain` followed by `zeros` zero bytes, built without
// deflating the zeros: after a full flush the compressed form of one MiB of
// zeros is the same every time, so it is repeated, and the Adler-32 of the
// whole is combined. Gigabytes cost a few megabytes and milliseconds.
inline QByteArray zerosBomb(const QByteArray &plain, qint64 zeros)
{
    constexpr qint64 kChunk = 1 << 20;
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    auto pump = [&](const QByteArray &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        QByteArray buf(int(kChunk), '\0');
        QByteArray got;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf.data());
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            got.append(buf.constData(), buf.size() - int(z.avail_out));
        } while (z.avail_out == 0);
        return got;
    };
    out += pump(plain, Z_FULL_FLUSH);
    const QByteArray chunk = pump(QByteArray(int(kChunk), '\0'), Z_FULL_FLUSH);
    const QByteArray tail = pump(QByteArray(int(zeros % kChunk), '\0'), Z_FINISH);
    deflateEnd(&z);
    for (qint64 i = 0; i < zeros / kChunk; ++i)
        out += chunk;
    // The finish carries the Adler-32 of what this deflater saw; replace it.
    out += tail.left(tail.size() - 4);
    uLong adler = adler32(1, reinterpret_cast<const Bytef *>(plain.constData()), uInt(plain.size()));
    const QByteArray zeroChunk(int(kChunk), '\0');
    const uLong chunkAdler = adler32(1, reinterpret_cast<const Bytef *>(zeroChunk.constData()), uInt(kChunk));
    for (qint64 i = 0; i < zeros / kChunk; ++i)
        adler = adler32_combine(adler, chunkAdler, kChunk);
    adler = adler32(adler, reinterpret_cast<const Bytef *>(zeroChunk.constData()), uInt(zeros % kChunk));
    char b[4];
    qToBigEndian(quint32(adler), b);
    out.append(b, 4);
    return out;
}

} // namespace archivefixture
