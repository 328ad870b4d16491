/*
 * Plays one recorder of the older family over binary frames. frameLength finds where a frame ends
 * in the incoming bytes. handle checks the frame's checksum, records it and applies any armed
 * faults; answerFor then builds reply packets from the simulated state. Firmware writes land in a
 * 64 KiB image and in per-module buffers, which command 234 closes and compares with the files
 * loaded by `flash expect`. Command 28 frames build a data file in 2048-byte chunks. The `legacy`
 * and `flash` control commands arm faults, override results and report the members that handle
 * updates.
 */
#include "tools/recsim/legacy.h"

#include <cstdio>
#include <ctime>
#include <iterator>

namespace sirmon::recsim {

namespace {
// Hex text of raw bytes, used by the frame and header reports.
std::string hexOf(const std::string &s) { return toHex(s); }
// Formats up to four long arguments into a 256-byte buffer, so longer output is cut by snprintf.
// All four are passed whether the format reads them or not, and the unused ones default to zero.
std::string fmt(const char *f, long a, long b = 0, long c = 0, long d = 0)
{
    char buf[256];
    snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}
// A frame passes when its bytes from `from` to the end, checksum included, add up to a multiple of
// 256. For example, bytes 0x10 0x20 0xD0 sum to 0x100 and pass.
bool validSum(const std::string &frame, size_t from)
{
    unsigned sum = 0;
    for (size_t i = from; i < frame.size(); ++i)
        sum += uint8_t(frame[i]);
    return (sum & 0xFF) == 0;
}
} // namespace

// Every byte of the 64 KiB image starts at 0xFF and is marked unwritten; the 8 KiB memory that
// command 235 reads is filled below.
LegacyRecorder::LegacyRecorder() : m_image(0x10000, 0xFF), m_written(0x10000, false), m_memory(8192)
{
    // A fixed formula makes the default reads predictable: byte 0 is 3, byte 1 is 10, and byte 37
    // is (259 + 3) & 0xFF = 6.
    for (size_t i = 0; i < m_memory.size(); ++i)
        m_memory[i] = uint8_t((i * 7 + 3) & 0xFF);
}

std::optional<size_t> LegacyRecorder::frameLength(const std::string &buf)
{
    if (buf.empty())
        return std::nullopt;
    const uint8_t b0 = uint8_t(buf[0]);
    // Any other lead byte means no frame starts here, so the caller treats the buffer as text.
    if (b0 != 0xAA && b0 != 0x2A)
        return 0;
    if (buf.size() < 2)
        return std::nullopt;
    const uint8_t b1 = uint8_t(buf[1]);
    if (b0 == 0xAA) {
        if (b1 != 0x55)
            return 0;
        if (buf.size() < 4)
            return std::nullopt;
        // An 0xAA 0x55 frame has a four-byte header (lead, 0x55, command, length), its payload and
        // one checksum byte. A length byte of 16 therefore gives 21 bytes.
        return 5 + size_t(uint8_t(buf[3]));
    }
    if (b1 != 0x1C)
        return 0;
    if (buf.size() < 3)
        return std::nullopt;
    const uint8_t flags = uint8_t(buf[2]);
    // Flags 1 is the nine-byte announce frame, which dataFile reads as a 32-bit size.
    if (flags == 1)
        return 9;
    // The high nibble picks a payload of 16, 32, 64 or 128 bytes. Flags 0x35 gives size 3 and 5 +
    // 16 * 4 = 69 bytes; nibbles 0 and 5..15 are no frame.
    const int size = flags >> 4;
    if (size < 1 || size > 4)
        return 0;
    return 5 + 16 * size_t(1 << (size - 1));
}

// Each of the eight bytes goes out as two bytes, low nibble first, so 0xE3 becomes 03 0E. Data
// packets set bit 7 of the first output byte, which a reply packet cannot have because a nibble is
// at most 0x0F.
std::string LegacyRecorder::pack(const std::array<uint8_t, 8> &d, bool data)
{
    std::string out(16, '\0');
    for (int k = 0; k < 8; ++k) {
        out[size_t(2 * k)] = char(d[size_t(k)] & 0x0F);
        out[size_t(2 * k + 1)] = char(d[size_t(k)] >> 4);
    }
    if (data)
        out[0] = char(uint8_t(out[0]) | 0x80);
    return out;
}

std::string LegacyRecorder::reply(uint8_t cmd, uint8_t d1, const std::array<uint8_t, 8> &more)
{
    std::array<uint8_t, 8> d = more;
    d[0] = cmd;
    d[1] = d1;
    std::string out;
    // The `extra` fault puts this many 0x05 bytes ahead of the next reply or 235 read, then clears
    // itself.
    if (m_extra > 0) {
        out.assign(size_t(m_extra), char(0x05));
        m_extra = 0;
    }
    return out + pack(d, false);
}

// `occurrence` is the zero-based count of earlier valid frames of this command. With from=2 and
// count=1, occurrences 0 and 1 pass, occurrence 2 is hit and the fault is erased.
bool LegacyRecorder::hit(std::map<int, Fault> &faults, int cmd, int occurrence, Fault *fault)
{
    auto it = faults.find(cmd);
    if (it == faults.end() || occurrence < it->second.from)
        return false;
    if (fault)
        *fault = it->second;
    if (--it->second.count <= 0)
        faults.erase(it);
    return true;
}

LegacyRecorder::Answer LegacyRecorder::handle(const std::string &frame)
{
    // frameLength guarantees a non-empty frame. For 0xAA frames the sum starts at the command
    // byte, after 0xAA 0x55; for 0x2A frames it starts right after the lead byte.
    const uint8_t b0 = uint8_t(frame[0]);
    if (!validSum(frame, b0 == 0xAA ? 2 : 1)) {
        // A rejected frame gets no answer and is neither recorded nor counted in m_seen, so fault
        // occurrences count valid frames only.
        ++m_badChecksums;
        return {};
    }
    m_frames.push_back(frame);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    m_frameTimes.push_back((long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    // Every 0x2A frame is the data-file command, numbered 28 here.
    const int cmd = b0 == 0xAA ? uint8_t(frame[2]) : 28;
    // The count is read before the increment, so the first frame of a command is occurrence 0.
    const int occurrence = m_seen[cmd]++;
    // A recorder that restarted answers again once it identified itself.
    for (auto it = m_silent.begin(); it != m_silent.end();)
        it = it->second.until == cmd ? m_silent.erase(it) : std::next(it);
    // The recorder takes the module in whatever it answers afterwards.
    if (cmd == 234)
        closeModule();
    // The order sets priority: a close fault beats a silent one, which beats a nak. Only the first
    // map that matches consumes a hit.
    Fault f;
    if (hit(m_close, cmd, occurrence, &f))
        return Answer{{}, 0, true};
    if (hit(m_silent, cmd, occurrence, &f))
        return {};
    // A nak replies with the command and the fault's code as result byte instead of the normal
    // answer.
    if (hit(m_nak, cmd, occurrence, &f))
        return Answer{reply(uint8_t(cmd), uint8_t(f.code)), 0, false};
    // The stray packet is one-shot; the real answer still follows it.
    if (cmd == m_strayBefore) {
        // A data packet nobody asked for, ahead of the real answer.
        m_strayBefore = -1;
        Answer a = answerFor(cmd, frame);
        // A fixed data packet with bit 7 set, sent through `before` ahead of any pause.
        a.before = pack({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, true);
        return a;
    }
    return answerFor(cmd, frame);
}

LegacyRecorder::Answer LegacyRecorder::answerFor(int cmd, const std::string &frame)
{
    if (cmd == 28)
        return dataFile(frame);
    // The payload lies between the four-byte header and the trailing checksum; an 0xAA frame with
    // length n gives n bytes.
    const std::string data = frame.substr(4, frame.size() - 5);
    switch (cmd) {
    case 227:
        // Command 227 rewinds the read pointer of command 235.
        m_readPointer = 0;
        return Answer{reply(227, 0), 0, false};
    case 232:
        return Answer{reply(232, 0), 0, false};
    case 228:
        // Command 228 sets all four user bytes back to 255.
        m_users = {255, 255, 255, 255};
        return Answer{reply(228, 0), 0, false};
    case 230: {
        unsigned sum = 0;
        for (size_t a = 0xC000; a < 0xE000; ++a)
            sum += m_image[a];
        // `want` is the 16-bit two's complement of the reference-area sum. A sum of 0x1234 gives
        // want 0xEDCC.
        const unsigned want = (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
        // The value is little-endian. Any payload other than two bytes yields ~0u, which no 16-bit
        // want equals, so the answer is 0x92.
        const unsigned got = data.size() == 2 ? unsigned(uint8_t(data[0])) | unsigned(uint8_t(data[1])) << 8 : ~0u;
        uint8_t r = got == want ? 0x9F : 0x92;
        if (auto it = m_result.find(230); it != m_result.end())
            r = uint8_t(it->second);
        return Answer{reply(230, r), 0, false};
    }
    case 231:
        m_header = data;
        return Answer{reply(231, 0), 0, false};
    case 233: {
        // Fewer than three bytes cannot hold an address, so result 1 is returned.
        if (data.size() < 3)
            return Answer{reply(233, 1), 0, false};
        // Payloads of 16 and 64 bytes also go to the module being collected; 64-byte blocks end
        // here and never touch the image.
        if (data.size() == 19 || data.size() == 67)
            flashBlock(data);
        if (data.size() == 67) {
            ++m_writes;
            return Answer{reply(233, 0), 0, false};
        }
        // The little-endian address sits in data[1..2]; data[0] is not read here.
        const long address = long(uint8_t(data[1])) | long(uint8_t(data[2])) << 8;
        for (size_t i = 3; i < data.size(); ++i) {
            const size_t at = size_t(address) + i - 3;
            // Bytes that would fall past 0xFFFF are dropped.
            if (at >= m_image.size())
                break;
            m_image[at] = uint8_t(data[i]);
            m_written[at] = true;
        }
        ++m_writes;
        if (address < 0x6000)
            ++m_writesLow;
        // `last` is the address of the final byte: 16 bytes at 0x6000 make data size 19 and last
        // 0x600F.
        const long last = address + long(data.size()) - 4;
        if (m_minAddress < 0 || address < m_minAddress)
            m_minAddress = address;
        if (last > m_maxAddress)
            m_maxAddress = last;
        // The program end only follows writes that start below 0xC000, where the reference area
        // summed by command 230 begins.
        if (address < long(0xC000) && last > m_programEnd)
            m_programEnd = last;
        return Answer{reply(233, 0), 0, false};
    }
    case 234: {
        m_readPointer = 0;
        // handle has already called closeModule for this 234, so m_lastVerdict holds the fresh
        // comparison.
        uint8_t r = m_lastVerdict;
        if (auto it = m_result.find(234); it != m_result.end())
            r = uint8_t(it->second);
        std::array<uint8_t, 8> d{};
        // The four user bytes travel in positions 3..6 of the reply.
        d[3] = m_users[0];
        d[4] = m_users[1];
        d[5] = m_users[2];
        d[6] = m_users[3];
        return Answer{reply(234, r, d), 0, false};
    }
    case 235: {
        std::string out;
        if (m_extra > 0) {
            out.assign(size_t(m_extra), char(0x05));
            m_extra = 0;
        }
        // A read yields at most 32 packets (256 bytes), so the 8192-byte memory is drained after
        // 32 reads. Later reads send nothing until 227 or 234 rewind the pointer.
        for (int p = 0; p < 32 && m_readPointer + 8 <= m_memory.size(); ++p, m_readPointer += 8) {
            // The skipped packet still advances the pointer and uses one of the 32 turns, so later
            // packets keep their addresses. The skip is one-shot.
            if (long(m_readPointer / 8) == m_skipPacket) {
                m_skipPacket = -1;
                continue;
            }
            std::array<uint8_t, 8> d{};
            for (size_t k = 0; k < 8; ++k)
                d[k] = m_memory[m_readPointer + k];
            out += pack(d, true);
        }
        return Answer{out, 0, false};
    }
    case 236: {
        uint8_t r = 0;
        if (auto it = m_result.find(236); it != m_result.end())
            r = uint8_t(it->second);
        // The 236 answer goes out after m_analysisMs through the Answer's pause.
        return Answer{reply(236, r), m_analysisMs, false};
    }
    default:
        // Commands not listed here get no answer.
        return {};
    }
}

LegacyRecorder::Answer LegacyRecorder::dataFile(const std::string &frame)
{
    const uint8_t flags = uint8_t(frame[2]);
    const uint8_t index = uint8_t(frame[3]);
    // The announce frame carries a 32-bit big-endian size in bytes 4..7 and restarts the file.
    if (flags == 1) {
        m_announced = long(uint8_t(frame[4])) << 24 | long(uint8_t(frame[5])) << 16 | long(uint8_t(frame[6])) << 8
                     | long(uint8_t(frame[7]));
        m_file.clear();
        m_chunk = -1;
        m_chunkDone = true;
        return Answer{reply(0x1C, 0), 0, false};
    }
    // Kind 2 or 5 opens the next chunk once the previous one is finished, and 4 or 5 finishes it,
    // so a kind-5 frame is a one-frame chunk.
    const int kind = flags & 0x0F;
    if ((kind == 2 || kind == 5) && m_chunkDone) {
        ++m_chunk;
        m_chunkDone = false;
    }
    // Frames before any announce, and frames with index 0, are ignored.
    if (m_chunk < 0 || index < 1)
        return {};
    const std::string data = frame.substr(4, frame.size() - 5);
    // Chunks are 2048 bytes apart with 1-based 16-byte slots: chunk 1, index 3 starts at 2048 + 32
    // = 2080.
    const size_t at = size_t(m_chunk) * 2048 + size_t(index - 1) * 16;
    // The file grows to fit, and any gap is filled with zeros by the resize.
    if (m_file.size() < at + data.size())
        m_file.resize(at + data.size());
    for (size_t i = 0; i < data.size(); ++i)
        m_file[at + i] = uint8_t(data[i]);
    if (kind == 4 || kind == 5) {
        m_chunkDone = true;
        return Answer{reply(0x1C, 0), 0, false};
    }
    // Frames in the middle of a chunk get no reply; only the frame that finishes a chunk is
    // acknowledged.
    return {};
}

void LegacyRecorder::flashBlock(const std::string &data)
{
    // Little-endian field: a block index for 64-byte payloads, a byte address for 16-byte ones.
    const long field = long(uint8_t(data[1])) | long(uint8_t(data[2])) << 8;
    const size_t n = data.size() - 3;
    long offset;
    // The block index counts 64-byte blocks from 0x6000, so field 0x6002 gives offset 128.
    if (n == 64) {
        offset = (field - 0x6000) * 64;
        if (field < 0x6000)
            ++m_outside;
    } else {
        offset = field - 0x6000;
        // A 16-byte write counts as outside when it starts below 0x6000 or runs past 0xFFFF.
        if (field < 0x6000 || field + long(n) > 0x10000)
            ++m_outside;
    }
    // The first block after a 234 (or the very first block) opens a new module.
    if (m_modules.empty() || m_modules.back().closed)
        m_modules.emplace_back();
    Module &m = m_modules.back();
    ++m.blocks;
    // A block below 0x6000 still counts in `blocks`, but its bytes are dropped.
    if (offset < 0)
        return;
    if (m.bytes.size() < size_t(offset) + n)
        m.bytes.resize(size_t(offset) + n, 0xFF);
    for (size_t i = 0; i < n; ++i)
        m.bytes[size_t(offset) + i] = uint8_t(data[3 + i]);
}

void LegacyRecorder::closeModule()
{
    // A 234 with no open module answers 0x9F.
    if (m_modules.empty() || m_modules.back().closed) {
        m_lastVerdict = 0x9F;
        return;
    }
    Module &m = m_modules.back();
    m.closed = true;
    const size_t index = m_modules.size() - 1;
    // The n-th module is compared with the n-th expected file. Without a file, the answer is 0x9F
    // and the verdict stays -1 (unchecked).
    if (index < m_expected.size()) {
        m.verdict = m.bytes == m_expected[index] ? 1 : 0;
        m_lastVerdict = m.verdict ? 0x9F : 0x92;
    } else {
        m_lastVerdict = 0x9F;
    }
}

std::string LegacyRecorder::flashCommand(const std::vector<Token> &a)
{
    const std::string w = a.empty() ? "" : a[0].text;
    if (w == "expect") {
        std::vector<std::vector<uint8_t>> files;
        // Each file is read whole. A file that cannot be opened returns an error and leaves the
        // earlier expectations and modules as they were.
        for (size_t i = 1; i < a.size(); ++i) {
            FILE *f = fopen(a[i].text.c_str(), "rb");
            if (!f)
                return "err cannot open " + a[i].text;
            std::vector<uint8_t> b;
            uint8_t buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                b.insert(b.end(), buf, buf + n);
            fclose(f);
            files.push_back(std::move(b));
        }
        // Loading new expectations also clears collected modules and the outside count, so
        // counting starts with the next upload.
        m_expected = std::move(files);
        m_modules.clear();
        m_outside = 0;
        return fmt("ok %ld", long(m_expected.size()));
    }
    if (w == "report" && a.size() == 1) {
        // "modules=2 outside=0 | 1 blocks=16 bytes=1024 crc=... equal | 2 ... open"
        std::string out = fmt("ok modules=%ld outside=%ld", long(m_modules.size()), m_outside);
        for (size_t i = 0; i < m_modules.size(); ++i) {
            const Module &m = m_modules[i];
            char buf[160];
            // A module still open reports "open"; a closed one reports its verdict.
            snprintf(buf, sizeof buf, " | %zu blocks=%ld bytes=%zu crc=%08X %s", i + 1, m.blocks, m.bytes.size(),
                     crc32Update(0, m.bytes.data(), m.bytes.size()),
                     !m.closed ? "open" : m.verdict == 1 ? "equal" : m.verdict == 0 ? "differs" : "unchecked");
            out += buf;
        }
        return out;
    }
    return "err usage: flash expect [<file> ...] | flash report";
}

std::string LegacyRecorder::command(const std::vector<Token> &a)
{
    // Decimal (or whatever toNumber accepts) argument i, or nullopt when it is absent.
    auto num = [&](size_t i) -> std::optional<long long> {
        return i < a.size() ? toNumber(a[i].text) : std::nullopt;
    };
    // The whole token must be hex: "1F" gives 31, while "1G" or an empty token gives nullopt.
    auto hexNum = [&](size_t i) -> std::optional<long> {
        if (i >= a.size() || a[i].text.empty())
            return std::nullopt;
        char *end = nullptr;
        const long v = strtol(a[i].text.c_str(), &end, 16);
        return *end ? std::nullopt : std::optional<long>(v);
    };
    // [from <k>] at position i.
    auto fromAt = [&](size_t i, int *from) {
        // Valid only when nothing follows, or exactly `from <k>` follows; anything else is a usage
        // error.
        if (a.size() == i)
            return true;
        if (a.size() == i + 2 && a[i].text == "from" && num(i + 1)) {
            *from = int(*num(i + 1));
            return true;
        }
        return false;
    };
    const std::string w = a.empty() ? "" : a[0].text;
    if (w == "on" || w == "off") {
        on = w == "on";
        return "ok";
    }
    if (w == "text" && a.size() == 2 && (a[1].text == "on" || a[1].text == "off")) {
        textless = a[1].text == "off";
        return "ok";
    }
    if (w == "users" && a.size() == 1)
        return fmt("ok %ld %ld %ld %ld", m_users[0], m_users[1], m_users[2], m_users[3]);
    // Values are stored as they are checked, so a bad fourth value leaves the first three already
    // changed.
    if (w == "users" && a.size() == 5) {
        for (size_t i = 0; i < 4; ++i) {
            const auto v = num(i + 1);
            if (!v || *v < 0 || *v > 255)
                return "err usage: legacy users m1 c1 m2 c2";
            m_users[i] = uint8_t(*v);
        }
        return "ok";
    }
    if (w == "memory" && a.size() == 2) {
        FILE *f = fopen(a[1].text.c_str(), "rb");
        if (!f)
            return "err cannot open " + a[1].text;
        // A shorter file is padded with zeros to 8192 bytes and a longer one is cut; the reply
        // gives the bytes actually read.
        std::vector<uint8_t> m(8192, 0);
        const size_t n = fread(m.data(), 1, m.size(), f);
        fclose(f);
        m_memory = m;
        return fmt("ok %ld", long(n));
    }
    if (w == "nak" && a.size() >= 3) {
        const auto cmd = num(1), count = num(2);
        Fault f;
        size_t next = 3;
        // A fourth token other than "from" is the hex result code; without it the Fault default
        // code 1 is used.
        if (a.size() > 3 && a[3].text != "from") {
            const auto code = hexNum(3);
            if (!code)
                return "err usage: legacy nak <cmd> <n> [<code>] [from <k>]";
            f.code = int(*code);
            next = 4;
        }
        if (!cmd || !count || !fromAt(next, &f.from))
            return "err usage: legacy nak <cmd> <n> [<code>] [from <k>]";
        f.count = int(*count);
        m_nak[int(*cmd)] = f;
        return "ok";
    }
    if (w == "silent" && a.size() >= 2) {
        Fault f;
        // A count of 1 << 30 keeps the silence for practically every later frame, unless `until`
        // lifts it.
        f.count = 1 << 30;
        const auto cmd = num(1);
        // With `until`, `from` stays 0 and the silence starts at once. handle lifts it on the
        // first frame of the named command, before checking faults.
        if (cmd && a.size() == 4 && a[2].text == "until" && num(3))
            f.until = int(*num(3));
        else if (!cmd || !fromAt(2, &f.from))
            return "err usage: legacy silent <cmd> [from <k> | until <cmd>]";
        m_silent[int(*cmd)] = f;
        return "ok";
    }
    if (w == "close" && a.size() == 3 && num(1) && num(2)) {
        // Fields are count, from, code: a single close on the given occurrence.
        m_close[int(*num(1))] = Fault{1, int(*num(2)), 0};
        return "ok";
    }
    if (w == "result" && a.size() == 3 && num(1) && hexNum(2)) {
        m_result[int(*num(1))] = int(*hexNum(2));
        return "ok";
    }
    if (w == "stray" && a.size() == 2 && num(1)) {
        m_strayBefore = int(*num(1));
        return "ok";
    }
    if (w == "extra" && a.size() == 2 && num(1)) {
        m_extra = int(*num(1));
        return "ok";
    }
    if (w == "analysis" && a.size() == 2 && num(1)) {
        m_analysisMs = int(*num(1));
        return "ok";
    }
    if (w == "skip-packet" && a.size() == 2 && num(1)) {
        m_skipPacket = long(*num(1));
        return "ok";
    }
    if (w == "image" && a.size() == 1) {
        // `ref` covers the reference area 0xC000..0xDFFF; `prog` covers 0x6000 up to the program
        // end and is 0 while nothing was written there.
        const uint32_t ref = crc32Update(0, m_image.data() + 0xC000, 0x2000);
        const uint32_t prog =
            m_programEnd >= 0x6000 ? crc32Update(0, m_image.data() + 0x6000, size_t(m_programEnd + 1 - 0x6000)) : 0;
        char buf[200];
        snprintf(buf, sizeof buf, "ok writes=%ld min=%04lX max=%04lX ref=%08X prog=%08X low=%ld bad=%ld", m_writes,
                 m_minAddress < 0 ? 0 : m_minAddress, m_maxAddress < 0 ? 0 : m_maxAddress, ref, prog, m_writesLow,
                 m_badChecksums);
        return buf;
    }
    if (w == "header" && a.size() == 1)
        return "ok " + hexOf(m_header);
    if (w == "datafile" && a.size() == 1) {
        char buf[120];
        snprintf(buf, sizeof buf, "ok announced=%ld size=%zu crc=%08X", m_announced, m_file.size(),
                 crc32Update(0, m_file.data(), m_file.size()));
        return buf;
    }
    if (w == "frames" && a.size() == 1) {
        // Commands in order, runs counted: "228 227 233*512 230".
        std::string out;
        // Equal consecutive commands are run-length counted, so 512 writes in a row print as
        // 233*512.
        for (size_t i = 0; i < m_frames.size();) {
            const int c = uint8_t(m_frames[i][0]) == 0xAA ? uint8_t(m_frames[i][2]) : 28;
            size_t j = i;
            while (j < m_frames.size() && (uint8_t(m_frames[j][0]) == 0xAA ? uint8_t(m_frames[j][2]) : 28) == c)
                ++j;
            out += (out.empty() ? "" : " ") + std::to_string(c);
            if (j - i > 1)
                out += "*" + std::to_string(j - i);
            i = j;
        }
        return "ok " + out;
    }
    if (w == "frame" && a.size() == 2 && num(1)) {
        // Negative indexes count from the end: -1 is the last frame.
        long long i = *num(1);
        if (i < 0)
            i += (long long)m_frames.size();
        if (i < 0 || i >= (long long)m_frames.size())
            return "err no frame";
        return "ok " + hexOf(m_frames[size_t(i)]);
    }
    if (w == "frametime" && a.size() == 3 && num(1) && num(2)) {
        // Milliseconds from frame i to frame j (negative: from the end).
        long long i = *num(1), j = *num(2);
        const long long n = (long long)m_frames.size();
        if (i < 0)
            i += n;
        if (j < 0)
            j += n;
        if (i < 0 || j < 0 || i >= n || j >= n)
            return "err no frame";
        // Both times come from the monotonic clock that handle reads on arrival.
        return "ok " + std::to_string(m_frameTimes[size_t(j)] - m_frameTimes[size_t(i)]);
    }
    if (w == "clear" && a.size() == 1) {
        // Faults, image and modules stay. m_seen restarts, so `from` counts apply afresh to later
        // frames.
        m_frames.clear();
        m_frameTimes.clear();
        m_seen.clear();
        return "ok";
    }
    return "err usage: legacy on|off|text on|off|users|memory|nak|silent|close|result|extra|stray|analysis|skip-packet|image|header|"
           "datafile|frames|frame|frametime|clear";
}

} // namespace sirmon::recsim
