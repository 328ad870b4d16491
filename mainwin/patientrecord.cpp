/*
 * Checks patient input before a save and rewrites the stored hex header's display-name bytes from
 * the display name.
 */
#include "mainwin/patientrecord.h"
#include "core/recordercharset.h"

namespace sirmon {

MessageId validatePatientInput(const PatientInput &input, bool needMothersName)
{
    if (input.name.trimmed().isEmpty())
        return MessageId::NameRequired;
    if (needMothersName && input.mother.trimmed().isEmpty())
        return MessageId::MotherNameRequired;
    return MessageId::None;
}

QString headerWithDisplayName(const QString &header, const QString &displayName)
{
    PatientHeader bytes = hexToPatientHeader(header);
    // The name is blank-padded before cutting, so "Ann" becomes "Ann" plus three blanks; the
    // conversion result is cut to six bytes again.
    const QByteArray shown =
        toRecorderCharset(displayName.left(6) + QString(6, QLatin1Char(' '))).left(6);
    // Any byte that the conversion left short is filled with a blank, so all six bytes are always
    // written.
    for (int i = 0; i < 6; ++i)
        bytes[26 + i] = quint8(i < shown.size() ? shown[i] : ' ');
    return patientHeaderToHex(bytes);
}

} // namespace sirmon
