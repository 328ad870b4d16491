/*
 * Converts Windows-1250 text into the recorder display's byte codes, and moves the 32-byte patient
 * header to and from its hexadecimal form. recorderCode maps single bytes, toRecorderCharset
 * applies it across a buffer, and hexDigit serves the parser.
 */
#include "core/recordercharset.h"
#include "core/codepage.h"

namespace sirmon {
namespace {

quint8 recorderCode(quint8 c)
{
    switch (c) {
    case 193: return 8;    // Á
    case 225: return 9;    // á
    case 201: return 10;   // É
    case 233: return 11;   // é
    case 211: return 12;   // Ó
    case 243: return 13;   // ó
    case 218: return 14;   // Ú
    case 250: return 15;   // ú
    case 214: return 153;  // Ö
    case 246: return 148;  // ö
    case 213: return 139;  // Ő
    case 245: return 138;  // ő
    case 220: return 129;  // Ü
    case 252: return 154;  // ü
    case 219: return 251;  // Ű
    case 251: return 235;  // ű
    // Any byte not listed passes through unchanged, plain ASCII included.
    default: return c;     // Í and í included: the display has no glyph for them
    }
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

} // namespace

QByteArray toRecorderCharset(QByteArray win1250)
{
    // The array is taken by value and changed in place, so the caller's bytes stay as they were.
    for (char &c : win1250)
        c = char(recorderCode(quint8(c)));
    return win1250;
}

QByteArray toRecorderCharset(const QString &text)
{
    return toRecorderCharset(encodeText(text, CodePage::Windows1250));
}

QString patientHeaderToHex(const PatientHeader &header)
{
    // toHex gives lower-case digits; upper-casing turns byte 0xab into "AB".
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(header.data()), int(header.size())).toHex().toUpper());
}

PatientHeader hexToPatientHeader(const QString &hex)
{
    PatientHeader out{};
    for (int k = 0; k < int(out.size()); ++k) {
        // Both digits need the pair to be complete. A 63-digit string leaves pair 31 short, so
        // byte 31 becomes 31, and "1G" at pair 3 gives byte 3.
        const int hi = 2 * k + 1 < hex.size() ? hexDigit(hex[2 * k]) : -1;
        const int lo = 2 * k + 1 < hex.size() ? hexDigit(hex[2 * k + 1]) : -1;
        out[k] = (hi < 0 || lo < 0) ? quint8(k) : quint8(hi * 16 + lo);
    }
    return out;
}

} // namespace sirmon
