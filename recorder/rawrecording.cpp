#include "recorder/rawrecording.h"

#include <QtEndian>
#include <cstring>

namespace sirmon {

namespace {

void putFrame(QByteArray &out, const RawFrame &f)
{
    char buf[sizeof(RawFrame)];
    for (int i = 0; i < 9; ++i)
        qToLittleEndian<int32_t>(f.w[i], buf + 4 * i);
    out.append(buf, sizeof buf);
}

RawFrame fromProcessed(const ProcessedFrame &p, bool useCnr)
{
    RawFrame r{};
    r.w[1] = p.c[0];
    r.w[2] = p.c[1];
    const int32_t t = useCnr ? (p.c[0] + p.c[1]) / 3 : 0;
    for (int v = 0; v < 6; ++v)
        r.w[3 + v] = p.c[6 + v] + t;
    return r;
}

} // namespace

int32_t rawFilterFlags(bool notch, bool lowPass, bool highPass)
{
    return (notch ? RawNotch : 0) | (lowPass ? RawLowPass : 0) | (highPass ? RawHighPass : 0);
}

QByteArray buildRawRecordingBlob(const SignalPath &path, int32_t flags)
{
    const int n = path.rawCount();
    QByteArray out;
    out.reserve((n + 1) * int(sizeof(RawFrame)));
    for (int k = 0; k < n; ++k) {
        RawFrame f = path.raw(k);
        if (k == 0)
            f.w[0] = flags;
        putFrame(out, f);
    }
    // The slot after the last frame is never written by a live run: it may
    // hold another run's or another patient's frame. Only a loaded
    // recording's own filler is kept; otherwise the last frame stands in.
    putFrame(out, path.fillerHeld() || n == 0 ? path.raw(n) : path.raw(n - 1));
    return out;
}

int sectionStart(int scrollPos, int processedCount)
{
    int d = 5 * scrollPos - 5;
    if (d + SectionFrames > processedCount)
        d = processedCount - SectionFrames;
    if (d < 1)
        d = 0;
    return d;
}

QByteArray buildSectionBlob(const SignalPath &path, int start, bool filtered, bool useCnr)
{
    QByteArray out;
    out.reserve((SectionFrames + 1) * int(sizeof(RawFrame)));
    const int held = filtered ? path.processedCount() : path.rawCount();
    RawFrame last{};
    for (int k = 0; k <= SectionFrames; ++k) {
        const int i = start + k;
        RawFrame f{};
        if (i < held)
            f = filtered ? fromProcessed(path.processed(i), useCnr) : path.raw(i);
        else if (!filtered && i == held && path.fillerHeld())
            f = path.raw(i);
        else
            f = last;   // nothing of this recording there: the last frame again
        putFrame(out, f);
        last = f;
    }
    out[0] = 0;   // low byte of the first word: a section is marked unfiltered
    return out;
}

bool parseRawRecording(const QByteArray &blob, RawRecording *out, QString *error)
{
    const qsizetype frames = blob.size() / qsizetype(sizeof(RawFrame));
    if (frames < 2) {
        *error = QStringLiteral("raw recording of %1 bytes holds no frame").arg(blob.size());
        return false;
    }
    const int n = int(std::min<qsizetype>(frames - 1, SignalPath::maxFrames));
    out->frames.resize(size_t(n));
    const char *p = blob.constData();
    auto read = [&](RawFrame &f, qsizetype index) {
        for (int i = 0; i < 9; ++i)
            f.w[i] = qFromLittleEndian<int32_t>(p + index * 36 + 4 * i);
    };
    for (int k = 0; k < n; ++k)
        read(out->frames[size_t(k)], k);
    read(out->filler, n);
    out->flags = out->frames[0].w[0];
    return true;
}

} // namespace sirmon
