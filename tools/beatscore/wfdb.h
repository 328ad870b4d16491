// Readers of annotated ECG records in the WFDB formats: the header, signal
// files in formats 16 and 212 and MIT annotation files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace beatscore {

struct SignalSpec
{
    std::string file;
    int format = 0;
    double gain = 200;       // units per mV
    int baseline = 0;
    int initial = 0;
    int checksum = 0;
    bool hasInitial = false, hasChecksum = false;
    std::string description;
};

struct Header
{
    std::string name;
    double frequency = 250;
    long long samples = 0;   // per signal; 0 when not given
    std::vector<SignalSpec> signalSpecs;
};

// Throws std::runtime_error naming what is wrong.
Header parseHeader(const std::string &text);

// One format-212 pair from three bytes (12-bit two's complement).
void unpack212(const std::uint8_t b[3], int &s0, int &s1);

// The samples of every signal, read from the files beside `dir`. Mismatches of
// the initial values and checksums go to `checkNotes`, one line each.
std::vector<std::vector<int>> readSignals(const Header &h, const std::string &dir,
                                          std::vector<std::string> *checkNotes);

struct Annotation
{
    long long time = 0;   // sample number
    int code = 0;
    int num = 0, sub = 0, chan = 0;
    std::string aux;
};

// MIT annotations; an annotation whose data runs past the end is left out.
std::vector<Annotation> parseAnnotations(const std::vector<std::uint8_t> &bytes);

bool isBeat(int code);

// The whole file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> readFile(const std::string &path);

} // namespace beatscore
