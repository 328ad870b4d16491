// The patient records behind the main window's patient part: the list under the
// active filter, one patient's row, saves, header upkeep and deletes. Reads use
// the data module's read connection; every write is one WriteScope.
#pragma once
#include "core/database.h"
#include "mainwin/patientfilter.h"
#include "mainwin/patientrecord.h"

#include <QList>
#include <QString>
#include <optional>

namespace sirmon {

// How far a delete got: `done` items went; `error` is the database's text of
// the failure that stopped it (empty when everything went).
struct DeleteOutcome
{
    int done = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

class PatientStore
{
public:
    explicit PatientStore(Database &dm);
    Database &dm() { return m_database; }

    // The list statement in force (the unfiltered one at first).
    void setListQuery(PatientListQuery query) { m_query = std::move(query); }
    const PatientListQuery &listQuery() const { return m_query; }

    // Rows of the list statement in its order. Raises DbError.
    QList<PatientNameRow> loadNames();
    // The number of rows the same statement gives. Raises DbError.
    int countNames();

    std::optional<PatientRecord> readPatient(qint32 code);

    // Writes a new patient and returns the code this very insert got; raises DbError.
    qint32 insertPatient(const PatientInput &input);
    // Rewrites the patient's editable columns; COMMENT, GDT_ID, HEADER, KUTYUID
    // and KUTYUPROFILE keep what is stored. Raises DbError, also when the row is gone.
    void updatePatient(qint32 code, const PatientInput &input);
    // After a save: a patient without a header gets a new one, any other gets
    // its display-name bytes refreshed; the read-only header stays as it is.
    // Own transaction; returns the stored header. Raises DbError.
    QString updateHeaderAfterSave(qint32 code, const PatientInput &input);

    // Each patient with all its recordings in its own transaction, in the order
    // given; stops at the first failure, earlier patients stay deleted.
    DeleteOutcome deletePatients(const QList<qint32> &codes);
    // The recordings in one transaction; recordings pointing to one of them
    // lose the link. With `paramFile` set, and only after the commit, each
    // deleted recording is reported there: [Main] FelvetelDB counts up and
    // [Paciens1] Felvetel<n> = "(yyyy.mm.dd.hh:nn:ss)".
    DeleteOutcome deleteRecordings(const QList<qint32> &codes, const QString &paramFile = {});

private:
    Database &m_database;
    PatientListQuery m_query;
};

// The date-time text a parameter file gets for a deleted recording.
QString paramFileRecordingTime(const QDateTime &ekgDate);

} // namespace sirmon
