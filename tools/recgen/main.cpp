// recgen: writes stored recording blocks of every kind with a manifest each.
//   recgen <folder>          one .bin and one .txt per kind and variant
//   recgen --fuzz <folder>   the same blocks as fuzz seeds (control byte first)
//   recgen --demo <folder>   one block per kind as a demonstration shows it
//                            (beats, a plain normal finding)
//   recgen --resting-analysis <ecg.dat> <file>
//                            the resting analysis an exercise recorder makes of
//                            the real recording the simulated recorder streams
// Each block of the current family has its own time stamp, a day apart from
// 2011-04-05 14:30:15 on, so that a recorder holding several tells them apart.
#include "tools/recgen/recordingwriter.h"
#include "tools/recgen/restinganalysis.h"
#include "tools/recsim/stream.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool writeFile(const std::filesystem::path &p, const void *data, std::size_t n)
{
    std::ofstream f(p, std::ios::binary);
    f.write(static_cast<const char *>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(f);
}

// The analysis of the whole recording as recsim's `wave ecg` streams it.
int restingAnalysis(const std::string &ecg, const std::string &out)
{
    std::vector<recgen::StreamFrame> frames;
    if (!sirmon::recsim::loadEcg(ecg, frames)) {
        std::fprintf(stderr, "cannot read %s\n", ecg.c_str());
        return 1;
    }
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm lt{};
    localtime_r(&now, &lt);
    const recgen::RestingAnalysis a = recgen::analyseRestingFrames(
        frames, recgen::packStamp(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec));
    if (a.block.empty()) {
        std::fprintf(stderr, "%s: %s\n", ecg.c_str(), a.error.c_str());
        return 1;
    }
    if (!writeFile(out, a.block.data(), a.block.size())) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("resting analysis of %d beats: %d/min, lead %s, polarity %d, threshold %d, onset %d, J %d\n",
                a.beats, a.heartRate, a.v5 ? "V5" : "V2", a.polarity, a.threshold, a.qrsOnset, a.jPoint);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--resting-analysis") {
        if (argc != 4) {
            std::fprintf(stderr, "usage: recgen --resting-analysis <ecg.dat> <file>\n");
            return 2;
        }
        return restingAnalysis(argv[2], argv[3]);
    }
    bool fuzz = false, demo = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fuzz")
            fuzz = true;
        else if (a == "--demo")
            demo = true;
        else if (dir.empty() && a.rfind("--", 0) != 0)
            dir = a;
        else {
            std::fprintf(stderr, "usage: recgen [--fuzz|--demo] <folder>\n");
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: recgen [--fuzz|--demo] <folder>\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    using namespace std::chrono;
    const sys_days first{year{2011} / April / 5};
    int written = 0;
    for (const recgen::GeneratedKind &it : recgen::generatedKinds())
        for (int variant = 0; variant < (demo ? 1 : 2); ++variant) {
            const year_month_day day{first + days{written}};
            const std::uint32_t stamp = recgen::packStamp(int(day.year()), int(unsigned(day.month())),
                                                          int(unsigned(day.day())), 14, 30, 15);
            recgen::RecordingSpec plan = demo ? recgen::demoSpec(it.kind, it.size, false, stamp)
                                              : recgen::sampleSpec(it.kind, it.size, variant);
            plan.stamp = stamp;
            const recgen::WriteResult r = recgen::writePlannedRecording(plan);
            if (!r.ok()) {
                std::fprintf(stderr, "kind %d: %s\n", it.kind, r.error.c_str());
                return 1;
            }
            char name[64];
            std::snprintf(name, sizeof name, "kind%02d_%zu_%s", it.kind, r.bytes.size(),
                          demo ? "demo" : variant ? "pulses" : "beats");
            const std::filesystem::path base = std::filesystem::path(dir) / name;
            bool ok;
            if (fuzz) {
                // Control byte: kind, twelve-lead as an opener sets it, measurements.
                const bool twelve = recgen::hasChestArea(it.kind, r.bytes.size());
                std::vector<std::uint8_t> seed;
                seed.push_back(static_cast<std::uint8_t>(it.kind | (twelve ? 0x20 : 0) | 0x40));
                seed.insert(seed.end(), r.bytes.begin(), r.bytes.end());
                ok = writeFile(base.string() + ".seed", seed.data(), seed.size());
            } else {
                const std::string m = recgen::manifest(plan);
                ok = writeFile(base.string() + ".bin", r.bytes.data(), r.bytes.size())
                     && writeFile(base.string() + ".txt", m.data(), m.size());
            }
            if (!ok) {
                std::fprintf(stderr, "cannot write %s\n", base.string().c_str());
                return 1;
            }
            ++written;
        }
    std::printf("%d recordings written to %s\n", written, dir.c_str());
    return 0;
}
