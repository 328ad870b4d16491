// One patient row as the patient fields show and edit it, the rules a save must
// pass, and how the stored header follows a save.
#pragma once
#include "core/messageid.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVariant>

namespace sirmon {

// A PATIENT row as read.
struct PatientRecord
{
    qint32 code = 0;
    QString name;
    QString firstName;      // KERESZTNEV
    QString mother;
    QDate born;             // invalid when none is stored
    QString sex;            // stored letter, normally "F" or "N"
    QString taj;
    double height = 0;
    double weight = 0;
    QString doctor;
    QString diagnosis;      // the anamnesis memo
    QString comment;
    QString displayName;    // BECENEV: the first six characters of BECENEV2
    QString displayName2;   // BECENEV2
    QString header;
    QString gdtId;
};

// What the editable fields hold at save time (plus the hidden display names).
struct PatientInput
{
    QString name;           // untrimmed, as typed
    QString firstName;
    QString mother;
    QDate born;             // invalid: the date edit is empty
    QString sex;            // "F", "N" or empty for no choice
    QString taj;
    int height = 0;
    double weight = 0;
    QString doctor;
    QString diagnosis;
    QString displayName;    // displayNameEdit
    QString displayName2;   // displayName2Edit
};

// None when the input may be saved, else the message to show: an empty name,
// or an empty mother's name when it is required.
MessageId validatePatientInput(const PatientInput &input, bool needMothersName);

// The stored header with bytes 26..31 replaced by the first six characters of
// the display name, blank-padded, in the recorder's character set.
QString headerWithDisplayName(const QString &header, const QString &displayName);

} // namespace sirmon
