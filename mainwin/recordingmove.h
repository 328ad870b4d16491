// Moving recordings to another patient. Recordings of the older recorder family
// (kinds 1 to 4) carry their patient's header in bytes 2..31 of the block, so
// they take the target's.
#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

namespace sirmon {

class Database;

// Kinds whose block carries the patient header.
constexpr bool kindCarriesPatientHeader(int kind) { return kind >= 1 && kind <= 4; }

// The patient's header as stored; a patient without one (null, empty or the
// placeholder) first gets one made from its row, as the start-up fill makes
// them, in its own write. Throws DbError.
QString ensurePatientHeader(Database &dm, qint32 patientCode);

// Bytes 2..31 of `block` replaced by those of the header (64 hex digits);
// everything else as it was. Blocks shorter than 32 bytes are returned unchanged.
QByteArray withPatientHeader(QByteArray block, const QString &headerHex);

// Moves each recording, in order, in a write of its own. A recording without
// its row or block refuses the whole move before anything is written
// (DbError with message EcgDataNotFound and its code). A later failure throws DbError; the
// recordings moved before it stay moved. Returns how many moved.
int moveRecordings(Database &dm, const QList<qint32> &codes, qint32 targetPatient, const QDateTime &now);

// "Biztos benne? ( 2 ECG: Teszt Egy -> Teszt Kettő )".
QString moveConfirmationText(int count, const QString &name, const QString &firstName,
                             const QString &targetName);

} // namespace sirmon
