/*
 * Keeps the answer file that measuring windows fill: start writes the fixed header once, each
 * append reads the current file and writes it back with one more block, and patchLength only
 * rewrites when the length digits are stale. Every write goes through replaceFile, which refuses
 * anything past MaxSize, sets the record length to the final size and only then replaces the file.
 * The started flag is the state these calls share: append fails and patchLength does nothing until
 * start has succeeded.
 */
#include "core/gdtanswer.h"

#include "core/safefile.h"

namespace sirmon {

namespace {
// The first line "0138000" plus "6310" and CR LF fills bytes 0 to 12, and the second line's "014"
// and "8100" fill bytes 13 to 19, so its five-character content starts at byte 20.
constexpr qsizetype LengthOffset = 20;   // after "01380006310\r\n0148100"
constexpr qsizetype LengthDigits = 5;
} // namespace

void GdtAnswer::setRecordLength(QByteArray *bytes)
{
    // Shorter than 25 bytes there are no length digits to fill, so the bytes stay untouched.
    if (bytes->size() < LengthOffset + LengthDigits)
        return;
    // A 230-byte answer gets "00230"; rightJustified never cuts, and left(5) keeps the replacement
    // at exactly five bytes, so the size that was just counted stays true.
    const QByteArray digits = QByteArray::number(bytes->size()).rightJustified(LengthDigits, '0');
    bytes->replace(LengthOffset, LengthDigits, digits.left(LengthDigits));
}

bool GdtAnswer::replaceFile(QByteArray bytes)
{
    if (bytes.size() > MaxSize) {
        m_error = QStringLiteral("answer would exceed %1 bytes").arg(MaxSize);
        return false;
    }
    setRecordLength(&bytes);
    // Never written in place: whoever can write the exchange folder could
    // otherwise point the answer at any file of the user.
    return replaceFileSafely(m_path, bytes, &m_error);
}

bool GdtAnswer::readCurrent(QByteArray *bytes)
{
    return readRegularFile(m_path, MaxSize, bytes, &m_error, LinkPolicy::Refuse);
}

bool GdtAnswer::start(const GdtAnswerHeader &h)
{
    if (m_started)
        return true;
    QList<GdtLine> lines = {{QStringLiteral("8000"), QStringLiteral("6310")},
                            {QStringLiteral("8100"), QStringLiteral("xxxxx")},
                            {QStringLiteral("9218"), QStringLiteral("02.10")},
                            {QStringLiteral("3000"), h.patientId}};
    if (!h.name.trimmed().isEmpty())
        lines.append({QStringLiteral("3101"), h.name});
    if (!h.firstName.trimmed().isEmpty())
        lines.append({QStringLiteral("3102"), h.firstName});
    // Dates before 1899-12-31 are left out of the header.
    if (h.birthDate.isValid() && h.birthDate >= QDate(1899, 12, 31))
        lines.append({QStringLiteral("3103"), h.birthDate.toString(QStringLiteral("ddMMyyyy"))});
    if (!replaceFile(encodeGdtLines(lines)))
        return false;
    m_started = true;
    return true;
}

bool GdtAnswer::append(const QList<GdtLine> &block)
{
    if (!m_started) {
        m_error = QStringLiteral("answer not started");
        return false;
    }
    QByteArray current;
    // On a failed read nothing is written, and a failed replace keeps the previous file, so the
    // answer only ever grows by whole blocks.
    return readCurrent(&current) && replaceFile(current + encodeGdtLines(block));
}

bool GdtAnswer::patchLength()
{
    if (!m_started)
        return true;
    QByteArray bytes;
    if (!readCurrent(&bytes))
        return false;
    const QByteArray before = bytes;
    setRecordLength(&bytes);
    // The write is skipped when the digits already match the size.
    return bytes == before || replaceFile(bytes);
}

bool gdtAnswerWanted(int mode, bool newlyStored, const std::function<bool()> &askUser)
{
    switch (mode) {
    case 0: return true;
    // Without a callback, asking counts as a no.
    case 1: return askUser && askUser();
    case 2: return newlyStored;
    default: return false;
    }
}

} // namespace sirmon
