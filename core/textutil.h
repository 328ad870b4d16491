// Small text helpers shared by every window: code pages, file names, CSV fields.
#pragma once
#include <QByteArray>
#include <QString>

namespace sirmon {

// The most characters toOem and fromOem convert; the rest is cut off.
inline constexpr int OemTextLimit = 1024;

// First 1024 characters converted Windows-1250 <-> OEM (CP852), as GDT files need.
// A character outside Windows-1250 or CP852 becomes '?'.
QByteArray toOem(const QString &s);
QString fromOem(const QByteArray &s);

// A file name made from a patient's name: accented vowels folded, control
// characters, blanks, path separators and '*', '.', ':', '?' dropped.
QString safeFileName(const QString &s);
// Each character of `fromChars` in `text` becomes the one at the same place in
// `toChars`; one without a counterpart stays.
QString translateChars(const QString &text, const QString &fromChars, const QString &toChars);
// The accented letters export and mail file names fold, and their plain letters.
extern const QString AccentedLetters;   // "áÁéÉíÍóÓüÜöÖőŐűŰúÚ"
extern const QString PlainLetters;      // "aAeEiIoOuUoOoOuUuU"
int signOf(long double x);
// ProgramDir + the language file of `index` (0..15); ProgramDir alone otherwise.
QString languageFileName(int index);
// N-th comma-separated field (1-based; N <= 1 the first), untrimmed; "" past the last.
QString getCsvField(const QString &text, int n);
// Field N as an integer ("0x" prefix: hexadecimal); -1 when it is not a number.
int getCsvInt(const QString &text, int n);

} // namespace sirmon
