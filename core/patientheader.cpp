/*
 * Builds the hexadecimal patient header: a digest over the patient's identity, the time and a
 * random seed, followed by the display name in the recorder's character set. makePatientHeader
 * takes the time and seed from the caller's HeaderEntropy where set and from the system otherwise.
 * It then fills a 32-byte record and formats it through patientHeaderToHex.
 */
#include "core/patientheader.h"
#include "core/codepage.h"
#include "core/datefmt.h"
#include "core/globals.h"
#include "core/recordercharset.h"
#include "core/securehash.h"

#include <QRandomGenerator>

namespace sirmon {

bool patientHeaderMissing(const QString &header)
{
    const QString h = header.trimmed();
    // Whitespace is trimmed first, so "   " also means no header.
    return h.isEmpty() || h == QLatin1String("HEADERHEADERHEADER");
}

HeaderEntropy HeaderEntropy::system()
{
    // The seed comes from the system's random source rather than the clock, so
    // two headers made within the same clock tick still differ.
    return {[] { return QDateTime::currentDateTime(); },
            [] { return qint32(QRandomGenerator::system()->generate()); }};
}

QByteArray patientHeaderHashInput(const QString &name, const QString &firstName,
                                  const QString &doctor, const QString &taj,
                                  const QDateTime &now, qint32 seed)
{
    const QString when = formatDateTime(ShortDateFormat + QStringLiteral(" hh:nn:ss"), now);
    const QString text = name + firstName + doctor + taj + when + QString::number(seed);
    // The text is encoded before the cut, so the 256 counts bytes, not characters.
    return encodeText(text, CodePage::Windows1250).left(256);
}

QString makePatientHeader(const QString &name, const QString &firstName,
                          const QString &displayName, const QString &taj,
                          const QString &doctor, const HeaderEntropy &entropy)
{
    const HeaderEntropy sys = HeaderEntropy::system();
    // Each part falls back on its own, so a test may fix only the time and still draw a system
    // seed.
    const QDateTime now = entropy.now ? entropy.now() : sys.now();
    const qint32 seed = entropy.seed ? entropy.seed() : sys.seed();

    SecureHash hash;
    const auto digest = SecureHash::digestBytes(
        hash.hashBuffer(patientHeaderHashInput(name, firstName, doctor, taj, now, seed)));

    PatientHeader record{};
    // Bytes 0 and 1 stay zero from record{}. The digest starts at byte 2, and any bytes it does
    // not reach before 26 stay zero as well.
    std::copy(digest.begin(), digest.end(), record.begin() + 2);
    // Padding guarantees six characters: "Kiss" becomes "Kiss  " in bytes 26 to 31.
    const QByteArray shown = toRecorderCharset(displayName.left(6) + QString(6, QLatin1Char(' ')));
    for (int i = 0; i < 6; ++i)
        record[26 + i] = quint8(shown[i]);
    return patientHeaderToHex(record);
}

} // namespace sirmon
