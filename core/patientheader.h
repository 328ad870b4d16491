// The patient header: a SHA-1 digest of the patient's identity at creation and
// the recorder's six-character display name, as 64 hexadecimal digits.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

namespace sirmon {

// The value of the read-only patient record.
inline const QString ReadOnlyPatientHeader = QString(64, QLatin1Char('0'));

// True for the values that mean "no header yet": empty and the old placeholder.
bool patientHeaderMissing(const QString &header);

// What makes every header unique: the time and a freshly drawn seed.
// Tests replace both to get a predictable digest.
struct HeaderEntropy
{
    std::function<QDateTime()> now;
    std::function<qint32()> seed;
    static HeaderEntropy system();
};

// The bytes the digest is taken over: name, first name, doctor, TAJ, local time
// ("hh:nn:ss" after the short date) and seed, in Windows-1250, cut at 256 bytes.
QByteArray patientHeaderHashInput(const QString &name, const QString &firstName,
                                  const QString &doctor, const QString &taj,
                                  const QDateTime &now, qint32 seed);

QString makePatientHeader(const QString &name, const QString &firstName,
                          const QString &displayName, const QString &taj,
                          const QString &doctor, const HeaderEntropy &entropy);

} // namespace sirmon
