// beatscore [--signal N|name] [--annotator atr] [--from seconds] record...
// Runs the stress test's beat detector over WFDB records (path without
// extension) and scores it against their beat annotations; without an
// annotation file it lists what was detected.
#include "score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace beatscore;

namespace {

// By default the tool uses the first signal by index, the annotator extension atr, and scoring
// from 300 s on.
struct Options
{
    std::string signal = "0";
    std::string annotator = "atr";
    double from = 300;
    std::vector<std::string> records;
};

// An all-digit name within range is taken as an index. Otherwise, including a number out of range,
// it is compared with each signal's description. For example, "3" with two signals is looked up as
// a description and throws unless some description is "3".
size_t pickSignal(const Header &h, const std::string &which)
{
    if (!which.empty() && std::all_of(which.begin(), which.end(), ::isdigit)) {
        const size_t i = size_t(std::stoul(which));
        if (i < h.signalSpecs.size())
            return i;
    }
    for (size_t i = 0; i < h.signalSpecs.size(); ++i)
        if (h.signalSpecs[i].description == which)
            return i;
    throw std::runtime_error("no signal \"" + which + "\"");
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option with nothing after it falls through to the next test and prints usage.
        if ((a == "--signal" || a == "--annotator" || a == "--from") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--signal")
                o.signal = v;
            else if (a == "--annotator")
                o.annotator = v;
            else {
                char *end = nullptr;
                o.from = std::strtod(v.c_str(), &end);
                // *end rejects trailing text, and the negated test rejects negative values and
                // NaN. An empty value leaves end on the terminator, so it is taken as 0.
                if (*end || !(o.from >= 0)) {
                    std::printf("--from %s: not a number of seconds\n", v.c_str());
                    return 2;
                }
            }
        } else if (a.rfind("--", 0) == 0) {
            std::printf("usage: beatscore [--signal N|name] [--annotator atr] [--from seconds] record...\n");
            return 2;
        } else {
            o.records.push_back(a);
        }
    }
    if (o.records.empty()) {
        std::printf("usage: beatscore [--signal N|name] [--annotator atr] [--from seconds] record...\n");
        return 2;
    }
    bool headerShown = false;
    Score gross;
    for (const std::string &rec : o.records) {
        const size_t slash = rec.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : rec.substr(0, slash);
        const std::string name = slash == std::string::npos ? rec : rec.substr(slash + 1);
        // current names the file being worked on, so an error can be reported against it. It is
        // moved on before each step.
        std::string current = rec + ".hea";
        try {
            const std::vector<std::uint8_t> headerBytes = readFile(current);
            const Header h = parseHeader(std::string(headerBytes.begin(), headerBytes.end()));
            const size_t sig = pickSignal(h, o.signal);
            current = dir + "/" + h.signalSpecs[sig].file;
            std::vector<std::string> notes;
            const auto samplesOf = readSignals(h, dir, &notes);
            for (const std::string &n : notes)
                std::fprintf(stderr, "%s: %s\n", name.c_str(), n.c_str());
            const SignalSpec &chosen = h.signalSpecs[sig];
            current = dir + "/" + chosen.file;
            // The detector takes 500 Hz recorder units, so the chosen signal is resampled and
            // scaled first.
            const DetectorRun run = runDetector(toRecorderUnits(samplesOf[sig], h.frequency, chosen.gain, chosen.baseline));
            std::vector<long long> samples;
            for (std::int64_t f : run.frames)
                samples.push_back((long long)std::nearbyint((long double)f * h.frequency / 500.0L));
            current = rec + "." + o.annotator;
            FILE *annFile = std::fopen(current.c_str(), "rb");
            // Without an annotation file, the record is only described: detections, rate and RR
            // intervals counted in frames.
            if (!annFile) {
                std::vector<long long> rr;
                for (size_t i = 1; i < run.frames.size(); ++i)
                    rr.push_back(run.frames[i] - run.frames[i - 1]);
                std::sort(rr.begin(), rr.end());
                double rate = 0;
                if (run.frames.size() > 1)
                    rate = 30000.0 * double(run.frames.size() - 1) / double(run.frames.back() - run.frames.front());
                std::printf("record\tdetections\trate\tRRmin\tRRmedian\tRRmax\tLiveHr\n");
                // The median is the lower middle value for an even count, and with fewer than two
                // detections the RR columns show 0. This branch prints its header line again for
                // every record.
                std::printf("%s\t%zu\t%.1f\t%lld\t%lld\t%lld\t%d\n", name.c_str(), run.frames.size(), rate,
                            rr.empty() ? 0 : rr.front(), rr.empty() ? 0 : rr[(rr.size() - 1) / 2],
                            rr.empty() ? 0 : rr.back(), run.lastLiveHr);
                continue;
            }
            std::fclose(annFile);
            const auto ann = parseAnnotations(readFile(current));
            // Matches may be up to 0.15 s apart, e.g. 54 samples at 360 Hz. Scoring starts at
            // --from seconds, rounded up to a whole sample.
            const Score sc = score(ann, samples, (long long)std::nearbyint(0.15 * h.frequency),
                                  (long long)std::ceil(o.from * h.frequency));
            if (!headerShown) {
                std::printf("record\tbeats\tTP\tFN\tFP\tSe\t+P\n");
                headerShown = true;
            }
            std::printf("%s\t%lld\t%lld\t%lld\t%lld\t%s\t%s\n", name.c_str(), sc.beats, sc.tp, sc.fn, sc.fp,
                        percent(sc.tp, sc.tp + sc.fn).c_str(), percent(sc.tp, sc.tp + sc.fp).c_str());
            // The gross totals add up the raw counts, so their percentages weigh records by their
            // beats instead of averaging per record.
            gross.beats += sc.beats;
            gross.tp += sc.tp;
            gross.fn += sc.fn;
            gross.fp += sc.fp;
        } catch (const std::exception &e) {
            std::string why = e.what();
            // The file name is prefixed only if the message does not already start with it. Any
            // error stops the whole run with exit code 2.
            if (why.rfind(current, 0) != 0)
                why = current + ": " + why;
            std::printf("%s\n", why.c_str());
            return 2;
        }
    }
    // The gross line appears only if at least one record was scored.
    if (headerShown)
        std::printf("gross\t%lld\t%lld\t%lld\t%lld\t%s\t%s\n", gross.beats, gross.tp, gross.fn, gross.fp,
                    percent(gross.tp, gross.tp + gross.fn).c_str(), percent(gross.tp, gross.tp + gross.fp).c_str());
    return 0;
}
