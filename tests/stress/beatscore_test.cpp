/*
 * Tests the WFDB readers (format 212 unpacking, header parsing, annotation parsing, reading
 * signals with their notes), the scoring helpers (conversion to recorder units, the seeding block,
 * matching windows, percent) and the beatscore tool itself, run as a child process. For the tool,
 * writeRecord writes a complete two-signal record: a format 212 signal file, a header with initial
 * values and checksums, and an annotation file. runTool then runs the tool on it, and fields and
 * the lines lambda split the tab-separated table it prints. Tests on the real recording run only
 * where REQUIRE_REAL_RECORDING allows, and look for it next to RECSIM_ECG_FILE.
 */
#include "score.h"
#include "wfdb.h"
#include "tests/support/realrecording.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

using namespace beatscore;

namespace {

// Each int is narrowed to its low 8 bits, so byte lists can be written as plain int literals.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> b;
    for (int x : v)
        b.push_back(std::uint8_t(x));
    return b;
}

TEST(WfdbReaders, Format212Pairs)
{
    struct Case
    {
        std::uint8_t b[3];
        int s0, s1;
    };
    // Each case pairs three packed bytes with the two 12-bit values expected back; the second case
    // expects two negative values, which checks that the sign is taken from 12 bits.
    for (const Case &c : {Case{{0xE3, 0x33, 0xF3}, 995, 1011}, Case{{0x00, 0xF8, 0x00}, -2048, -256}}) {
        int s0 = 0, s1 = 0;
        unpack212(c.b, s0, s1);
        EXPECT_EQ(s0, c.s0);
        EXPECT_EQ(s1, c.s1);
    }
}

// Format 212 as the reader reads a signal file: both values of every pair,
// the sign of 12 bits, an odd last value in two bytes; written here from the
// format's rule, interleaved by sample.
std::vector<std::uint8_t> format212(const std::vector<int> &values)
{
    std::vector<std::uint8_t> b;
    for (size_t i = 0; i < values.size(); i += 2) {
        // Masking to 12 bits keeps the two's-complement form, so -1 becomes 0xFFF; with an odd
        // count the missing partner is 0. Example {5, -1}: a = 5, c = 0xFFF, bytes 0x05, 0xF0,
        // 0xFF.
        const int a = values[i] & 0xFFF, c = i + 1 < values.size() ? values[i + 1] & 0xFFF : 0;
        b.push_back(std::uint8_t(a & 0xFF));
        // The middle byte carries the high nibble of a in its low half and the high nibble of c in
        // its high half.
        b.push_back(std::uint8_t((a >> 8) | (c >> 8) << 4));
        // An odd last value ends the file after two bytes, as the reader expects.
        if (i + 1 < values.size())
            b.push_back(std::uint8_t(c & 0xFF));
    }
    return b;
}

void writeBytes(const std::string &path, const std::vector<std::uint8_t> &b)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

TEST(WfdbReaders, Format212FileReadsBackEveryValue)
{
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    struct Case
    {
        int count;   // signals
        std::vector<int> values;   // sample by sample, signals interleaved
    };
    // Two, three and one signals; the last two cases have an odd number of values, so their files
    // end in a two-byte pair.
    for (const Case &c : {Case{2, {995, 1011, -2048, 2047, -1, 0, 5, -256, 1365, -1366}},
                          Case{3, {1, -2, 3, -4, 2047, -2048, 100, -100, 7}},
                          Case{1, {-5, 300, -301, 2000, -7}}}) {
        writeBytes(dir + "/r.dat", format212(c.values));
        // Samples per signal are values divided by signals, e.g. 10 / 2 = 5 at 360 Hz.
        std::string hea = "r " + std::to_string(c.count) + " 360 " + std::to_string(c.values.size() / size_t(c.count)) + "\n";
        for (int k = 0; k < c.count; ++k)
            hea += "r.dat 212 200 12 0\n";
        std::vector<std::string> notes;
        const auto sig = readSignals(parseHeader(hea), dir, &notes);
        ASSERT_EQ(sig.size(), size_t(c.count));
        // Value v belongs to signal v % count at sample v / count; with 3 signals, value 7 is
        // signal 1, sample 2.
        for (size_t v = 0; v < c.values.size(); ++v)
            EXPECT_EQ(sig[v % size_t(c.count)].at(v / size_t(c.count)), c.values[v])
                << c.count << " signals, value " << v;
    }
}

// A header whose sampling frequency lies outside 1..10,000 Hz, or whose
// length is more than its signal file holds, is refused with a message.
TEST(WfdbReaders, ImpossibleHeaderIsRefused)
{
    // Values just outside the range and in float notation; the message must quote the frequency as
    // it was written.
    for (const char *f : {"0.5", "10001", "100000", "1e9"}) {
        try {
            parseHeader(std::string("r 1 ") + f + "\nr.dat 16\n");
            ADD_FAILURE() << f << " Hz taken";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("sampling frequency " + std::string(f)), std::string::npos) << e.what();
        }
    }
    // Both ends of the range are accepted.
    EXPECT_EQ(parseHeader("r 1 1\nr.dat 16\n").frequency, 1);
    EXPECT_EQ(parseHeader("r 1 10000\nr.dat 16\n").frequency, 10000);

    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    // 8 values make 12 bytes in format 212, 3 bytes per sample of 2 signals; b.dat holds 12 bytes
    // of format 16, 4 bytes per sample of 2 signals.
    writeBytes(dir + "/a.dat", format212({1, 2, 3, 4, 5, 6, 7, 8}));   // 4 samples of 2 signals
    writeBytes(dir + "/b.dat", std::vector<std::uint8_t>(12, 0));      // 3 samples of 2 signals
    struct Case
    {
        std::string header;
        bool fits;
    };
    // Each file is given a length that fits exactly and one that is a sample too long; the huge
    // length must be refused as well.
    for (const Case &c : {Case{"a 2 360 4\na.dat 212\na.dat 212\n", true}, Case{"a 2 360 5\na.dat 212\na.dat 212\n", false},
                          Case{"b 2 360 3\nb.dat 16\nb.dat 16\n", true}, Case{"b 2 360 4\nb.dat 16\nb.dat 16\n", false},
                          Case{"b 2 360 9000000000000\nb.dat 16\nb.dat 16\n", false}}) {
        std::vector<std::string> notes;
        const Header h = parseHeader(c.header);
        if (c.fits) {
            EXPECT_EQ(readSignals(h, dir, &notes)[1].size(), size_t(h.samples)) << c.header;
            continue;
        }
        try {
            readSignals(h, dir, &notes);
            ADD_FAILURE() << c.header << " read";
        } catch (const std::runtime_error &e) {
            const std::string why = e.what();
            // The message must begin with the full path of the signal file and quote the length
            // from the header.
            EXPECT_EQ(why.find(dir + "/" + h.signalSpecs[0].file), 0u) << why;
            EXPECT_NE(why.find(std::to_string(h.samples)), std::string::npos) << why;
        }
    }
}

TEST(WfdbReaders, HeaderFields)
{
    // The expectations below show that a gain of 0 reads as 200, the ADC zero field is the
    // baseline unless a parenthesised baseline overrides it, /uV scales the gain by 1000, and a
    // description keeps its spaces.
    const Header h = parseHeader("100 4 360/10 650000\n"
                                 "100.dat 212 200 11 1024 995 -22131 0 MLII\n"
                                 "100.dat 212 200(0)/mV 11 1024 1011 20052 0 V5\n"
                                 "x.dat 16 0 16 7 1 2 0 lead three\n"
                                 "x.dat 16 5(3)/uV\n");
    EXPECT_EQ(h.frequency, 360);
    EXPECT_EQ(h.samples, 650000);
    ASSERT_EQ(h.signalSpecs.size(), 4u);
    EXPECT_EQ(h.signalSpecs[0].gain, 200);
    EXPECT_EQ(h.signalSpecs[0].baseline, 1024);
    EXPECT_EQ(h.signalSpecs[0].initial, 995);
    EXPECT_EQ(h.signalSpecs[0].checksum, -22131);
    EXPECT_EQ(h.signalSpecs[0].description, "MLII");
    EXPECT_EQ(h.signalSpecs[1].baseline, 0);
    EXPECT_EQ(h.signalSpecs[2].gain, 200);
    EXPECT_EQ(h.signalSpecs[2].baseline, 7);
    EXPECT_EQ(h.signalSpecs[2].description, "lead three");
    EXPECT_EQ(h.signalSpecs[3].gain, 5000);
    EXPECT_EQ(h.signalSpecs[3].baseline, 3);
    // Each must throw: an unknown format, a slash in the record name, zero signals, fewer signal
    // lines than signals, zero frequency, a gain of 1e12, and a file path leading up a directory.
    for (const char *bad : {"r 1 360\nr.dat 80 200\n", "r/2 1 360\n", "r 0 360\n", "r 2 360\nr.dat 16\n",
                            "r 1 0\nr.dat 16\n", "r 1 360\nr.dat 16 1e12\n", "r 1 360\n../r.dat 16\n"})
        EXPECT_THROW(parseHeader(bad), std::runtime_error) << bad;
    // Beyond throwing, the message for an unknown format names that format.
    try {
        parseHeader("r 1 360\nr.dat 80 200\n");
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("format 80"), std::string::npos);
    }
}

TEST(WfdbReaders, Annotations)
{
    // Three annotations are expected from these bytes; the first carries aux text and the later
    // two carry a num field.
    const auto a = parseAnnotations(bytesOf({0x12, 0x70, 0x02, 0xFC, 0x28, 0x4E, 0x60, 0x05, 0x00, 0xEC, 0x00, 0x00,
                                             0x6A, 0x04, 0x00, 0x14, 0x03, 0xF0, 0x00, 0x00}));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].code, 28);
    EXPECT_EQ(a[0].time, 18);
    EXPECT_EQ(a[0].aux, "(N");
    EXPECT_EQ(a[1].code, 1);
    EXPECT_EQ(a[1].time, 370);
    EXPECT_EQ(a[1].num, 0);
    EXPECT_EQ(a[2].code, 5);
    EXPECT_EQ(a[2].time, 1500);
    EXPECT_EQ(a[2].num, 3);
    // A SKIP or an AUX text past the end: what came before stays, nothing is read beyond.
    EXPECT_EQ(parseAnnotations(bytesOf({0x12, 0x04, 0x00, 0xEC, 0x00})).size(), 1u);
    EXPECT_EQ(parseAnnotations(bytesOf({0x12, 0x04, 0x12, 0x04, 0x10, 0xFC, 0x28})).size(), 1u);
}

std::string dataDir()
{
    // The directory part of RECSIM_ECG_FILE, where the real record's files are looked for.
    const std::string f = RECSIM_ECG_FILE;
    return f.substr(0, f.rfind('/'));
}

TEST(WfdbReaders, RealRecordPassesItsSelfCheck)
{
    REQUIRE_REAL_RECORDING(!std::string(RECSIM_ECG_FILE).empty(), "../shared/data/ecg");
    const auto text = readFile(dataDir() + "/s0010_re.hea");
    const Header h = parseHeader(std::string(text.begin(), text.end()));
    ASSERT_EQ(h.signalSpecs.size(), 15u);
    std::vector<std::string> notes;
    const auto sig = readSignals(h, dataDir(), &notes);
    // An untouched header must leave nothing in notes.
    EXPECT_TRUE(notes.empty()) << notes.front();
    EXPECT_EQ(sig[0].size(), 38400u);
    EXPECT_EQ(sig[0][0], -489);
    EXPECT_EQ(sig[14][0], -18);
    // A wrong checksum in the header is reported.
    Header bad = h;
    // A checksum off by one must give exactly one note and no exception.
    bad.signalSpecs[3].checksum += 1;
    notes.clear();
    readSignals(bad, dataDir(), &notes);
    EXPECT_EQ(notes.size(), 1u);
}

TEST(BeatScore, RealRecordSmoke)
{
    REQUIRE_REAL_RECORDING(!std::string(RECSIM_ECG_FILE).empty(), "../shared/data/ecg");
    const auto text = readFile(dataDir() + "/s0010_re.hea");
    const Header h = parseHeader(std::string(text.begin(), text.end()));
    std::vector<std::string> notes;
    const auto sig = readSignals(h, dataDir(), &notes);
    for (int s : {10, 7}) {   // v5, v2
        const DetectorRun run =
            runDetector(toRecorderUnits(sig[size_t(s)], h.frequency, h.signalSpecs[size_t(s)].gain, 0));
        // The count of detections and their spacing are held to narrow bands for this record.
        EXPECT_GE(run.frames.size(), 51u) << s;
        EXPECT_LE(run.frames.size(), 52u) << s;
        for (size_t i = 1; i < run.frames.size(); ++i) {
            EXPECT_GE(run.frames[i] - run.frames[i - 1], 340) << s << " " << i;
            EXPECT_LE(run.frames[i] - run.frames[i - 1], 395) << s << " " << i;
        }
        EXPECT_GE(run.lastLiveHr, 80);
        EXPECT_LE(run.lastLiveHr, 83);
    }
}

TEST(BeatScore, ConversionAndSeeding)
{
    // 1000 Hz to 500 Hz keeps every other sample; 250 Hz interpolates halves.
    EXPECT_EQ(toRecorderUnits({0, 2000, 4000}, 1000, 2000, 0), (std::vector<std::int32_t>{0, 205}));
    // Baseline 100 is subtracted first, so the first output is 0, and the interpolated middle is
    // half of the last value.
    EXPECT_EQ(toRecorderUnits({100, 300}, 250, 200, 100), (std::vector<std::int32_t>{0, 51, 102}));
    // 4999 samples is one short of the 5000 (ten seconds at 500 Hz) used below.
    EXPECT_THROW(seedingBlock(std::vector<std::int32_t>(4999, 0)), std::runtime_error);
    // Ten seconds of spikes whose slopes grow by second: the 6th smallest of
    // the ten largest slopes, halved; inverted spikes give polarity -1.
    for (int sign : {1, -1}) {
        std::vector<std::int32_t> s(5000, 0);
        for (int sec = 0; sec < 10; ++sec)
            s[size_t(sec * 500 + 250)] = sign * (100 + 10 * sec);
        const auto b = seedingBlock(s);
        EXPECT_EQ(b[7140] | b[7141] << 8, 150 / 2);
        EXPECT_EQ(b[7143], sign == 1 ? 1 : 0xFF);
        EXPECT_EQ(b[7142], 1);
        EXPECT_EQ(b[6126], 72);
    }
}

TEST(BeatScore, ScorerWindowAndStart)
{
    std::vector<Annotation> ref = {{1000, 1}, {2000, 1}, {3000, 5}, {3500, 28}, {4000, 1}};
    // 360 Hz: 150 ms = 54 samples matches, 55 (about 151 ms) does not.
    Score s = score(ref, {1054, 1945, 3000, 4055, 5000}, 54, 0);
    EXPECT_EQ(s.beats, 4);
    EXPECT_EQ(s.tp, 2);
    EXPECT_EQ(s.fn, 2);
    EXPECT_EQ(s.fp, 3);
    // Nearest wins; of two equally near, the earlier.
    s = score({{1000, 1}, {1100, 1}}, {1050, 1040, 1060}, 54, 0);
    EXPECT_EQ(s.tp, 2);
    EXPECT_EQ(s.fp, 1);
    s = score({{1000, 1}}, {990, 1010}, 54, 0);
    EXPECT_EQ(s.tp, 1);
    EXPECT_EQ(s.fp, 1);
    // Counting starts at `from`; nothing is scored between the marks 32 and 33.
    s = score(ref, {1054, 1945, 3000, 4055, 5000}, 54, 2500);
    EXPECT_EQ(s.beats, 2);
    EXPECT_EQ(s.tp, 1);
    EXPECT_EQ(s.fn, 1);
    EXPECT_EQ(s.fp, 2);
    // The marks at 3900 and 4500 shut out the beat at 4000 and the detection at 4055, leaving one
    // match at 3000 and 5000 as the only false one.
    ref.push_back({3900, 32});
    ref.push_back({4500, 33});
    // The appended marks are out of time order, so the list is sorted again.
    std::sort(ref.begin(), ref.end(), [](auto &a, auto &b) { return a.time < b.time; });
    s = score(ref, {1054, 1945, 3000, 4055, 5000}, 54, 2500);
    EXPECT_EQ(s.beats, 1);
    EXPECT_EQ(s.fn, 0);
    EXPECT_EQ(s.fp, 1);
    // Two decimals; a zero denominator prints "-".
    EXPECT_EQ(percent(2, 3), "66.67");
    EXPECT_EQ(percent(0, 0), "-");
}

// ---- Synthetic annotated records, written from the format rules ----

struct Beat
{
    // Sample index at 360 Hz; wide gives a broader, taller triangle.
    long long sample;
    bool wide;
};

void writeRecord(const std::string &dir, const std::string &name, const std::vector<Beat> &beats,
                 const std::vector<std::pair<long long, int>> &annotations, long long samples)
{
    constexpr double fs = 360;
    std::vector<int> sig[2];
    // A fixed seed makes the noise identical on every run.
    unsigned noise = 12345;
    for (int c = 0; c < 2; ++c)
        sig[c].assign(size_t(samples), 1024);
    for (long long n = 0; n < samples; ++n) {
        noise = noise * 1103515245u + 12345u;
        // Noise of ±5 on the first signal and ±3 on the second, around 1024.
        sig[0][size_t(n)] += int((noise >> 16) % 11) - 5;
        sig[1][size_t(n)] += int((noise >> 8) % 7) - 3;
    }
    for (const Beat &b : beats) {
        // Half-widths are 9 samples for a narrow beat and 21.6 for a wide one, so the wide loop
        // runs to ±21; the second signal gets a third of the height.
        const double half = (b.wide ? 0.06 : 0.025) * fs;
        const double amp = b.wide ? 600 : 300;
        for (long long d = -(long long)half; d <= (long long)half; ++d) {
            const long long n = b.sample + d;
            // Samples of a triangle that fall off either end of the record are dropped.
            if (n >= 0 && n < samples) {
                sig[0][size_t(n)] += int(std::lround(amp * (1 - std::abs(double(d)) / half)));
                sig[1][size_t(n)] += int(std::lround(amp / 3 * (1 - std::abs(double(d)) / half)));
            }
        }
    }
    std::vector<std::uint8_t> dat;
    int sum[2] = {0, 0};
    for (long long n = 0; n < samples; ++n) {
        // The same packing as format212, but with two signals every sample has both values, so
        // there are always three bytes.
        const int a = sig[0][size_t(n)] & 0xFFF, b = sig[1][size_t(n)] & 0xFFF;
        // Sums use the unmasked values; the header writes their low 16 bits through int16_t as the
        // checksum.
        sum[0] += sig[0][size_t(n)];
        sum[1] += sig[1][size_t(n)];
        dat.push_back(std::uint8_t(a & 0xFF));
        dat.push_back(std::uint8_t((a >> 8) | ((b >> 8) << 4)));
        dat.push_back(std::uint8_t(b & 0xFF));
    }
    std::ofstream(dir + "/" + name + ".dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(dat.data()), std::streamsize(dat.size()));
    std::ofstream hea(dir + "/" + name + ".hea");
    hea << name << " 2 360 " << samples << "\n";
    hea << name << ".dat 212 200 11 1024 " << sig[0][0] << " " << std::int16_t(sum[0]) << " 0 MLII\n";
    hea << name << ".dat 212 200 11 1024 " << sig[1][0] << " " << std::int16_t(sum[1]) << " 0 V1\n";
    hea.close();
    std::vector<std::uint8_t> atr;
    auto word = [&](unsigned w) {
        atr.push_back(std::uint8_t(w & 0xFF));
        atr.push_back(std::uint8_t(w >> 8));
    };
    // Annotation times are stored as the difference from the previous annotation.
    long long last = 0;
    for (auto [t, code] : annotations) {
        const long long d = t - last;
        // An interval too large for the 10-bit field takes a marker word, then its high and low
        // 16-bit halves, then the code with a zero interval.
        if (d > 1023) {
            word(59u << 10);
            word(unsigned(d >> 16) & 0xFFFF);
            word(unsigned(d) & 0xFFFF);
            word(unsigned(code) << 10);
        } else {
            word(unsigned(code) << 10 | unsigned(d));
        }
        last = t;
    }
    // A zero word ends the annotation file.
    word(0);
    std::ofstream(dir + "/" + name + ".atr", std::ios::binary)
        .write(reinterpret_cast<const char *>(atr.data()), std::streamsize(atr.size()));
}

struct ToolRun
{
    int rc;
    std::string out;
};

ToolRun runTool(const std::string &args)
{
    ToolRun r;
    // stderr is discarded, so out holds stdout only.
    FILE *p = popen((std::string(BEATSCORE_PATH) + " " + args + " 2>/dev/null").c_str(), "r");
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        r.out += buf;
    // The exit code is taken from the status that pclose returns.
    r.rc = WEXITSTATUS(pclose(p));
    // Some builds link a library that traces its start on stdout: the table
    // starts at its header.
    if (const size_t at = r.out.find("record\t"); at != std::string::npos)
        r.out.erase(0, at);
    return r;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> f;
    size_t at = 0;
    // Splits on tabs; the last field stops at a newline or at the end of the line.
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at, line.find('\n', at) - at));
    return f;
}

TEST(BeatScore, ToolOnSyntheticRecords)
{
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    // Seven minutes at 360 Hz, 151200 samples.
    const long long samples = 7 * 60 * 360;
    std::vector<Beat> beats;
    unsigned rng = 7;
    // Beats stop 400 samples before the end, so every triangle fits inside the record.
    for (long long t = 200; t < samples - 400;) {
        rng = rng * 1103515245u + 12345u;
        // About one beat in ten is wide.
        beats.push_back({t, (rng >> 20) % 10 == 0});
        // Steps of 216 to 432 samples.
        t += 216 + (long long)((rng >> 8) % 217);   // RR 0.6 .. 1.2 s
    }
    std::vector<std::pair<long long, int>> all;
    for (const Beat &b : beats)
        all.push_back({b.sample, b.wide ? 5 : 1});
    writeRecord(dir, "a", beats, all, samples);

    ToolRun r = runTool(dir + "/a");
    ASSERT_EQ(r.rc, 0) << r.out;
    // Captures r by reference, so each call splits the latest output; text after the last newline
    // is dropped.
    const auto lines = [&] {
        std::vector<std::string> l;
        for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
            l.push_back(r.out.substr(at, nl - at));
        return l;
    };
    auto l = lines();
    // A header row, the record's row and a gross row.
    ASSERT_EQ(l.size(), 3u) << r.out;
    EXPECT_EQ(l[0], "record\tbeats\tTP\tFN\tFP\tSe\t+P");
    auto f = fields(l[1]);
    long long scored = 0;
    // By default scoring starts at 300 s, sample 108000.
    for (const Beat &b : beats)
        scored += b.sample >= 300 * 360;
    EXPECT_EQ(f[0], "a");
    EXPECT_EQ(std::stoll(f[1]), scored);
    EXPECT_EQ(f[5], "100.00");
    EXPECT_EQ(f[6], "100.00");
    EXPECT_EQ(fields(l[2])[0], "gross");

    // Three beats after 300 s lose their annotation, two annotations lie where
    // there is no beat.
    std::vector<std::pair<long long, int>> edited;
    int removed = 0;
    for (size_t i = 0; i < beats.size(); ++i) {
        // Drops the first three beats after 320 s whose index is a multiple of 7.
        if (beats[i].sample > 320 * 360 && removed < 3 && i % 7 == 0) {
            ++removed;
            continue;
        }
        edited.push_back(all[i]);
        // After 330 s, each time the list reaches a multiple of 40 entries, an annotation is added
        // midway to the next beat.
        if (beats[i].sample > 330 * 360 && i + 1 < beats.size() && edited.size() % 40 == 0)
            edited.push_back({(beats[i].sample + beats[i + 1].sample) / 2, 1});
    }
    ASSERT_EQ(removed, 3);
    // Adding back the three removed annotations leaves only the number added.
    const long long added = (long long)edited.size() - (long long)all.size() + 3;
    ASSERT_EQ(added, 2) << "adjust the spacing of the added annotations";
    writeRecord(dir, "b", beats, edited, samples);
    r = runTool(dir + "/b");
    l = lines();
    ASSERT_EQ(l.size(), 3u) << r.out;
    f = fields(l[1]);
    // The three beats without annotations are detected but have no reference, so they count as FP,
    // and the two empty annotations count as FN.
    const long long tp = scored - 3;
    EXPECT_EQ(std::stoll(f[1]), scored - 3 + 2);
    EXPECT_EQ(std::stoll(f[2]), tp);
    EXPECT_EQ(f[3], "2");
    EXPECT_EQ(f[4], "3");
    EXPECT_EQ(f[5], percent(tp, tp + 2));
    EXPECT_EQ(f[6], percent(tp, tp + 3));

    // From the start every beat counts.
    r = runTool("--from 0 " + dir + "/a");
    EXPECT_EQ(std::stoll(fields(lines()[1])[1]), (long long)beats.size());

    // Bad input: one line naming the file, exit code 2: a header longer than
    // its signal file, then no signal file at all.
    {
        // c.hea is a.hea with a length one sample longer, still naming a.dat.
        std::ifstream in(dir + "/a.hea");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string count = " " + std::to_string(samples) + "\n";
        text.replace(text.find(count), count.size(), " " + std::to_string(samples + 1) + "\n");
        std::ofstream(dir + "/c.hea") << text;
    }
    // c runs first while a.dat still exists; a.dat is removed only for the second run.
    for (const std::string &rec : {std::string("c"), std::string("a")}) {
        if (rec == "a")
            std::remove((dir + "/a.dat").c_str());
        r = runTool(dir + "/" + rec);
        EXPECT_EQ(r.rc, 2) << rec;
        // The search starts before the trailing newline, so it finds the start of the last line,
        // which must name a.dat in both runs.
        const std::string lastLine = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        EXPECT_EQ(lastLine.find(dir + "/a.dat"), 0u) << r.out;
        // On failure no table is printed.
        EXPECT_EQ(r.out.find("record\t"), std::string::npos) << r.out;
    }
}

} // namespace
