/*
 * Parses a WFDB record header into a Header, reads every signal file in format 16 or 212 into one
 * sample vector per signal, and decodes MIT annotation files into Annotation records. parseHeader
 * must come first: readSignals takes its file names, formats, sample count, initial values and
 * checksums. Malformed input throws std::runtime_error through fail. Header values that disagree
 * with the data are only appended to the caller's note list.
 */
#include "wfdb.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace beatscore {

namespace {

[[noreturn]] void fail(const std::string &why) { throw std::runtime_error(why); }

// Only a string that std::stoll consumes whole is accepted, so "12x" fails like "x". stoll's
// invalid_argument and out_of_range both derive from logic_error, so both become the same message.
long long toInt(const std::string &s, const char *what)
{
    try {
        size_t used = 0;
        const long long v = std::stoll(s, &used);
        if (used != s.size())
            fail(std::string("bad ") + what + " \"" + s + "\"");
        return v;
    } catch (const std::logic_error &) {
        fail(std::string("bad ") + what + " \"" + s + "\"");
    }
}

// Same whole-string rule as toInt, and infinities and NaN, which stod can parse from text, are
// refused too.
double toReal(const std::string &s, const char *what)
{
    try {
        size_t used = 0;
        const double v = std::stod(s, &used);
        if (used != s.size() || !std::isfinite(v))
            fail(std::string("bad ") + what + " \"" + s + "\"");
        return v;
    } catch (const std::logic_error &) {
        fail(std::string("bad ") + what + " \"" + s + "\"");
    }
}

} // namespace

// The first line that is neither blank nor a comment is the record line. Each later line is one
// signal spec until the named count is reached, and lines after that are not read.
Header parseHeader(const std::string &text)
{
    Header h;
    std::istringstream in(text);
    std::string line;
    bool recordSeen = false;
    size_t wanted = 0;
    while (std::getline(in, line)) {
        // Strips a trailing CR so CRLF files parse like LF files.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Skips blank and comment lines, so w is never empty below.
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (!recordSeen) {
            recordSeen = true;
            if (w[0].find('/') != std::string::npos)
                fail("multi-segment records are not supported");
            h.name = w[0];
            if (w.size() < 2)
                fail("record line without a signal count");
            const long long n = toInt(w[1], "signal count");
            if (n <= 0 || n > 256)
                fail("signal count " + w[1] + " out of range");
            wanted = size_t(n);
            if (w.size() >= 3) {
                // Any "/..." or "(...)" suffix is cut before parsing, so "360(0)" gives 360.
                const std::string f = w[2].substr(0, w[2].find_first_of("/("));
                h.frequency = toReal(f, "sampling frequency");
                if (!(h.frequency >= 1 && h.frequency <= 10000))
                    fail("sampling frequency " + f + " Hz outside 1 to 10000 Hz");
            }
            if (w.size() >= 4) {
                h.samples = toInt(w[3], "sample count");
                if (h.samples < 0)
                    fail("negative sample count");
            }
            continue;
        }
        // Once the named number of signals is read, any further lines are ignored.
        if (h.signalSpecs.size() == wanted)
            break;
        if (w.size() < 2)
            fail("signal line without a format");
        SignalSpec s;
        s.file = w[0];
        // File names may not leave the record's folder: no slash and not "..".
        if (s.file.find('/') != std::string::npos || s.file == "..")
            fail("signal file \"" + s.file + "\" outside the record's folder");
        const std::string fmt = w[1];
        // Compares the exact text before toInt, so "016" is refused.
        if (fmt != "16" && fmt != "212")
            fail("signal format " + fmt + " is not supported (16 and 212 are)");
        s.format = int(toInt(fmt, "format"));
        int adcZero = 0;
        bool baselineGiven = false;
        if (w.size() >= 3) {
            std::string g = w[2];
            std::string units;
            // The gain field reads gain(baseline)/units, split in that order: "200(1024)/mV" gives
            // gain 200, baseline 1024 and units "mV".
            if (const size_t slash = g.find('/'); slash != std::string::npos) {
                units = g.substr(slash + 1);
                g = g.substr(0, slash);
            }
            if (const size_t open = g.find('('); open != std::string::npos) {
                const size_t close = g.find(')', open);
                if (close == std::string::npos)
                    fail("bad gain \"" + w[2] + "\"");
                s.baseline = int(toInt(g.substr(open + 1, close - open - 1), "baseline"));
                baselineGiven = true;
                g = g.substr(0, open);
            }
            s.gain = toReal(g, "gain");
            if (s.gain < 0 || s.gain > 1e9)
                fail("gain " + g + " out of range");
            // A zero gain falls back to 200.
            if (s.gain == 0)
                s.gain = 200;
            // Keeps gain in units per mV: "5/uV" becomes 5000.
            if (units == "uV")
                s.gain *= 1000;
        }
        // The field at index 3 is not read; index 4 is the ADC zero.
        if (w.size() >= 5)
            adcZero = int(toInt(w[4], "ADC zero"));
        // A baseline in parentheses wins; otherwise the ADC zero is used, or 0 when it is absent.
        if (!baselineGiven)
            s.baseline = adcZero;
        if (w.size() >= 6) {
            s.initial = int(toInt(w[5], "initial value"));
            s.hasInitial = true;
        }
        if (w.size() >= 7) {
            s.checksum = int(toInt(w[6], "checksum"));
            s.hasChecksum = true;
        }
        // Index 7 is not read; words from index 8 on form the description, joined by single
        // spaces.
        for (size_t i = 8; i < w.size(); ++i)
            s.description += (i > 8 ? " " : "") + w[i];
        h.signalSpecs.push_back(s);
    }
    if (!recordSeen)
        fail("no record line");
    if (h.signalSpecs.size() != wanted)
        fail("fewer signal lines than the record line names");
    return h;
}

// The first value takes b[0] plus the low nibble of b[1] as its high bits, and the second takes
// b[2] plus the high nibble of b[1]. Raw values above 2047 are negative, so 4095 becomes -1.
void unpack212(const std::uint8_t b[3], int &s0, int &s1)
{
    s0 = b[0] | (b[1] & 0x0F) << 8;
    s1 = b[2] | (b[1] & 0xF0) << 4;
    if (s0 > 2047)
        s0 -= 4096;
    if (s1 > 2047)
        s1 -= 4096;
}

// The size comes from seeking to the end. A negative tellg or more than 2^31 bytes fails, and an
// empty file yields an empty vector without a read.
std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        fail(path + ": cannot be read");
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    if (size < 0 || size > (std::streamoff(1) << 31))
        fail(path + ": too large");
    f.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
    if (size && !f.read(reinterpret_cast<char *>(bytes.data()), size))
        fail(path + ": cannot be read");
    return bytes;
}

std::vector<std::vector<int>> readSignals(const Header &h, const std::string &dir,
                                          std::vector<std::string> *checkNotes)
{
    std::vector<std::vector<int>> out(h.signalSpecs.size());
    // Signals of one file are interleaved sample by sample.
    size_t i = 0;
    // Only adjacent specs naming the same file form one group of n interleaved signals.
    while (i < h.signalSpecs.size()) {
        size_t j = i;
        while (j < h.signalSpecs.size() && h.signalSpecs[j].file == h.signalSpecs[i].file)
            ++j;
        const int format = h.signalSpecs[i].format;
        for (size_t k = i; k < j; ++k)
            if (h.signalSpecs[k].format != format)
                fail(h.signalSpecs[i].file + ": mixed formats in one file");
        const size_t n = j - i;
        const std::string path = dir + "/" + h.signalSpecs[i].file;
        const std::vector<std::uint8_t> bytes = readFile(path);
        long long frames = 0;
        // Format 212 packs two values in three bytes, and a trailing two bytes hold one more
        // value. For example, 8 bytes with n = 2 give 8/3*2 + 1 = 5 values, so 2 whole frames.
        if (format == 16)
            frames = (long long)(bytes.size() / (2 * n));
        else
            frames = (long long)((bytes.size() / 3 * 2 + (bytes.size() % 3 == 2 ? 1 : 0)) / n);
        // A header sample count caps the frames; a file with fewer frames fails, and extra data is
        // ignored.
        if (h.samples > 0) {
            if (frames < h.samples)
                fail(path + ": truncated (" + std::to_string(frames) + " of " + std::to_string(h.samples) +
                     " samples)");
            frames = h.samples;
        }
        for (size_t k = i; k < j; ++k)
            out[k].resize(size_t(frames));
        if (format == 16) {
            for (long long f = 0; f < frames; ++f)
                for (size_t k = 0; k < n; ++k) {
                    const size_t at = size_t(f * (long long)n + (long long)k) * 2;
                    // Little-endian bytes cast through int16_t so values above 32767 come out
                    // negative.
                    out[i + k][size_t(f)] = std::int16_t(bytes[at] | bytes[at + 1] << 8);
                }
        } else {
            // Two values in three bytes; an odd last value takes two bytes.
            const long long total = frames * (long long)n;
            // v counts values across the interleaved stream: value k belongs to signal k % n at
            // frame k / n.
            for (long long v = 0; v < total; v += 2) {
                const size_t at = size_t(v / 2) * 3;
                // When the final pair holds only one value, its third byte is not read and 0
                // stands in.
                const std::uint8_t pair[3] = {bytes[at], bytes[at + 1], v + 1 < total ? bytes[at + 2] : std::uint8_t(0)};
                int x[2];
                unpack212(pair, x[0], x[1]);
                for (long long k = v; k < v + 2 && k < total; ++k)
                    out[i + size_t(k % (long long)n)][size_t(k / (long long)n)] = x[k - v];
            }
        }
        for (size_t k = i; k < j; ++k) {
            const SignalSpec &s = h.signalSpecs[k];
            const std::vector<int> &x = out[k];
            // checkNotes is written through without a null test, so it must point to a vector
            // whenever the header gives initial values or checksums.
            if (s.hasInitial && !x.empty() && x[0] != s.initial)
                checkNotes->push_back(s.description + ": first sample " + std::to_string(x[0]) +
                                      ", header says " + std::to_string(s.initial));
            if (s.hasChecksum) {
                // The checksum is the 16-bit wrapping sum of all samples, compared with the header
                // value truncated to 16 bits.
                std::int16_t sum = 0;
                for (int v : x)
                    sum = std::int16_t(sum + v);
                if (sum != std::int16_t(s.checksum))
                    checkNotes->push_back(s.description + ": checksum " + std::to_string(sum) +
                                          ", header says " + std::to_string(s.checksum));
            }
        }
        i = j;
    }
    return out;
}

// Each little-endian word holds a 6-bit code above a 10-bit value. Codes 59 to 63 adjust the time
// or the last annotation; any other code adds its value to the running time and emits an
// annotation. A zero word ends the file.
std::vector<Annotation> parseAnnotations(const std::vector<std::uint8_t> &b)
{
    std::vector<Annotation> out;
    long long time = 0;
    int num = 0, sub = 0, chan = 0;
    size_t at = 0;
    auto word = [&](size_t p) { return unsigned(b[p] | b[p + 1] << 8); };
    while (at + 1 < b.size()) {
        const unsigned w = word(at);
        at += 2;
        if (w == 0)
            break;
        // For example, word 0x0465 gives code 1 and value 101.
        const int code = int(w >> 10), value = int(w & 0x3FF);
        switch (code) {
        case 59:   // SKIP: a 32-bit interval, high word first
            if (at + 3 >= b.size())
                return out;
            // The interval is signed 32-bit, so the running time can also move back.
            time += std::int32_t(word(at) << 16 | word(at + 2));
            at += 4;
            break;
        case 60:
            // num, sub and chan are sticky: they change the last annotation and carry into each
            // later one until changed again.
            num = value;
            if (!out.empty())
                out.back().num = num;
            break;
        case 61:
            sub = value;
            if (!out.empty())
                out.back().sub = sub;
            break;
        case 62:
            chan = value;
            if (!out.empty())
                out.back().chan = chan;
            break;
        case 63: {
            const size_t n = size_t(value);
            // An aux string longer than the remaining bytes drops its annotation and ends the
            // parse.
            if (at + n > b.size()) {
                if (!out.empty())
                    out.pop_back();   // its text runs past the file
                return out;
            }
            if (!out.empty())
                out.back().aux.assign(reinterpret_cast<const char *>(&b[at]), n);
            // Text of odd length is padded to a whole word.
            at += n + (n & 1);
            break;
        }
        default:
            time += value;
            out.push_back({time, code, num, sub, chan, {}});
            break;
        }
    }
    return out;
}

// Only codes 1 to 13 and the six listed codes count as beats; 0 and every other code do not.
bool isBeat(int code)
{
    return (code >= 1 && code <= 13) || code == 25 || code == 30 || code == 34 || code == 35 || code == 38 ||
           code == 41;
}

} // namespace beatscore
