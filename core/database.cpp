/*
 * Holds one Firebird database through two named Qt SQL connections: one for reads and one for the
 * write transaction. Each read goes through readWithReopen. failure() turns a driver error into a
 * DbError and flags a lost connection, and readWithReopen then reopens both connections and runs
 * the read a second time. Writes run between startWrite and commitWrite or rollbackIfActive. Each
 * of these steps raises m_writeGeneration, so the number startWrite returns identifies one
 * transaction. A WriteHold counts long transactions: while any hold exists, new writes are refused
 * and the writes passed to runWhenWritable are queued.
 */
#include "core/database.h"
#include "core/dbsql.h"
#include "core/debuglog.h"
#include "core/writescope.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace sirmon {

// Null until the program creates its one instance.
Database *appDatabase = nullptr;

namespace {

// Gives each instance its own connection names, so that two Database objects never share a named
// QSqlDatabase connection.
std::atomic<int> instanceCounter{0};

// Expands only a lone "~" or a leading "~/"; "~name" stays as it is.
QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// "##0": the value rounded to a whole number (halves to even), no grouping.
QString wholeNumberText(const QString &value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return QStringLiteral("0");
    // nearbyint follows the current rounding mode, by default to nearest even: "172.5" gives 172
    // and "173.5" gives 174.
    const double r = std::nearbyint(v);
    // A result of -0.0, for example from "-0.4", is written as "0" and not "-0".
    return QString::number(r == 0 ? 0.0 : r, 'f', 0);
}

// Errors after which the attachment is gone: Firebird reports them with the
// SQL code of an unavailable database and a text about the connection.
bool connectionLoss(const QSqlError &error)
{
    // Only code -902 is considered, and then only when the texts name the connection, a shutdown
    // or the network.
    if (error.nativeErrorCode() != QLatin1String("-902"))
        return false;
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    for (const char *word : {"connection", "shutdown", "network"})
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString firstColumnText(QSqlQuery &query)
{
    if (!query.isValid())
        return {};
    const QVariant v = query.value(0);
    if (v.isNull())
        return {};
    // Byte-array values such as blobs are passed to memoText; anything else uses its string form.
    return v.typeId() == QMetaType::QByteArray ? memoText(v) : v.toString();
}

Database::Database(DbSettings settings) : m_settings(std::move(settings))
{
    const int n = ++instanceCounter;
    m_readName = QStringLiteral("dm1_read_%1").arg(n);
    m_writeName = QStringLiteral("dm1_write_%1").arg(n);
}

Database::~Database()
{
    // close rolls back a write still open before the named connections are removed.
    close();
    QSqlDatabase::removeDatabase(m_readName);
    QSqlDatabase::removeDatabase(m_writeName);
}

QString Database::databaseNameFor(const QString &fbdb)
{
    const QString given = fbdb.trimmed();
    QString dir = expandHome(given);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // For "~/vistu/ujdb" this tests "<home>/vistu/ujdb/VISTU_0.DBF" first. If that fails, it scans
    // the folder for the same name in any case, for example "vistu_0.dbf".
    const QFileInfo exact(dir + QStringLiteral("VISTU_0.DBF"));
    if (exact.isFile())
        return exact.filePath();
    const QDir folder(dir);
    if (folder.exists()) {
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
        for (const QString &f : files)
            if (f.compare(QLatin1String("VISTU_0.DBF"), Qt::CaseInsensitive) == 0)
                return dir + f;
    }
    // The fallback is the expanded text without the slash added above.
    return expandHome(given);
}

std::optional<DbServerAddress> Database::serverOf(const QString &databaseName)
{
    const QString n = databaseName.trimmed();
    // Absolute, home-relative and dot-relative paths are local files.
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1Char('~'))
        || n.startsWith(QLatin1Char('.')))
        return std::nullopt;
    QString host, portPart;
    // "[::1]/3051:/db/x.fdb" gives host "::1" and portPart "/3051". Without a ']' there is no
    // colon search, and the name counts as local.
    if (n.startsWith(QLatin1Char('['))) {  // [IPv6 address]/port:path
        const qsizetype close = n.indexOf(QLatin1Char(']'));
        const qsizetype colon = close < 0 ? -1 : n.indexOf(QLatin1Char(':'), close);
        if (colon < 0)
            return std::nullopt;
        host = n.mid(1, close - 1);
        portPart = n.mid(close + 1, colon - close - 1);
    } else {
        const qsizetype colon = n.indexOf(QLatin1Char(':'));
        // With no colon, or with the colon first, there is no host.
        if (colon <= 0)
            return std::nullopt;
        const QString head = n.left(colon);
        if (head.contains(QLatin1Char('\\')))
            return std::nullopt;
        const qsizetype slash = head.indexOf(QLatin1Char('/'));
        // "srv/3051:/d/x.fdb" gives host "srv" and portPart "/3051". "srv:/d/x.fdb" gives host
        // "srv" with the default port 3050.
        host = slash < 0 ? head : head.left(slash);
        portPart = slash < 0 ? QString() : head.mid(slash);
    }
    // "C:/data/x.fdb" is a drive letter, not a host. "C/3050:x" still counts as a host because it
    // has a port.
    if (host.isEmpty() || (host.size() == 1 && host[0].isLetter() && portPart.isEmpty()))
        return std::nullopt;
    DbServerAddress server;
    server.host = host;
    if (portPart.startsWith(QLatin1Char('/'))) {
        bool ok = false;
        const uint port = portPart.mid(1).toUInt(&ok);
        // A service name instead of a number means the server's usual port.
        if (ok && port > 0 && port <= 65535)
            server.port = quint16(port);
    }
    return server;
}

// With false, the connection is fetched without being opened.
QSqlDatabase Database::readDb() const { return QSqlDatabase::database(m_readName, false); }
QSqlDatabase Database::writeDb() const { return QSqlDatabase::database(m_writeName, false); }

bool Database::isOpen() const
{
    return readDb().isOpen() && writeDb().isOpen();
}

void Database::open()
{
    if (isOpen())
        return;
    // Resets a half-open pair, where only one of the two connections is open, before both are
    // reopened.
    close();
    m_databaseName = databaseNameFor(m_settings.fbdb);
    const std::optional<DbServerAddress> server = serverOf(m_databaseName);
    // The client library would wait minutes for a host that does not answer.
    if (server)
        probeServer(*server);
    // The read connection is opened first, then the write connection. If either fails, close()
    // shuts both and the error is thrown.
    for (const QString &name : {m_readName, m_writeName}) {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        if (!db.isValid())
            throw DbError(QStringLiteral("The Firebird driver (QIBASE) is not available"));
        // A local path opens the embedded engine; "host:path" reaches a server.
        db.setDatabaseName(m_databaseName);
        db.setUserName(QStringLiteral("sysdba"));
        db.setPassword(m_settings.fbPassword);
        if (!db.open()) {
            const DbError error =
                server ? DbError::fromSql(db.lastError(),
                                          QStringLiteral("Cannot open the database on the server %1").arg(server->host))
                       : DbError::fromSql(db.lastError());
            // The password is removed from the connection object after each attempt.
            // withReadConnectionClosed sets it again before its own reopen.
            db.setPassword(QString());
            close();
            throw error;
        }
        db.setPassword(QString());
    }
    // Cleared only after both connections are open, so a failed reopen stays flagged as lost.
    m_lost = false;
    writeDebugLog(QStringLiteral("database open: ") + m_databaseName);
}

void Database::probeServer(const DbServerAddress &server) const
{
    QTcpSocket socket;
    socket.connectToHost(server.host, server.port);
    // The socket only tests whether the port answers; the driver makes the real connection
    // afterwards.
    if (socket.waitForConnected(connectTimeoutMs)) {
        socket.abort();
        return;
    }
    // The seconds are rounded up: 10000 ms reads "10 s" and 1500 ms reads "2 s".
    const QString why = socket.error() == QAbstractSocket::SocketTimeoutError
                            ? QStringLiteral("no answer within %1 s").arg((connectTimeoutMs + 999) / 1000)
                            : socket.errorString();
    socket.abort();
    throw DbError(QStringLiteral("Cannot reach the database server %1 (port %2): %3")
                      .arg(server.host).arg(server.port).arg(why));
}

DbError Database::failure(const QSqlError &error)
{
    // The error is returned, not thrown; callers throw it. A connection loss also sets m_lost, so
    // the next read or write reopens.
    if (!connectionLoss(error))
        return DbError::fromSql(error);
    m_lost = true;
    const std::optional<DbServerAddress> server = serverOf(m_databaseName);
    const QString where = server ? QStringLiteral("server ") + server->host : m_databaseName;
    return DbError::fromSql(error, QStringLiteral("The connection to the database %1 was lost").arg(where));
}

void Database::reopenIfLost()
{
    if (!m_lost)
        return;
    // The old attachments died with the connection: nothing to roll back.
    if (m_inWrite) {
        // The transaction died with the connection. Raising the generation makes the number
        // startWrite handed out for it no longer match.
        m_inWrite = false;
        ++m_writeGeneration;
    }
    writeDebugLog(QStringLiteral("reopening the database after a lost connection"));
    close();
    // open may throw, and then m_lost stays true.
    open();
}

// A read is run once more on a fresh connection when the old one turns out to
// have broken: nothing was written, so nothing can happen twice.
template <typename F>
auto Database::readWithReopen(F &&read)
{
    // A connection already known as lost is reopened before the first try.
    reopenIfLost();
    try {
        return read();
    } catch (const DbError &) {
        // Only a DbError that marked the connection as lost is retried. Other errors and other
        // exception types pass through unchanged. If the second run fails, that error propagates.
        if (!m_lost)
            throw;
    }
    reopenIfLost();
    return read();
}

void Database::close()
{
    // An open write is rolled back before the connections close. Holds are not checked here.
    if (m_inWrite) {
        writeDb().rollback();
        m_inWrite = false;
    }
    for (const QString &name : {m_readName, m_writeName})
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
}

void Database::withReadConnectionClosed(const std::function<void()> &alone)
{
    QSqlDatabase read = readDb();
    read.close();
    // Reopening sets the password only for the open call and then clears it again.
    const auto reopen = [&] {
        read.setPassword(m_settings.fbPassword);
        const bool ok = read.open();
        read.setPassword(QString());
        if (!ok) {
            // The next read opens both connections anew.
            m_lost = true;
            throw DbError::fromSql(read.lastError());
        }
    };
    // If `alone` throws, a reopen is still attempted and its own DbError is dropped, so the
    // original exception is the one that propagates.
    try {
        alone();
    } catch (...) {
        try {
            reopen();
        } catch (const DbError &) {
        }
        throw;
    }
    reopen();
}

QSqlQuery Database::prepare(const QSqlDatabase &db, const QString &sql)
{
    // A closed connection gives a plain DbError and does not count as a lost connection.
    if (!db.isOpen())
        throw DbError(QStringLiteral("The database is not open"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw failure(q.lastError());
    return q;
}

void Database::exec(QSqlQuery &query, const SqlArgs &args)
{
    // The arguments are bound by position, in order, to the statement's '?' markers.
    for (qsizetype i = 0; i < args.size(); ++i)
        query.bindValue(int(i), args[i]);
    if (!query.exec())
        throw failure(query.lastError());
}

QSqlQuery Database::openSql(const QString &sql, const SqlArgs &args)
{
    return readWithReopen([&] {
        QSqlQuery q = prepare(readDb(), sql);
        exec(q, args);
        // Moves to the first row; isValid() is false when there is none.
        q.next();
        return q;
    });
}

QString Database::queryValue(const QString &sql, const SqlArgs &args)
{
    QSqlQuery q = openSql(sql, args);
    const QString value = firstColumnText(q);
    // Releases the result set so no cursor stays open on the read connection.
    q.finish();
    return value;
}

QSqlQuery Database::setSql(const QString &sql)
{
    // Only the prepare step can be retried here. openQuery runs the statement later, with the
    // values the caller bound, and it has no retry.
    return readWithReopen([&] { return prepare(readDb(), sql); });
}

void Database::openQuery(QSqlQuery &query)
{
    exec(query, {});
    query.next();
}

void Database::clearParams(QSqlQuery &query)
{
    // Each position bound so far is set back to null.
    const int n = int(query.boundValues().size());
    for (int i = 0; i < n; ++i)
        query.bindValue(i, QVariant());
}

void Database::rollbackIfActive()
{
    // Nothing to do with no open transaction or while a hold keeps the holder's transaction.
    if (!m_inWrite || m_writeHolds > 0)
        return;
    m_inWrite = false;
    ++m_writeGeneration;
    // A failed rollback is only logged; the transaction already counts as ended.
    if (!writeDb().rollback())
        writeDebugLog(QStringLiteral("rollback failed: ") + writeDb().lastError().text());
}

Database::WriteHold::WriteHold(Database &dm) : m_db(dm)
{
    ++m_db.m_writeHolds;
}

Database::WriteHold::~WriteHold()
{
    // Only the end of the last hold, with writes waiting, schedules the drain.
    if (--m_db.m_writeHolds > 0 || m_db.m_heldWrites.isEmpty())
        return;
    // From the event loop: the holder is still on the stack here and ends its
    // own transaction first.
    QTimer::singleShot(0, [dm = &m_db] {
        // The loop stops if a queued write takes a new hold. The writes left stay queued for the
        // end of that hold.
        while (!dm->writesHeld() && !dm->m_heldWrites.isEmpty())
            dm->m_heldWrites.takeFirst()();
    });
}

void Database::runWhenWritable(std::function<void()> write)
{
    // While a hold is in force the write is appended to the queue and run later, in order.
    if (writesHeld())
        m_heldWrites.append(std::move(write));
    else
        write();
}

quint64 Database::startWrite()
{
    if (m_writeHolds > 0)
        throw DbError(QStringLiteral("Another write is in progress (an archive import or export); "
                                     "nothing was written"));
    // A transaction left open without a hold is rolled back before a new one starts.
    rollbackIfActive();
    reopenIfLost();
    QSqlDatabase db = writeDb();
    if (!db.isOpen())
        throw DbError(QStringLiteral("The database is not open"));
    // If starting the transaction fails because the connection was lost, it is reopened and the
    // start is tried once more.
    if (!db.transaction()) {
        // Nothing was written yet, so a broken connection is opened anew once.
        const DbError error = failure(db.lastError());
        if (!m_lost)
            throw error;
        reopenIfLost();
        db = writeDb();
        if (!db.transaction())
            throw failure(db.lastError());
    }
    m_inWrite = true;
    // Each start, commit and rollback raises the counter, so this number stands for this
    // transaction only.
    return ++m_writeGeneration;
}

void Database::commitWrite()
{
    try {
        // Any exception, whether from the test hook or the commit, rolls the transaction back
        // (unless a hold is in force) and is thrown again.
        if (beforeCommit)
            beforeCommit();
        QSqlDatabase db = writeDb();
        if (!db.commit())
            throw failure(db.lastError());
    } catch (...) {
        rollbackIfActive();
        throw;
    }
    m_inWrite = false;
    ++m_writeGeneration;
}

qint32 Database::ecgCodeByDeviceId(qint32 id)
{
    const QString code = queryValue(dbsql::EcgCodeByDeviceId, {id});
    bool ok = false;
    const qint32 v = code.toInt(&ok);
    // -1 when there is no row, when the value is NULL or when it is not an integer.
    return ok ? v : -1;
}

QString Database::patientHeightText(qint32 code)
{
    // For example, a stored "172.6" gives "173", and no row gives "0".
    return wholeNumberText(queryValue(dbsql::PatientHeight, {code}));
}

QString Database::patientWeightText(qint32 code)
{
    return wholeNumberText(queryValue(dbsql::PatientWeight, {code}));
}

QList<PatientNameRow> Database::patientNames()
{
    QList<PatientNameRow> rows;
    // openSql already stands on the first row, so the loop tests isValid before it moves on.
    for (QSqlQuery q = openSql(dbsql::PatientNames); q.isValid(); q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return rows;
}

namespace {
QString tagSql(const QString &vocabulary, const QString &linkTable)
{
    // For "sportag" and "ecg_sport" this gives: select sportag_txt from sportag where sportag_id
    // in (select sportag_id from ecg_sport where ecg_code=?) order by sportag_txt.
    return QStringLiteral("select %1_txt from %1 where %1_id in (select %1_id from %2 where ecg_code=?) "
                          "order by %1_txt").arg(vocabulary, linkTable);
}
} // namespace

QString Database::ecgSportTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("sportag"), QStringLiteral("ecg_sport")), {ecgCode}, maxLen);
}
QString Database::ecgPatientComplaintTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("patpanasz"), QStringLiteral("ecg_patpanasz")), {ecgCode}, maxLen);
}
QString Database::ecgPatientGroupTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("beteggrp"), QStringLiteral("ecg_beteggrp")), {ecgCode}, maxLen);
}
QString Database::ecgPatientDiagnosisTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("betegdiag"), QStringLiteral("ecg_betegdiag")), {ecgCode}, maxLen);
}
QString Database::ecgComplaintTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("ecgpanasz"), QStringLiteral("ecg_ecgpanasz")), {ecgCode}, maxLen);
}
QString Database::ecgDrugTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("gyogyszer"), QStringLiteral("ecg_gyogyszer")), {ecgCode}, maxLen);
}
QString Database::ecgRhythmDiagnosisTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("dgritmus"), QStringLiteral("ecg_dgritmus")), {ecgCode}, maxLen);
}
QString Database::ecgDepolDiagnosisTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("dgdepol"), QStringLiteral("ecg_dgdepol")), {ecgCode}, maxLen);
}
QString Database::ecgRepolDiagnosisTexts(const QString &ecgCode, int maxLen)
{
    return joinQueryTexts(tagSql(QStringLiteral("dgrepol"), QStringLiteral("ecg_dgrepol")), {ecgCode}, maxLen);
}

QString Database::joinQueryTexts(const QString &, const SqlArgs &, int)
{
    // Recordings carry no tags yet (nothing writes the link tables), so the
    // reports print empty tag fields without asking the database.
    return {};
}

void Database::setPatientSqlTexts()
{
    // The insert is made to return the new row's CODE.
    patientInsSql = dbsql::PatientInsert + QStringLiteral(" returning CODE");
    patientModSql = dbsql::PatientUpdate;
}

QString Database::makePatientHeader(const QString &name, const QString &firstName,
                                const QString &displayName, const QString &taj)
{
    // Adds the doctor's name from the settings and the headerEntropy seam.
    return sirmon::makePatientHeader(name, firstName, displayName, taj, m_settings.doctorName,
                                     headerEntropy);
}

void Database::fillMissingPatientHeaders()
{
    struct Row { qint32 code; QString name, firstName, taj, displayName, header; };
    QList<Row> rows;
    // Read everything first: no cursor stays open while the rows are updated.
    for (QSqlQuery q = openSql(dbsql::PatientsWithoutHeader); q.isValid(); q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toString()});
    for (const Row &r : rows) {
        // Patients whose header, after trimming, equals ReadOnlyPatientHeader are left as they
        // are.
        if (r.header.trimmed() == ReadOnlyPatientHeader)
            continue;
        const QString header = makePatientHeader(r.name, r.firstName, r.displayName, r.taj);
        try {
            // Each patient gets its own write scope, so a later failure leaves the headers already
            // committed in place.
            WriteScope w(*this);
            w.execSql(dbsql::SetMissingPatientHeader, {header, r.code});
            w.commit();
        } catch (const DbError &e) {
            // Another workstation starting at the same time is writing this
            // patient's header: its header stands.
            if (e.isConflict()) {
                writeDebugLog(QStringLiteral("header of patient %1 written by another workstation").arg(r.code));
                continue;
            }
            // Any other error is logged and thrown again, and the remaining patients are skipped.
            writeDebugLog(QStringLiteral("header update failed for patient %1: %2").arg(r.code).arg(e.message()));
            throw;
        }
    }
}

} // namespace sirmon
