/*
 * Synthesises tones as double samples in the range −1 to 1 and wraps them in a 44-byte-header mono
 * 16-bit PCM WAV at ToneSampleRate. Built-in sound 4 mixes two decaying tones into one buffer.
 */
#include "recorder/tonewav.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace sirmon {

namespace {

void put16(QByteArray &b, quint16 v)
{
    char x[2];
    qToLittleEndian(v, x);
    b.append(x, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}

QByteArray wavOf(const std::vector<double> &samples)
{
    QByteArray b;
    // Two bytes per sample; the RIFF size field is 36 plus the data, the header minus its first
    // eight bytes.
    const quint32 dataBytes = quint32(samples.size() * 2);
    b.append("RIFF");
    put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);                       // PCM
    put16(b, 1);                       // mono
    put32(b, ToneSampleRate);
    put32(b, ToneSampleRate * 2);      // bytes per second
    put16(b, 2);                       // block align
    put16(b, 16);                      // bits per sample
    b.append("data");
    put32(b, dataBytes);
    for (double s : samples)
        put16(b, quint16(qint16(std::lround(std::clamp(s, -1.0, 1.0) * 32767 * 0.6))));
    return b;
}

std::vector<double> tone(double hz, int ms, bool decay)
{
    // 40 ms gives 882 samples; the value never drops below one sample.
    const int n = std::max(1, ToneSampleRate * ms / 1000);
    // The ramp is 44 samples (2 ms), halved for very short tones so the fade-in and fade-out never
    // overlap.
    const int fade = std::min(n / 2, ToneSampleRate * 2 / 1000);
    std::vector<double> s(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double a = 1.0;
        if (i < fade)
            a = double(i) / fade;
        else if (i >= n - fade)
            a = double(n - 1 - i) / fade;
        if (decay)
            a *= std::exp(-4.0 * i / n);
        s[size_t(i)] = a * std::sin(2 * std::numbers::pi * hz * i / ToneSampleRate);
    }
    return s;
}

} // namespace

QByteArray makeToneWav(int hz, int ms, bool decay)
{
    return wavOf(tone(hz, ms, decay));
}

QByteArray builtInSoundWav(int id)
{
    if (id == 1)
        return wavOf(tone(1000, 40, false));
    if (id == 4) {
        // Two struck notes a fifth apart, the second over the first's tail.
        std::vector<double> a = tone(660, 900, true);
        const std::vector<double> b = tone(990, 700, true);
        // The second note starts 3307 samples (150 ms) in; mixing stops where the first note ends.
        // The sum works out to a + b/2, and any peak above 1 is clamped in wavOf.
        const size_t at = size_t(ToneSampleRate) * 150 / 1000;
        for (size_t i = 0; i < b.size() && at + i < a.size(); ++i)
            a[at + i] = (a[at + i] + b[i]) / 2 + a[at + i] / 2;
        return wavOf(a);
    }
    return {};
}

} // namespace sirmon
