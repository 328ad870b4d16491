// Command line tokens, byte notations and checksums of the simulated recorder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sirmon::recsim {

struct Token {
    std::string text; // escapes already resolved when quoted
    bool quoted = false;
};

// Splits at blanks; "..." is one token with C escapes (\r \n \t \0 \\ \" \xNN).
// nullopt when a quote is left open or an escape is malformed.
std::optional<std::vector<Token>> tokenize(const std::string &line);

// Bytes of one token: quoted text as is, else an even number of hex digits.
std::optional<std::string> tokenBytes(const Token &token);

std::string toHex(const std::string &bytes);

// Parses a whole decimal number.
std::optional<long long> toNumber(const std::string &text);

uint32_t crc32Update(uint32_t crc, const void *data, size_t n);

} // namespace sirmon::recsim
