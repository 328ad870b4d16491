// The recorder display's character set and the hexadecimal form of the 32-byte
// patient header the recorder keeps. Pure functions, safe on any thread.
#pragma once
#include <QByteArray>
#include <QString>
#include <array>

namespace sirmon {

using PatientHeader = std::array<quint8, 32>;

// Windows-1250 bytes with the accented Hungarian letters moved to the codes the
// recorder's display shows; a character outside Windows-1250 becomes '?'.
QByteArray toRecorderCharset(const QString &text);
QByteArray toRecorderCharset(QByteArray win1250);

// 64 upper-case hexadecimal digits, two per byte in record order.
QString patientHeaderToHex(const PatientHeader &header);
// Pair k (from 0) that is missing or not a hex number gives the byte value k.
PatientHeader hexToPatientHeader(const QString &hex);

} // namespace sirmon
