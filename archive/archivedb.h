// The archive's rows in the program's database: the import's store and the
// export's source on the data module, and the partner expansion of a recording
// selection that the export relies on.
#pragma once
#include "core/database.h"
#include "archive/archivemerge.h"
#include "archive/archivewriter.h"

#include <QHash>
#include <QSqlQuery>
#include <memory>

namespace sirmon {

class Database;
class WriteScope;

// Statement fragments that carry timestamps as milliseconds from the archive's
// day zero, converted by the engine. The driver hands a stored time back as a
// local QDateTime, which is invalid inside a daylight-saving gap (02:30 on the
// last Sunday of March would come back as no date at all), so no archive path
// lets a timestamp pass through QDateTime.
QString stampColumn(const QString &column);  // the column as BIGINT milliseconds
QString stampParam();                        // a '?' taking milliseconds (or null)
QVariant stampValue(std::optional<ArchiveStamp> stamp);
std::optional<ArchiveStamp> stampFromColumn(const QVariant &v);

// One transaction of the data module's write connection with the statements
// prepared in it, and the text of the last database failure: what the import's
// store and the export's source share.
class ArchiveTransaction
{
public:
    ArchiveTransaction(Database &dm, QString lostText);
    ~ArchiveTransaction();

    // Ends any transaction still open, then starts one.
    bool open();
    bool commit();
    // Drops the statements and rolls back unless committed.
    void close();
    QSqlQuery &statement(const QString &sql);
    // Runs `f` inside the open transaction; a DbError becomes error().
    template <typename F> bool guarded(F &&f);
    const QString &error() const { return m_error; }

private:
    Database &m_dm;
    QString m_lostText;
    std::unique_ptr<WriteScope> m_scope;
    // Held while the transaction is open: other writes wait for it.
    std::unique_ptr<Database::WriteHold> m_hold;
    QHash<QString, QSqlQuery> m_statements;
    QString m_error;
};

// The import's store: one write transaction of the data module from begin() to
// commit(); statements are prepared once per transaction.
class DbArchiveStore : public ArchiveStore
{
public:
    explicit DbArchiveStore(Database &dm);
    ~DbArchiveStore() override;

    bool begin() override;
    bool commit() override;
    void rollback() override;
    QString lastError() const override { return m_tx.error(); }

    bool findPatientByHeader(const QString &header, std::optional<qint32> &code) override;
    bool readPatientNames(qint32 code, std::optional<StoredPatientNames> &names) override;
    bool findPatientByTaj(const QString &taj, std::optional<qint32> &code) override;
    bool findPatientByNames(const QString &name, const QString &firstName, const QString &mother,
                            std::optional<qint32> &code) override;
    bool insertPatient(const ArchivePatient &p, qint32 &code) override;
    bool updatePatient(qint32 code, const ArchivePatient &p) override;

    bool findRecording(qint32 patientCode, std::optional<ArchiveStamp> ekgDate, qint32 kind,
                       std::optional<StoredRecording> &found) override;
    bool insertRecording(qint32 patientCode, const ArchiveRecording &r, qint32 &code) override;
    bool updateRecording(qint32 code, const ArchiveRecording &r) override;
    bool setPartner(qint32 code, std::optional<qint32> partnerCode) override;

private:
    ArchiveTransaction m_tx;
};

// The export's source: counts and rows read inside one snapshot transaction of
// the data module's write connection, which is rolled back at the end (it
// never writes).
class DbArchiveSource : public ArchiveSource
{
public:
    explicit DbArchiveSource(Database &dm);
    ~DbArchiveSource() override;

    bool beginSnapshot() override;
    void endSnapshot() override;
    QString lastError() const override { return m_tx.error(); }

    bool readPatient(qint32 code, std::optional<ArchivePatient> &p) override;
    bool recordingCodes(qint32 patientCode, const std::optional<ArchivePeriod> &period,
                        QList<qint32> &codes) override;
    bool readRecording(qint32 code, std::optional<ArchiveRecording> &r) override;

private:
    ArchiveTransaction m_tx;
};

// A recording selection extended by the partner recordings linked through
// KUTYUID: for each selected code in list order (codes selected on the way
// are visited too when they come later), its partner is the recording its
// KUTYUID names when that exists, else the first recording whose KUTYUID names
// it; every list item with that code becomes selected. Throws DbError.
QList<bool> selectLinkedRecordings(Database &dm, const QList<qint32> &listCodes, QList<bool> selected);

// Latest recording date in [from, to) (either bound may be unset), for the
// export window's proposed file name. Throws DbError.
std::optional<ArchiveStamp> latestRecordingInPeriod(Database &dm, const ArchivePeriod &period);

} // namespace sirmon
