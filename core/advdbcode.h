// The administrator code that opens the database page of the preferences:
// kept in the settings only as a salted SHA-256, never as the code itself.
#pragma once
#include <QByteArray>
#include <QString>

namespace sirmon {

// The length of an administrator code, blanks around it not counted.
inline constexpr int AdvancedCodeLength = 16;

// "salt:" + hex SHA-256 of (salt + code), the form [Main] AdvDBCode holds.
// `salt` is text without ':'; the code is hashed as UTF-8.
QString makeAdvancedCodeEntry(const QString &code, const QString &salt);

// A fresh random salt of 16 bytes as 32 hex digits.
QString newAdvancedCodeSalt();

// True when the trimmed `code` has the code's length and hashes, with the
// salt of `entry`, to the digest of `entry`. An empty or malformed entry
// refuses every code.
bool advancedCodeMatches(const QString &entry, const QString &code);

} // namespace sirmon
