/*
 * Splits the simulated recorder's command lines into tokens, turns tokens into raw bytes and bytes
 * into hex text, reads decimal numbers and computes CRC-32. tokenize resolves escapes once, so
 * tokenBytes only decodes hex for bare tokens, and hexValue serves both.
 */
#include "tools/recsim/tokens.h"

#include <cctype>
#include <cstdlib>

namespace sirmon::recsim {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// A blank or empty line gives an empty list. A quote opens a quoted token only as the token's
// first character: ab"c stays one bare token, while "ab"cd gives quoted ab, then bare cd, since a
// closing quote needs no blank after it.
std::optional<std::vector<Token>> tokenize(const std::string &line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        Token token;
        if (line[i] != '"') {
            while (i < line.size() && !isspace(static_cast<unsigned char>(line[i])))
                token.text += line[i++];
            tokens.push_back(token);
            continue;
        }
        token.quoted = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                token.text += c;
                continue;
            }
            if (i >= line.size())
                return std::nullopt;
            c = line[i++];
            switch (c) {
            case 'r': token.text += '\r'; break;
            case 'n': token.text += '\n'; break;
            case 't': token.text += '\t'; break;
            case '0': token.text += '\0'; break;
            case '\\': token.text += '\\'; break;
            case '"': token.text += '"'; break;
            case 'x': {
                // Exactly two digits must follow: \x41 adds byte 0x41, while \x4 at the end of the
                // line fails.
                if (i + 2 > line.size() || hexValue(line[i]) < 0 || hexValue(line[i + 1]) < 0)
                    return std::nullopt;
                token.text += char(hexValue(line[i]) * 16 + hexValue(line[i + 1]));
                i += 2;
                break;
            }
            default:
                return std::nullopt;
            }
        }
        if (!closed)
            return std::nullopt;
        tokens.push_back(token);
    }
    return tokens;
}

std::optional<std::string> tokenBytes(const Token &token)
{
    if (token.quoted)
        return token.text;
    const std::string &t = token.text;
    // Bare text is read as hex pairs: "0a1B" gives bytes 0x0A and 0x1B; an odd count or a non-hex
    // digit fails the whole token.
    if (t.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < t.size(); i += 2) {
        const int hi = hexValue(t[i]), lo = hexValue(t[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
    }
    return out;
}

std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Each byte gives two upper-case digits, so byte 0x0A becomes "0A".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<long long> toNumber(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    // strtoll skips leading blanks and accepts a sign, but the end check rejects trailing text:
    // "-7" gives -7, "12a" gives nullopt.
    const long long v = strtoll(text.c_str(), &end, 10);
    if (*end != '\0')
        return std::nullopt;
    return v;
}

// A table-driven reflected CRC-32 whose table is filled once. Because the value is inverted on
// entry and again on exit, passing 0 starts a checksum and passing an earlier result continues it;
// with n of 0 the crc comes back unchanged.
uint32_t crc32Update(uint32_t crc, const void *data, size_t n)
{
    static uint32_t table[256];
    static const bool ready = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)ready;
    const auto *p = static_cast<const unsigned char *>(data);
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace sirmon::recsim
