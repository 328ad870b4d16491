// The older recorder family as recsim plays it: binary command frames at a
// line start, 16-byte reply packets, its memory and its faults. Written apart
// from the program's own frame code so that each checks the other.
#pragma once
#include "tools/recsim/text.h"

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
    std::vector<Module> modules_;
    std::vector<std::vector<uint8_t>> expected_;
    long outside_ = 0;         // blocks addressed outside $6000..$FFFF
    uint8_t lastVerdict_ = 0x9F;

    std::array<uint8_t, 4> users_{255, 255, 255, 255};
    std::vector<uint8_t> image_;          // the 64 KiB address space
    std::vector<bool> written_;
    long writes_ = 0, writesLow_ = 0;
    long minAddress_ = -1, maxAddress_ = -1;
    long programEnd_ = -1;                // last byte written below the reference area
    std::string header_;                  // the last accepted reference header
    std::vector<uint8_t> memory_;         // what command 235 reads
    size_t readPointer_ = 0;
    long skipPacket_ = -1;
    int extra_ = 0;
    int strayBefore_ = -1;                // a data packet at once when this command comes
    int analysisMs_ = 0;
    std::map<int, int> result_;           // 230 and 234 result override
    std::map<int, Fault> nak_, silent_, close_;
    std::map<int, int> seen_;             // frames seen per command
    std::vector<std::string> frames_;     // every well-formed frame, in order
    std::vector<long long> frameTimes_;   // when each arrived, monotonic milliseconds
    long badChecksums_ = 0;
    // Data file.
    long announced_ = -1;
    std::vector<uint8_t> file_;
    int chunk_ = -1;
    bool chunkDone_ = true;
};

} // namespace sirmon::recsim
