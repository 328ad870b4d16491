/*
 * Moves recordings from one patient to another and rewrites the embedded patient header for kinds
 * that carry one. moveRecordings first checks that every selected block exists. It then settles
 * the target's header once through ensurePatientHeader. Finally it moves each recording in its own
 * WriteScope, patching bytes 2..31 of header-carrying blocks with withPatientHeader.
 */
#include "mainwin/recordingmove.h"

#include "core/dbsql.h"
#include "core/database.h"
#include "core/patientheader.h"
#include "core/recordercharset.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "mainwin/recordinglist.h"

#include <QByteArray>
#include <QSqlQuery>

namespace sirmon {

namespace {

bool headerMissing(const QVariant &header)
{
    const QString h = header.toString().trimmed();
    // The header counts as missing when it is null, blank after trimming, or the fixed placeholder
    // text.
    return header.isNull() || h.isEmpty() || h == QLatin1String("HEADERHEADERHEADER");
}

} // namespace

QString ensurePatientHeader(Database &dm, qint32 patientCode)
{
    QSqlQuery q = dm.openSql(
        QStringLiteral("select code,name,KERESZTNEV,TAJ,BECENEV,header from patient where code=?"), {patientCode});
    // A missing patient throws before anything is written.
    if (!q.isValid())
        throw DbError(QStringLiteral("Patient %1 not found").arg(patientCode));
    const QString name = q.value(1).toString();
    const QString firstName = q.value(2).toString();
    const QString taj = q.value(3).toString();
    const QString displayName = q.value(4).toString();
    const QVariant header = q.value(5);
    // The read is finished before a write scope is opened.
    q.finish();
    if (!headerMissing(header))
        return header.toString().trimmed();
    // Without this the copy would write the converter's filler bytes into the
    // recording instead of a patient's identity.
    const QString made = dm.makePatientHeader(name, firstName, displayName, taj);
    // The header write commits on its own, so it stays even if a later move fails.
    WriteScope w(dm);
    w.execSql(dbsql::SetPatientHeader, {made, patientCode});
    w.commit();
    return made;
}

QByteArray withPatientHeader(QByteArray block, const QString &headerHex)
{
    if (block.size() < 32)
        return block;
    const PatientHeader h = hexToPatientHeader(headerHex);
    // Index i of the decoded header goes to index i of the block, while bytes 0, 1 and 32 onward
    // keep their values.
    for (int i = 2; i < 32; ++i)
        block[i] = char(h[std::size_t(i)]);
    return block;
}

int moveRecordings(Database &dm, const QList<qint32> &codes, qint32 targetPatient, const QDateTime &now)
{
    // A recording whose row or block is gone is not moved, nor any other of
    // the selection: a move would write an empty block in its place.
    for (const qint32 code : codes) {
        QSqlQuery q = dm.openSql(QStringLiteral("select ekg from ecg where code=?"), {code});
        const bool present = q.isValid() && !q.value(0).isNull() && !q.value(0).toByteArray().isEmpty();
        q.finish();
        if (!present)
            throw DbError(MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')'));
    }

    // The header is settled before any recording moves, in its own write.
    QString header;
    // The header is looked up once, at the first carrying kind; when no kind carries one it stays
    // empty and no block is patched.
    for (const qint32 code : codes)
        if (kindCarriesPatientHeader(storedRecordingKind(dm, code))) {
            header = ensurePatientHeader(dm, targetPatient);
            break;
        }

    int moved = 0;
    for (const qint32 code : codes) {
        WriteScope w(dm);
        w.execSql(QStringLiteral("update ecg set patientcode=? where code=?"), {targetPatient, code});
        // The read-back runs inside the same scope as the update, so it sees this recording's row
        // as the move wrote it.
        QSqlQuery q = w.execSql(QStringLiteral("select ekgtype, ekg from ecg where code=?"), {code});
        int kind = 1;
        QByteArray block;
        if (q.next()) {
            bool ok = false;
            // A null or non-numeric ekgtype counts as kind 1, the same rule storedRecordingKind
            // applies.
            kind = q.value(0).toInt(&ok);
            if (!ok || q.value(0).isNull())
                kind = 1;
            block = q.value(1).toByteArray();
        }
        q.finish();
        // The block is rewritten, and lastmod set, only for carrying kinds when a header was
        // settled; other moves keep their block and lastmod.
        if (kindCarriesPatientHeader(kind) && !header.isEmpty())
            w.execSql(QStringLiteral("update ecg set ekg=?, lastmod=? where code=?"),
                      {withPatientHeader(block, header), now, code});
        w.commit();
        // A recording is counted only after its commit, so the result is the number committed
        // before any failure.
        ++moved;
    }
    return moved;
}

QString moveConfirmationText(int count, const QString &name, const QString &firstName, const QString &targetName)
{
    // The names are trimmed before being joined, with one blank between family and first name.
    return MessageTable[MessageId::AreYouSure] + QStringLiteral(" ( ") + QString::number(count) + QStringLiteral(" ECG: ")
           + name.trimmed() + QLatin1Char(' ') + firstName.trimmed() + QStringLiteral(" -> ")
           + targetName.trimmed() + QStringLiteral(" )");
}

} // namespace sirmon
