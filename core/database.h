// The data module: the program's one database, its read and write connections,
// the shared statements and the helpers every window reads and writes through.
#pragma once
#include "core/dberror.h"
#include "core/dbparams.h"
#include "core/patientheader.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>

namespace sirmon {

// Settings the data module needs from the settings file ([Main] FBDB,
// [Main] FBPassword, [Orvos] Nev), with their built-in defaults.
struct DbSettings
{
    QString fbdb = QStringLiteral("~/vistu/ujdb");
    QString fbPassword = QStringLiteral("quillbox7");  // never logged, shown or written back
    QString doctorName;
};

// One row of the patient name list.
struct PatientNameRow
{
    qint32 code = 0;
    QString name;
    QString firstName;
};

class WriteScope;

// Where a "host:path" or "host/port:path" database name points.
struct DbServerAddress
{
    QString host;
    quint16 port = 3050;
};

// How long a server may take to accept the connection before the open fails.
constexpr int DbConnectTimeoutMs = 10000;

class Database
{
public:
    explicit Database(DbSettings settings = {});
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    DbSettings &settings() { return m_settings; }

    // The database the FBDB text names: trimmed, "~" for the home folder; its
    // "VISTU_0.DBF" (any letter case) when that file exists, else the text as
    // given (a database file, or "host:path" of a server).
    static QString databaseNameFor(const QString &fbdb);
    // The server of a database name, none for a local file (the embedded
    // engine). A single letter before ":" is a drive, not a host.
    static std::optional<DbServerAddress> serverOf(const QString &databaseName);

    // Opens both connections when not yet open; raises DbError with the
    // driver's message when the database cannot be opened. A server that does
    // not take the connection within connectTimeoutMs fails with a message
    // naming it, and so does a server that refuses the login.
    void open();
    bool isOpen() const;
    void close();
    // Runs `alone` with the read connection closed, so that the write
    // connection is this program's only attachment (the engine adds a
    // database file only for the sole attachment), and opens it again after.
    void withReadConnectionClosed(const std::function<void()> &alone);
    QString databaseName() const { return m_databaseName; }

    // Reads, on the read connection: every statement runs in its own short
    // transaction and so sees every committed write. Forward-only.
    // Runs `sql` and stands on its first row (isValid() false when there is none).
    QSqlQuery openSql(const QString &sql, const SqlArgs &args = {});
    // First column of the first row as text; "" for no row and for NULL.
    QString queryValue(const QString &sql, const SqlArgs &args = {});
    // A prepared read statement for named parameters; run it with openQuery.
    QSqlQuery setSql(const QString &sql);
    void openQuery(QSqlQuery &query);
    static void clearParams(QSqlQuery &query);

    // The write transaction: true between its start and its commit or rollback.
    bool inWriteTransaction() const { return m_inWrite; }
    // Does nothing while a hold is in force: the holder's transaction stays.
    void rollbackIfActive();

    // A long transaction (an archive import or export) that lets window
    // events run while it is open holds the write connection: meanwhile a new
    // write scope is refused (DbError) instead of dropping it, and writes
    // passed to runWhenWritable wait. Take the hold after opening the scope
    // and release it before ending it.
    class WriteHold
    {
    public:
        explicit WriteHold(Database &dm);
        ~WriteHold();
        WriteHold(const WriteHold &) = delete;
        WriteHold &operator=(const WriteHold &) = delete;

    private:
        Database &m_db;
    };
    bool writesHeld() const { return m_writeHolds > 0; }
    // Runs `write` now, or, while a hold is in force, from the event loop once
    // the last hold has ended, in the order given.
    void runWhenWritable(std::function<void()> write);

    qint32 ecgCodeByDeviceId(qint32 id);
    QString patientHeightText(qint32 code);
    QString patientWeightText(qint32 code);
    QList<PatientNameRow> patientNames();

    // Tags of a recording. The vocabularies are filled by the dictionary page
    // but nothing tags recordings, so these report no tags.
    QString ecgSportTexts(const QString &ecgCode, int maxLen);
    QString ecgPatientComplaintTexts(const QString &ecgCode, int maxLen);
    QString ecgPatientGroupTexts(const QString &ecgCode, int maxLen);
    QString ecgPatientDiagnosisTexts(const QString &ecgCode, int maxLen);
    QString ecgComplaintTexts(const QString &ecgCode, int maxLen);
    QString ecgDrugTexts(const QString &ecgCode, int maxLen);
    QString ecgRhythmDiagnosisTexts(const QString &ecgCode, int maxLen);
    QString ecgDepolDiagnosisTexts(const QString &ecgCode, int maxLen);
    QString ecgRepolDiagnosisTexts(const QString &ecgCode, int maxLen);
    QString joinQueryTexts(const QString &sql, const SqlArgs &args, int maxLen);

    // The patient insert (ending in "returning CODE") and update, set at start.
    void setPatientSqlTexts();
    QString patientInsSql;
    QString patientModSql;

    QString makePatientHeader(const QString &name, const QString &firstName,
                              const QString &displayName, const QString &taj);
    // Gives every patient without a header one, one write per patient.
    void fillMissingPatientHeaders();

    // Test seams: the header's clock and seed; a fault raised just before a
    // write's commit is treated as a failed commit.
    HeaderEntropy headerEntropy = HeaderEntropy::system();
    std::function<void()> beforeCommit;
    int connectTimeoutMs = DbConnectTimeoutMs;

    // A connection that broke (the server went away or restarted) is opened
    // anew by the next read or write; a write that was under way when it broke
    // fails and is rolled back by the server. True until the reopen.
    bool connectionLost() const { return m_lost; }

private:
    friend class WriteScope;
    QSqlDatabase readDb() const;
    QSqlDatabase writeDb() const;
    QSqlQuery prepare(const QSqlDatabase &db, const QString &sql);
    void exec(QSqlQuery &query, const SqlArgs &args);
    quint64 startWrite();
    void commitWrite();
    DbError failure(const QSqlError &error);
    void reopenIfLost();
    void probeServer(const DbServerAddress &server) const;
    template <typename F> auto readWithReopen(F &&read);

    DbSettings m_settings;
    QString m_readName;
    QString m_writeName;
    QString m_databaseName;
    bool m_inWrite = false;
    bool m_lost = false;
    quint64 m_writeGeneration = 0;
    int m_writeHolds = 0;
    QList<std::function<void()>> m_heldWrites;
};

// The one instance of the program, created first at start.
extern Database *appDatabase;

// First column of the query's current row as text; "" for none and for NULL.
QString firstColumnText(QSqlQuery &query);

} // namespace sirmon
