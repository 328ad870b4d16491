// The older recorder family as recsim plays it: binary command frames at a
// line start, 16-byte reply packets, its memory and its faults. Written apart
// from the program's own frame code so that each checks the other.
#pragma once
#include "tools/recsim/tokens.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sirmon::recsim {

class LegacyRecorder {
public:
    LegacyRecorder();

    // Whether `buf` opens with a frame: its length once known, 0 when it is
    // no frame, nullopt while more bytes are needed to tell.
    static std::optional<size_t> frameLength(const std::string &buf);

    // What to send for one frame.
    struct Answer {
        std::string bytes;
        int pauseMs = 0;    // before the bytes
        bool close = false; // the connection closes instead
        std::string before; // at once, ahead of the pause
    };
    Answer handle(const std::string &frame);

    // "legacy ..." control; the reply line ("ok ..." or "err ...").
    std::string command(const std::vector<Token> &args);
    // "flash ..." control: the program images expected, and what arrived.
    std::string flashCommand(const std::vector<Token> &args);

    bool on = false;
    bool textless = false;   // the older generation: no text line is answered

private:
    struct Fault {
        int count = 0;     // how many occurrences it hits
        int from = 0;      // occurrences of the command let by first
        int code = 1;      // nak: the result byte
        int until = -1;    // silent: lifted by the first frame of this command
    };
    std::string reply(uint8_t cmd, uint8_t d1, const std::array<uint8_t, 8> &more = {});
    static std::string pack(const std::array<uint8_t, 8> &d, bool data);
    bool hit(std::map<int, Fault> &faults, int cmd, int occurrence, Fault *fault);
    Answer answerFor(int cmd, const std::string &frame);
    Answer dataFile(const std::string &frame);
    void flashBlock(const std::string &data);
    void closeModule();

    // The firmware modules as they arrive: 233 with 16 bytes at a byte
    // address, with 64 at a block index; each 234 closes the module.
    struct Module {
        std::vector<uint8_t> bytes;
        long blocks = 0;
        bool closed = false;
        int verdict = -1;      // 1 equal, 0 differs, -1 nothing to compare with
    };
    std::vector<Module> m_modules;
    std::vector<std::vector<uint8_t>> m_expected;
    long m_outside = 0;         // blocks addressed outside $6000..$FFFF
    uint8_t m_lastVerdict = 0x9F;

    std::array<uint8_t, 4> m_users{255, 255, 255, 255};
    std::vector<uint8_t> m_image;          // the 64 KiB address space
    std::vector<bool> m_written;
    long m_writes = 0, m_writesLow = 0;
    long m_minAddress = -1, m_maxAddress = -1;
    long m_programEnd = -1;                // last byte written below the reference area
    std::string m_header;                  // the last accepted reference header
    std::vector<uint8_t> m_memory;         // what command 235 reads
    size_t m_readPointer = 0;
    long m_skipPacket = -1;
    int m_extra = 0;
    int m_strayBefore = -1;                // a data packet at once when this command comes
    int m_analysisMs = 0;
    std::map<int, int> m_result;           // 230 and 234 result override
    std::map<int, Fault> m_nak, m_silent, m_close;
    std::map<int, int> m_seen;             // frames seen per command
    std::vector<std::string> m_frames;     // every well-formed frame, in order
    std::vector<long long> m_frameTimes;   // when each arrived, monotonic milliseconds
    long m_badChecksums = 0;
    // Data file.
    long m_announced = -1;
    std::vector<uint8_t> m_file;
    int m_chunk = -1;
    bool m_chunkDone = true;
};

} // namespace sirmon::recsim
