// The main window's sharing commands on a real database: the upload of an
// analysed recording and its raw partner to a PHP measurement server, the
// TLS check, the archive upload after a server measurement, the TAJ lookup,
// and PDFs and archives mailed through a fake "xdg-email".
#include "mainwindowfixture.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/dialogs.h"
#include "core/mailsend.h"
#include "core/pumpwait.h"
#include "core/writescope.h"
#include "archive/archivefile.h"
#include "mainwin/patientfilter.h"
#include "exchange/sharing.h"
#include "mainwin/ui/mainwindow_sharing.h"
#include "mainwin/ui/nullabledate.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/stepanimation.h"
#include "mainwin/ui/servermeasurementdialog.h"
#include "tests/support/loopbackhttp.h"
#include "tests/support/phppeer.h"
#include "tests/support/windowsystem.h"
#include "tools/recgen/recordingwriter.h"
#include "recorder/ui/realtimewindow.h"
#include "viewer/ui/viewerwindow.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSslConfiguration>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace sirmon;

namespace {

using Leads = std::array<int32_t, 8>;

QByteArray sha256Hex(const QByteArray &b)
{
    // Lower-case hex SHA-256, the form compared against the peer's digest of each uploaded file
    // part.
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// A stored raw recording of 36-byte frames and a filler.
QByteArray rawBlob(const std::vector<Leads> &frames)
{
    // Leaves one extra 36-byte frame, all zero, as the filler. For example, 50 frames give 51 * 36
    // = 1836 bytes.
    QByteArray b(qsizetype(36 * (frames.size() + 1)), '\0');
    auto *p = reinterpret_cast<uchar *>(b.data());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each frame starts with a little-endian word, 7 in the first frame and 0 in every other,
        // followed by the eight leads as little-endian int32.
        qToLittleEndian<qint32>(i == 0 ? 7 : 0, p + 36 * i);
        for (int k = 0; k < 8; ++k)
            qToLittleEndian<qint32>(frames[i][size_t(k)], p + 36 * i + 4 + 4 * k);
    }
    return b;
}

// The stream the server must get, computed here from the leads.
QByteArray expectedStream(std::vector<Leads> leads)
{
    // At most 8000 frames are sent. A partner of 9000 frames therefore gives 32 + 8 * 8000 = 64032
    // bytes, the size the upload test expects.
    const size_t count = std::min<size_t>(leads.size(), 8000);
    // The first lead of the first frame takes the second frame's value before encoding, so at
    // least two frames are needed.
    leads[0][0] = leads[1][0];
    QByteArray out(qsizetype(32 + 8 * count), '\0');
    // The header is the starting value of each lead, written as eight little-endian int32.
    Leads run = leads[0];
    for (int k = 0; k < 8; ++k)
        qToLittleEndian<qint32>(run[size_t(k)], reinterpret_cast<uchar *>(out.data()) + 4 * k);
    // Each later frame adds eight signed bytes: the step from the running value, clamped to
    // -128..127. The running value moves only by the stored step, so a jump from 0 to 300 is sent
    // as 127 and the next frame starts from 127.
    for (size_t f = 1; f < count; ++f)
        for (size_t k = 0; k < 8; ++k) {
            int d = leads[f][k] - run[k];
            d = d < -128 ? -128 : d > 127 ? 127 : d;
            run[k] += d;
            out[qsizetype(32 + (f - 1) * 8 + k)] = char(qint8(d));
        }
    return out;
}

std::vector<Leads> partnerLeads(int count)
{
    // Lead k of frame i is (i*(k+3)*37 mod 901) - 450 + 1000*k, a value within ±450 of 1000*k. For
    // example, frame 1, lead 0 gives 111 - 450 = -339. Steps between frames often pass 127, so the
    // clamping in expectedStream is exercised.
    std::vector<Leads> f(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 8; ++k)
            f[size_t(i)][size_t(k)] = int32_t((i * (k + 3) * 37) % 901) - 450 + 1000 * k;
    return f;
}

QByteArray generatedRecording(int kind)
{
    // A sample recording of the given kind from the recording writer. A failed write fails the
    // test.
    const recgen::WriteResult w = recgen::writePlannedRecording(recgen::sampleSpec(kind, 0));
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// A self-signed certificate for 127.0.0.1, made with OpenSSL for this run.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};

// Builds a fresh certificate and key at every call, so no key material is kept between runs.
TestCertificate makeCertificate()
{
    TestCertificate out;
    // A P-256 key. Version value 2 means X.509 v3, which the extensions below need.
    EVP_PKEY *pkey = EVP_EC_gen("P-256");
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago to a day ahead, so the certificate is already valid when the test
    // uses it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600 * 24);
    X509_set_pubkey(x, pkey);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                               -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, so it is self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (const auto &[nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, pkey, EVP_sha256());
    // The certificate and key are written one after the other into a memory BIO. Both Qt objects
    // are read back from that single PEM text, and the OpenSSL objects are freed afterwards.
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    const QByteArray pem(data, int(len));
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(pkey);
    out.certificate = QSslCertificate(pem, QSsl::Pem);
    out.key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    return out;
}

// An https peer answering requests in turn; records the requests it could read.
class TlsPeer : public QObject
{
public:
    // Listens on a port the system picks; url() reads the port back.
    explicit TlsPeer(const TestCertificate &cert, QList<QByteArray> answers) : answers_(std::move(answers))
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert.certificate);
        config.setPrivateKey(cert.key);
        server_.setSslConfiguration(config);
        server_.listen(QHostAddress::LocalHost, 0);
        // Each accepted connection gets its own buffer. The buffer collects bytes until the header
        // end and the full Content-Length body have arrived.
        connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                auto *socket = static_cast<QSslSocket *>(s);
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const qsizetype lenAt = buffer->toLower().indexOf("content-length:");
                    // 15 is the length of "content-length:", and the value runs to the next CR.
                    // Without that header the body length is taken as 0.
                    const qsizetype len = lenAt < 0 ? 0 : buffer->mid(lenAt + 15, buffer->indexOf('\r', lenAt) - lenAt - 15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + len)
                        return;
                    requests << *buffer;
                    // Answers go out in order, and the last one repeats for any later request.
                    // With {"17;x", "M9\n"}, a third request also gets "M9\n". With no answers,
                    // the body is empty.
                    const QByteArray body = answers_.value(std::min<qsizetype>(requests.size() - 1, answers_.size() - 1));
                    // Every answer closes the connection, so each request comes on its own
                    // connection.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                // Sockets delete themselves when they disconnect; the peer keeps no list of them.
                connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path));
    }
    // Full raw requests, headers and body, holding only those that were read completely.
    QList<QByteArray> requests;

private:
    QSslServer server_;
    QList<QByteArray> answers_;
};

// The window with the real-time start recorded and the archive file looked
// at while it is posted.
class SharingWindow : public TestMainWindow
{
public:
    using TestMainWindow::TestMainWindow;
    QStringList realtimeStarts;
    QStringList posted;   // "<suffix> <permissions hex> <size>"
    QString lastPosted;
    void startRealtimeMeasurement(RealtimeKind kind) override
    {
        // "server" for a server start, "other" for any other kind.
        realtimeStarts << (kind == RealtimeKind::Server ? QStringLiteral("server") : QStringLiteral("other"));
    }
    // Records the file as it is at the moment of posting, then does the real post. A test can
    // check both the file's state and the server's request.
    QString postFileToServer(const QString &fileName) override
    {
        const QFileInfo f(fileName);
        lastPosted = fileName;
        // The 0x7077 mask keeps the owner bits and the group and other bits but drops the user
        // bits. "6000" therefore means owner read and write only.
        posted << QStringLiteral("%1 %2 %3").arg(f.suffix()).arg(int(f.permissions() & 0x7077), 0, 16).arg(f.size());
        return MainWindow::postFileToServer(fileName);
    }
};

class SharingTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        ASSERT_TRUE(dataHome.isValid());
        oldDataHome = qgetenv("XDG_DATA_HOME");
        // The data home points into the temporary folder, so the outbox that outboxDir builds
        // lands inside it.
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        oldPath = qgetenv("PATH");
        // Restored by index in TearDown, so the order here must match the order there.
        saved = {ServerURL, ServerURL2, UploadUrl, DoctorEmail, ServerHospital, ServerDepartment, ServerDoctor};
        savedRecordLength = RecordLength;
        writeIni();
        // Replaces the base fixture's window with a SharingWindow, so the overrides above take
        // effect. The ini is written first.
        form.reset(new SharingWindow(QStringList{}));
        ASSERT_TRUE(form->databaseOpened());
        // A server silent for 1.5 s counts as giving no response, which keeps the silent-server
        // case short.
        f().sharing().seams.serverLimits.idleMs = 1500;
        f().sharing().seams.pumpMs = 20;
        sirmon::resetDateFormats();
    }
    void TearDown() override
    {
        // The window goes before the environment and globals are restored.
        form.reset();
        qputenv("XDG_DATA_HOME", oldDataHome);
        qputenv("PATH", oldPath);
        qunsetenv("FAKE_MAIL_LOG");
        qunsetenv("FAKE_MAIL_EXIT");
        ServerURL = saved[0];
        ServerURL2 = saved[1];
        UploadUrl = saved[2];
        DoctorEmail = saved[3];
        ServerHospital = saved[4];
        ServerDepartment = saved[5];
        ServerDoctor = saved[6];
        RecordLength = savedRecordLength;
        MainWindowDbTest::TearDown();
    }

    SharingWindow &f() { return static_cast<SharingWindow &>(*form); }

    qint32 patientWithTaj(const QString &name, const QString &first, const QVariant &taj,
                          const QDate &born = QDate(1960, 3, 4))
    {
        P p;
        p.name = name;
        p.first = first;
        p.born = born;
        const qint32 code = addPatient(p);
        WriteScope w(*dm);
        // TAJ is set by an update after the insert. It is taken as a QVariant, so null, "-" or an
        // empty string can be stored as the tests need.
        w.execSql(QStringLiteral("update patient set taj=? where code=?"), {taj, code});
        w.commit();
        return code;
    }

    qint32 recording(qint32 patient, int kind, const QByteArray &blob, qint32 kutyuid = 0,
                     const QDateTime &when = QDateTime(QDate(2024, 5, 1), QTime(9, 0)))
    {
        WriteScope w(*dm);
        // kutyuid holds the code of the raw partner in these tests. 0 means no partner, and a code
        // with no row leaves the partner missing.
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgdate, kutyuid, ekgtype, ekg, pc) values (?,?,?,?,?,'T') "
                           "returning CODE"),
            {patient, when, kutyuid, kind, blob});
        w.commit();
        return code;
    }

    // The patient shown and the recordings selected as a user leaves them.
    void show(qint32 patient, const QList<qint32> &selected)
    {
        // Reloads the list so patients added since the last load appear. Selection uses Select, so
        // several codes add up; a code that is not listed is simply skipped.
        f().patients().loadPatientList(0);
        ASSERT_TRUE(f().patients().selectPatient(patient));
        f().recordingList->clearSelection();
        for (int i = 0; i < f().recordingList->count(); ++i)
            if (selected.contains(f().recordingList->item(i)->data(Qt::UserRole).toInt())) {
                f().recordingList->setCurrentRow(i, QItemSelectionModel::Select);
            }
        f().refreshRecordingList();
    }

    // The outbox is the data home plus the application's organization name.
    QString outbox() const { return dataHome.path() + QStringLiteral("/") + QCoreApplication::organizationName(); }

    // A fake "xdg-email" first on PATH; its argv lands in `mailLog`.
    void fakeMailer(const char *exit = "0")
    {
        const QString bin = dataHome.path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        QFile s(bin + QStringLiteral("/xdg-email"));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        // The script writes each argument, ending it with a NUL, into $FAKE_MAIL_LOG. It then
        // lists the log's folder and exits with $FAKE_MAIL_EXIT.
        s.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_MAIL_LOG\"\n"
                "ls -ld \"$(dirname \"$FAKE_MAIL_LOG\")\" > /dev/null\nexit \"$FAKE_MAIL_EXIT\"\n");
        s.close();
        s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        mailLog = dataHome.path() + QStringLiteral("/argv");
        qputenv("FAKE_MAIL_LOG", mailLog.toLocal8Bit());
        qputenv("FAKE_MAIL_EXIT", exit);
        // The script's folder comes first and is followed only by the system bin folders, so this
        // script is the xdg-email that gets run.
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
    }

    // Returns nullopt when the script did not run, since then there is no log. Otherwise it
    // returns the arguments without the empty piece after the final NUL.
    std::optional<QStringList> mailArgs()
    {
        QFile file(mailLog);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QList<QByteArray> parts = file.readAll().split('\0');
        parts.removeLast();
        QStringList out;
        for (const QByteArray &p : parts)
            out << QString::fromUtf8(p);
        file.close();
        // The log is deleted, so the next check sees only a new run.
        QFile::remove(mailLog);
        return out;
    }

    QTemporaryDir dataHome;
    QByteArray oldDataHome, oldPath;
    QStringList saved;
    int savedRecordLength = 0;
    QString mailLog;
};

// Four bytes placed into the analysed blob. The upload test expects the TMS field to be their
// upper-case hex.
const QByteArray Tms = QByteArray::fromHex("8FE70A2D");

QByteArray analysedBlob()
{
    // 2000 bytes where byte i is 7i + 3 mod 256, with Tms overwriting the bytes at offsets 2 to 5.
    QByteArray b(2000, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i * 7 + 3);
    b.replace(2, 4, Tms);
    return b;
}

} // namespace

TEST_F(SharingTest, UploadSendsTheRecordingAndItsRawPartnerToThePhpServer)
{
    testenv::PhpPeer php;
    ASSERT_TRUE(php.started());
    // The check and the uploads go to separate scripts on the same peer, so the request paths tell
    // them apart.
    ServerURL = php.baseUrl() + QStringLiteral("/check.php");
    ServerURL2 = php.baseUrl() + QStringLiteral("/upload.php");
    RecordLength = 90000;
    const qint32 p = patientWithTaj(QStringLiteral("Teszt"), QStringLiteral("Egy"), QStringLiteral("111111110"));
    // 9000 frames are more than the 8000 that are sent, so the cap shows in the expected size.
    const std::vector<Leads> leads = partnerLeads(9000);
    const qint32 raw = recording(p, 31, rawBlob(leads));
    const QByteArray ecg = analysedBlob();
    const qint32 code = recording(p, 6, ecg, raw, QDateTime(QDate(2024, 5, 1), QTime(9, 5)));
    // The check answers patient 17, the number before ';'. The analysed post then answers "M55\n",
    // which comes back as RAW_MEASUREMENT in the raw post; the third answer is the raw post's own
    // reply.
    php.answer({{200, "17;x"}, {200, "M55\n"}, {200, "R1\n"}});
    show(p, {code});

    f().uploadToServerAction->trigger();

    // One dialog per successful post, each carrying that post's reply.
    EXPECT_EQ(dialogTexts(), QStringList({"Sikeres kuldes:M55\n", "Sikeres kuldes:R1\n"}));
    const QList<testenv::PhpRequest> r = php.requests();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].path, QStringLiteral("/check.php"));
    // The check body is just MODE=CHECK, and no cookie is carried between requests.
    EXPECT_EQ(r[0].raw, "MODE=CHECK");
    EXPECT_EQ(r[0].headers.value("user-agent"), QStringLiteral("Vistu"));
    EXPECT_EQ(r[0].headers.value("accept"), QStringLiteral("text/html, */*"));
    EXPECT_EQ(r[0].headers.value("cache-control"), QStringLiteral("no-cache"));
    EXPECT_TRUE(r[0].headers.value("content-type").startsWith(QLatin1String("application/x-www-form-urlencoded")));
    EXPECT_FALSE(r[0].headers.contains("cookie"));

    EXPECT_EQ(r[1].path, QStringLiteral("/upload.php"));
    EXPECT_EQ(r[1].postKeys(), QStringList({"TMS", "PATIENT_ID", "RAW_MEASUREMENT"}));
    EXPECT_EQ(r[1].postValue("TMS"), "8FE70A2D");
    EXPECT_EQ(r[1].postValue("PATIENT_ID"), "17");
    // The analysed post sends "0" as RAW_MEASUREMENT; the raw post sends "0" as TMS.
    EXPECT_EQ(r[1].postValue("RAW_MEASUREMENT"), "0");
    ASSERT_EQ(r[1].files.size(), 1);
    EXPECT_EQ(r[1].files[0].field, QStringLiteral("ECG"));
    EXPECT_EQ(r[1].files[0].name, QStringLiteral("data.ecg"));
    EXPECT_EQ(r[1].files[0].type, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(r[1].files[0].size, ecg.size());
    EXPECT_EQ(r[1].files[0].sha256, sha256Hex(ecg));
    EXPECT_EQ(r[1].headers.value("user-agent"), QStringLiteral("Vistu"));

    EXPECT_EQ(r[2].postKeys(), QStringList({"TMS", "PATIENT_ID", "RAW_MEASUREMENT"}));
    EXPECT_EQ(r[2].postValue("TMS"), "0");
    EXPECT_EQ(r[2].postValue("PATIENT_ID"), "17");
    EXPECT_EQ(r[2].postValue("RAW_MEASUREMENT"), "M55\n");
    ASSERT_EQ(r[2].files.size(), 1);
    EXPECT_EQ(r[2].files[0].field, QStringLiteral("RawECG"));
    EXPECT_EQ(r[2].files[0].name, QStringLiteral("data.raw"));
    EXPECT_EQ(r[2].files[0].type, QStringLiteral("application/octet-stream"));
    // 9000 frames, capped at 8000, give 32 + 8 * 8000 = 64032 bytes.
    EXPECT_EQ(r[2].files[0].size, 64032);
    EXPECT_EQ(r[2].files[0].sha256, sha256Hex(expectedStream(leads)));
}

TEST_F(SharingTest, UploadStopsWhereTheServerOrTheSelectionSaysSo)
{
    testenv::PhpPeer php;
    ASSERT_TRUE(php.started());
    testenv::LoopbackHttpServer silent;
    silent.route("/check.php", testenv::HttpRoute{200, {}, testenv::HttpBehaviour::SilentAfterAccept});
    // The probe listens only inside the block. Once it is destroyed, nothing listens on the port,
    // so the "refused" case fails at connect.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // "-" is stored as the TAJ, a placeholder the upload does not use.
    const qint32 p = patientWithTaj(QStringLiteral("Teszt"), QStringLiteral("Ketto"), QStringLiteral("-"));
    const qint32 raw = recording(p, 30, rawBlob(partnerLeads(50)));
    // No partner, an analysed recording on its own.
    const qint32 alone = recording(p, 6, analysedBlob(), 0, QDateTime(QDate(2024, 5, 2), QTime(9, 0)));
    // The partner code matches no row, so the partner is missing.
    const qint32 orphan = recording(p, 6, analysedBlob(), 999999, QDateTime(QDate(2024, 5, 3), QTime(9, 0)));
    const qint32 paired = recording(p, 6, analysedBlob(), raw, QDateTime(QDate(2024, 5, 4), QTime(9, 0)));
    const QString phpCheck = php.baseUrl() + QStringLiteral("/check.php");

    // Each case gives the dialog texts expected and the number of requests the PHP peer should
    // get.
    struct Case
    {
        const char *what;
        QString checkUrl;
        QList<qint32> selected;
        QList<testenv::PhpAnswer> answers;
        QStringList dialogs;
        int phpRequests;
    };
    // A check reply without a positive number before ';' means no patient, and a blank or non-200
    // reply means no response. Selection errors stop before any request. A failed post shows the
    // last reply received, for example the check reply "17;x".
    const Case cases[] = {
        {"no number before ';'", phpCheck, {alone}, {{200, "abc;1"}}, {"No patient on server!"}, 1},
        {"no ';'", phpCheck, {alone}, {{200, "17"}}, {"No patient on server!"}, 1},
        {"patient 0", phpCheck, {alone}, {{200, "0;x"}}, {"No patient on server!"}, 1},
        {"empty reply", phpCheck, {alone}, {{200, "  \r\n"}}, {"No response from server!"}, 1},
        {"check answered 500", phpCheck, {alone}, {{500, "17;x"}}, {"No response from server!"}, 1},
        {"refused", QStringLiteral("http://127.0.0.1:%1/check.php").arg(closedPort), {alone}, {}, {"No response from server!"}, 0},
        {"silent past the limit", silent.baseUrl() + QStringLiteral("/check.php"), {alone}, {}, {"No response from server!"}, 0},
        {"raw recording", phpCheck, {raw}, {}, {"Select joker or analyzed measurement (not RAW)!"}, 0},
        {"two selected", phpCheck, {alone, paired}, {}, {"Select only 1 measurement!"}, 0},
        {"none selected", phpCheck, {}, {}, {"Select only 1 measurement!"}, 0},
        {"no partner", phpCheck, {alone}, {{200, "17;x"}, {200, "M1\n"}}, {"Sikeres kuldes:M1\n"}, 2},
        {"partner row gone", phpCheck, {orphan}, {{200, "17;x"}, {200, "M2\n"}}, {"Sikeres kuldes:M2\n"}, 2},
        {"recording refused", phpCheck, {paired}, {{200, "17;x"}, {500, "oops"}}, {"HIBAS kuldes:17;x"}, 2},
        {"raw 30 partner sent", phpCheck, {paired}, {{200, "17;x"}, {200, "M3\n"}, {404, "nope"}},
         {"Sikeres kuldes:M3\n", "HIBAS kuldes:M3\n"}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerURL = c.checkUrl;
        ServerURL2 = php.baseUrl() + QStringLiteral("/upload.php");
        // A case with no answers gets a 404, so an unexpected request cannot look like a success.
        php.answer(c.answers.isEmpty() ? QList<testenv::PhpAnswer>{{404, "x"}} : c.answers);
        show(p, c.selected);
        // Cleared after show, so only the upload's own dialogs are compared.
        dialogs.clear();
        f().uploadToServerAction->trigger();
        EXPECT_EQ(dialogTexts(), c.dialogs);
        EXPECT_EQ(php.requests().size(), c.phpRequests);
    }
    // The silent server got the check, and it ended with the time-out.
    EXPECT_EQ(silent.requests().size(), 1);
}

TEST_F(SharingTest, HttpsServerIsTrustedOnlyThroughItsCertificate)
{
    // A fresh certificate for each run; the peer and the trust change below both use it.
    const TestCertificate cert = makeCertificate();
    ASSERT_FALSE(cert.certificate.isNull());
    // The TAJ is null and the recording has no partner, so a successful run makes exactly two
    // requests.
    const qint32 p = patientWithTaj(QStringLiteral("Teszt"), QStringLiteral("Harom"), QVariant());
    const qint32 code = recording(p, 6, analysedBlob());
    show(p, {code});

    {
        TlsPeer peer(cert, {"17;x", "M9\n"});
        ServerURL = peer.url("/check.php");
        ServerURL2 = peer.url("/upload.php");
        f().uploadToServerAction->trigger();
        EXPECT_EQ(dialogTexts(), QStringList{"No response from server!"});
        EXPECT_TRUE(peer.requests.isEmpty()) << "no request may reach an unverified server";
    }

    // The certificate is trusted through the default configuration, which is restored at the end
    // so later tests keep the default trust.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = before;
    trusted.addCaCertificate(cert.certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);
    {
        TlsPeer peer(cert, {"17;x", "M9\n"});
        ServerURL = peer.url("/check.php");
        ServerURL2 = peer.url("/upload.php");
        dialogs.clear();
        f().uploadToServerAction->trigger();
        EXPECT_EQ(dialogTexts(), QStringList{"Sikeres kuldes:M9\n"});
        ASSERT_EQ(peer.requests.size(), 2);
        // The first body is exactly MODE=CHECK after the headers.
        EXPECT_TRUE(peer.requests[0].endsWith("\r\n\r\nMODE=CHECK"));
        // The second request carries the analysed bytes unchanged.
        EXPECT_TRUE(peer.requests[1].contains(analysedBlob()));
    }
    QSslConfiguration::setDefaultConfiguration(before);
}

TEST_F(SharingTest, ArchiveUploadAfterAServerMeasurement)
{
    testenv::PhpPeer php;
    ASSERT_TRUE(php.started());
    UploadUrl = php.baseUrl() + QStringLiteral("/Vistu/upload.php");

    // The post itself: one file part named as the file; 404 is an empty reply.
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("20240501090700ABCD.vpd"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(3000, 'v'));
    out.close();
    // The three calls below use these answers in order: 200 returns the body, 404 returns an empty
    // string, and 500 throws runtime_error.
    php.answer({{200, "UPLOAD OK\n"}, {404, "missing"}, {500, "broken"}});
    EXPECT_EQ(f().postFileToServer(file), QStringLiteral("UPLOAD OK\n"));
    // The busy dialog is hidden once the post returns.
    EXPECT_FALSE(f().uploadProgressDialog().isVisible());
    EXPECT_EQ(f().postFileToServer(file), QString());
    EXPECT_THROW(f().postFileToServer(file), std::runtime_error);
    const QList<testenv::PhpRequest> posts = php.requests();
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[0].path, QStringLiteral("/Vistu/upload.php"));
    EXPECT_TRUE(posts[0].post.isEmpty());
    ASSERT_EQ(posts[0].files.size(), 1);
    EXPECT_EQ(posts[0].files[0].field, QStringLiteral("VistuFile"));
    EXPECT_EQ(posts[0].files[0].name, QStringLiteral("20240501090700ABCD.vpd"));
    EXPECT_EQ(posts[0].files[0].type, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(posts[0].files[0].sha256, sha256Hex(QByteArray(3000, 'v')));
    // The busy window as the upload shows it.
    UploadProgressDialog &busy = f().uploadProgressDialog();
    // At least 139 by 94 pixels, kept on top, a two-frame animation and the cancel label shown.
    EXPECT_GE(busy.width(), 139);
    EXPECT_GE(busy.height(), 94);
    EXPECT_TRUE(busy.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(busy.animation->frames(), 2);
    EXPECT_EQ(busy.cancelButton->text(), QStringLiteral("Mégsem"));

    // The server button: the lookup dialog, then the measurement as a server one.
    int lookups = 0;
    // Stands in for running the lookup dialog. The first call returns Cancel and the second Ok,
    // and only Ok starts a server real-time measurement.
    f().sharing().seams.runServerLookup = [&](ServerMeasurementDialog &d) {
        ++lookups;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Szerver mérés indítása"));
        return lookups == 1 ? int(DialogResult::Cancel) : int(DialogResult::Ok);
    };
    f().serverMeasurementButton->click();
    EXPECT_TRUE(f().realtimeStarts.isEmpty());
    f().serverMeasurementButton->click();
    EXPECT_EQ(f().realtimeStarts, QStringList{"server"});

    // After the raw save: the patient's archive, private while it exists, gone after.
    const qint32 p = patientWithTaj(QStringLiteral("Teszt"), QStringLiteral("Negy"), QStringLiteral("111111110"));
    // The older analysed recording starts out selected; the newer raw one is the one the archive
    // upload should select.
    const qint32 older = recording(p, 6, generatedRecording(6), 0, QDateTime(QDate(2024, 4, 1), QTime(9, 0)));
    const qint32 newest = recording(p, 31, rawBlob(partnerLeads(100)), 0, QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    show(p, {older});
    // Only the exact "UPLOAD OK\n" counts as success. "NO", and the same text without its newline,
    // both show the error; every run posts one .vpd archive.
    for (const auto &[answer, dialog] : {std::pair{QByteArray("UPLOAD OK\n"), QStringList{}},
                                         std::pair{QByteArray("NO"), QStringList{"Error uploading file to server!"}},
                                         std::pair{QByteArray("UPLOAD OK"), QStringList{"Error uploading file to server!"}}}) {
        SCOPED_TRACE(answer.constData());
        php.answer({{200, answer}});
        f().posted.clear();
        dialogs.clear();
        f().uploadAfterRawStore();
        EXPECT_EQ(dialogTexts(), dialog);
        ASSERT_EQ(f().posted.size(), 1);
        // Owner read and write only at the moment of posting. The next checks require the file to
        // be gone afterwards.
        EXPECT_TRUE(f().posted[0].startsWith(QLatin1String("vpd 6000 "))) << f().posted[0].toStdString();
        // After the upload the newest recording heads the list and is selected.
        EXPECT_EQ(f().recordingList->item(0)->data(Qt::UserRole).toInt(), newest);
        EXPECT_TRUE(f().recordingList->item(0)->isSelected());
        const QList<testenv::PhpRequest> r = php.requests();
        ASSERT_EQ(r.size(), 1);
        ASSERT_EQ(r[0].files.size(), 1);
        EXPECT_EQ(r[0].files[0].field, QStringLiteral("VistuFile"));
        EXPECT_TRUE(r[0].files[0].name.endsWith(QLatin1String(".vpd")));
        EXPECT_GT(r[0].files[0].size, 0);
        EXPECT_EQ(r[0].files[0].name, QFileInfo(f().lastPosted).fileName());
        EXPECT_FALSE(QFileInfo::exists(f().lastPosted));
    }
}

TEST_F(SharingTest, TajLookupFindsSelectsAndRegistersThePatient)
{
    testenv::PhpPeer php;
    ASSERT_TRUE(php.started());
    // One URL serves both the lookup and the registration; the MODE field tells them apart.
    ServerURL = php.baseUrl() + QStringLiteral("/patient.php");
    ServerHospital = QStringLiteral("H1");
    ServerDepartment = QStringLiteral("O2");
    ServerDoctor = QStringLiteral("D3");
    // Placeholder TAJ values of archived patients must not break the lookup.
    patientWithTaj(QStringLiteral("Archiv"), QStringLiteral("Egy"), QStringLiteral("-"));
    patientWithTaj(QStringLiteral("Archiv"), QStringLiteral("Ketto"), QStringLiteral(""));
    const qint32 other = patientWithTaj(QStringLiteral("Masik"), QStringLiteral("Beteg"), QStringLiteral("123456788"));
    const qint32 known = patientWithTaj(QStringLiteral("Ab & Cd+Ef"), QStringLiteral("Ő"), QStringLiteral("111111110"),
                                        QDate(1950, 2, 1));
    // The list is loaded only after all four patients exist.
    f().patients().loadPatientList(0);

    {
        ServerMeasurementDialog d(f());
        struct Case { const char *taj; bool enabled; };
        // Numbers the dialog accepts enable search and keep the normal text colour. Every other
        // number disables search and turns the text red, and start stays off until a search.
        for (const Case &c : {Case{"111111110", true}, Case{"123456788", true}, Case{"111111111", false},
                              Case{"11111111", false}, Case{"1234567", false}}) {
            d.tajEdit->setText(QString::fromLatin1(c.taj));
            EXPECT_EQ(d.searchButton->isEnabled(), c.enabled) << c.taj;
            EXPECT_FALSE(d.startMeasurementButton->isEnabled()) << c.taj;
            EXPECT_EQ(d.tajEdit->palette().color(QPalette::Text) == QColor(Qt::red), !c.enabled) << c.taj;
        }
    }

    // Known to the server and here: one check, the local record shown and kept.
    ASSERT_TRUE(f().patients().selectPatient(other));
    // A reply of nine ';'-separated fields; the eighth, index 7, is the mother's name.
    php.answer({{200, "17;Teszt Egy;x;x;x;x;x;Minta Anyja;1950-02-01"}});
    {
        ServerMeasurementDialog d(f());
        d.tajEdit->setText(QStringLiteral("111111110"));
        // The search ends within the click, so the requests can be checked right after it.
        d.searchButton->click();
        const QList<testenv::PhpRequest> r = php.requests();
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].raw, "TAJ=111111110&MODE=CHECK");
        // The reply is shown one field per line, which makes nine blocks.
        EXPECT_EQ(d.serverReplyEdit->document()->blockCount(), 9);
        EXPECT_EQ(d.serverReplyEdit->document()->findBlockByNumber(7).text(), QStringLiteral("Minta Anyja"));
        // The local patient with that TAJ becomes current even though another was selected. The
        // dialog shows the local data, not the server's name.
        EXPECT_EQ(f().patientList->currentItem()->data(Qt::UserRole).toInt(), known);
        EXPECT_EQ(f().patientList->selectedItems().size(), 1);
        EXPECT_EQ(f().nameEdit->text(), QStringLiteral("Ab & Cd+Ef"));
        EXPECT_EQ(d.nameEdit->text(), QStringLiteral("Ab & Cd+Ef"));
        EXPECT_EQ(d.firstNameEdit->text(), QStringLiteral("Ő"));
        EXPECT_EQ(d.motherEdit->text(), QStringLiteral("Anya"));
        EXPECT_TRUE(d.startMeasurementButton->isEnabled());
        EXPECT_TRUE(dialogs.empty());
    }
    // The stored name is unchanged by the server's different name.
    EXPECT_EQ(value(QStringLiteral("select name from patient where code=?"), {known}), QStringLiteral("Ab & Cd+Ef"));

    // F2 takes the number of the patient shown and searches at once.
    php.answer({{200, "17;Teszt Egy;x;x;x;x;x;Minta Anyja;1950-02-01"}});
    {
        ServerMeasurementDialog d(f());
        // F2 copies the TAJ of the patient shown, the one the last search selected, and searches
        // at once.
        QTest::keyClick(d.tajEdit, Qt::Key_F2);
        EXPECT_EQ(d.tajEdit->text(), QStringLiteral("111111110"));
        ASSERT_EQ(php.requests().size(), 1);
        EXPECT_EQ(php.requests()[0].raw, "TAJ=111111110&MODE=CHECK");
    }

    // Unknown to the server: registered from the local record; a failed
    // registration is asked about until No.
    php.answer({{200, "NO_PATIENT"}, {200, "0"}, {200, "x"}});
    answers = {DialogResult::Yes, DialogResult::No};
    {
        ServerMeasurementDialog d(f());
        d.tajEdit->setText(QStringLiteral("111111110"));
        d.searchButton->click();
        const QList<testenv::PhpRequest> r = php.requests();
        ASSERT_EQ(r.size(), 3);
        EXPECT_EQ(r[1].postKeys(), QStringList({"TAJ", "NAME", "MOTHER", "BIRTH", "HOSPITAL_ID", "SUB_HOSPITAL_ID",
                                                "CLASS_ID", "DOCTOR_ID", "MODE"}));
        EXPECT_EQ(r[1].postValue("TAJ"), "111111110");
        // The name and first name are joined with a space and encoded as Windows-1250.
        EXPECT_EQ(r[1].postValue("NAME"), encodeText(u"Ab & Cd+Ef Ő", CodePage::Windows1250));
        EXPECT_EQ(r[1].postValue("MOTHER"), "Anya");
        // The birth date is sent as yyyyMMdd.
        EXPECT_EQ(r[1].postValue("BIRTH"), "19500201");
        EXPECT_EQ(r[1].postValue("HOSPITAL_ID"), "H1");
        EXPECT_EQ(r[1].postValue("SUB_HOSPITAL_ID"), "");
        EXPECT_EQ(r[1].postValue("CLASS_ID"), "O2");
        EXPECT_EQ(r[1].postValue("DOCTOR_ID"), "D3");
        EXPECT_EQ(r[1].postValue("MODE"), "ADDPATIENT");
        // The retry sends the same body again.
        EXPECT_EQ(r[2].raw, r[1].raw);
        EXPECT_EQ(dialogTexts(), QStringList({"Error during server update, try again?",
                                              "Error during server update, try again?"}));
        // Start is enabled from the local data even though registration failed.
        EXPECT_TRUE(d.startMeasurementButton->isEnabled());
        EXPECT_EQ(d.statusBar->currentMessage(), QStringLiteral("Adatok lokális forrásból"));
    }

    // The session ends the program while the registration fails: no more
    // questions, no more tries. A watchdog lets waits wait again after a
    // while, so a loop that went on would come back with a second question.
    php.answer({{200, "NO_PATIENT"}, {200, "0"}, {200, "0"}, {200, "0"}});
    {
        int asked = 0;
        // On the first question the handler ends all waits and still answers Yes. Any second
        // question would be answered No and counted.
        const DialogHandler previous = setDialogHandler([&](const DialogRequest &) {
            if (++asked > 1)
                return int(DialogResult::No);
            endAllWaits();   // "yes" just as the session ends
            return int(DialogResult::Yes);
        });
        // Resumes waits after 3 s, so a retry loop that ignored the end would ask again and push
        // asked to 2. The thread is joined before the check.
        std::thread watchdog([] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            resumeWaits();
        });
        ServerMeasurementDialog d(f());
        d.tajEdit->setText(QStringLiteral("111111110"));
        d.searchButton->click();
        watchdog.join();
        setDialogHandler(previous);
        EXPECT_EQ(asked, 1) << "the registration was tried again while the program ended";
    }

    // A number this database does not know: whatever the server says, no
    // measurement starts; the user records the patient, with what the server
    // knows of them filled in. Driven through the server button, as the user
    // presses "Keress" and then "Mérés indítása" when it can be pressed.
    WriteScope w(*dm);
    // The other patient's TAJ becomes '9', so 123456788 matches no local patient.
    w.execSql(QStringLiteral("update patient set taj='9' where code=?"), {other});
    w.commit();
    // Nothing listens on loopback port 1, so the lookup gets no response.
    const QString down = QStringLiteral("http://127.0.0.1:1/patient.php");
    struct Case { const char *what; QString url; QByteArray reply; const char *name, *mother; QDate born; };
    // Only the case where the server knows the patient fills the name, mother and birth fields;
    // the other two leave them empty.
    for (const Case &c : {Case{"known to the server", ServerURL, "17;Uj Beteg;x;x;x;x;x;Uj Anyja;1951-03-04", "Uj Beteg",
                               "Uj Anyja", QDate(1951, 3, 4)},
                          Case{"unknown to the server", ServerURL, "NO_PATIENT", "", "", QDate()},
                          Case{"server down", down, "", "", "", QDate()}}) {
        SCOPED_TRACE(c.what);
        ServerURL = c.url;
        php.answer({{200, c.reply}});
        ASSERT_TRUE(f().patients().selectPatient(known));
        dialogs.clear();
        f().realtimeStarts.clear();
        int result = -1;
        // Drives the dialog as a user would: search, then press start if it is enabled. Every case
        // must end in Cancel.
        f().sharing().seams.runServerLookup = [&](ServerMeasurementDialog &d) {
            d.tajEdit->setText(QStringLiteral("123456788"));
            d.searchButton->click();
            if (d.startMeasurementButton->isEnabled())
                d.startMeasurementButton->click();
            result = d.result();
            return result;
        };
        f().serverMeasurementButton->click();
        EXPECT_EQ(result, int(DialogResult::Cancel));
        EXPECT_TRUE(f().realtimeStarts.isEmpty());
        // The same prompt in each case, with the patient form in insert mode, the TAJ filled in
        // and the code empty.
        EXPECT_EQ(dialogTexts(), QStringList{"Nincs ilyen TAJ-számú páciens az adatbázisban, kérem rögzítse!"});
        EXPECT_TRUE(f().patients().m_insertMode);
        EXPECT_TRUE(f().patientCodeEdit->text().isEmpty());
        EXPECT_EQ(f().tajEdit->text(), QStringLiteral("123456788"));
        EXPECT_EQ(f().nameEdit->text(), QLatin1String(c.name));
        EXPECT_TRUE(f().firstNameEdit->text().isEmpty());
        EXPECT_EQ(f().motherNameEdit->text(), QLatin1String(c.mother));
        EXPECT_EQ(nullableDate(f().birthDateEdit), c.born);
        // Cancels the edit, so the next case starts from the stored patient.
        f().patients().cancelPatientEdit();
    }
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where taj='123456788'")), QStringLiteral("0"))
        << "nothing is stored before the user saves";
}

// The number found here belongs to a patient the list does not show: one a
// filter hides, or one another workstation added after the list was loaded.
// The fields and the recording list show that patient and the measurement is
// theirs, never code 0.
TEST_F(SharingTest, TajLookupOfAPatientTheListDoesNotShow)
{
    testenv::PhpPeer php;
    ASSERT_TRUE(php.started());
    ServerURL = php.baseUrl() + QStringLiteral("/patient.php");
    // This patient exists when the list loads. The later patient is added afterwards, so it has no
    // list item.
    const qint32 shown = patientWithTaj(QStringLiteral("Latszo"), QStringLiteral("Beteg"), QStringLiteral("123456788"));
    f().patients().loadPatientList(0);
    const qint32 later = patientWithTaj(QStringLiteral("Kesobbi"), QStringLiteral("Beteg"), QStringLiteral("111111110"));
    const qint32 laterRecording = recording(later, 6, generatedRecording(6));
    ASSERT_TRUE(f().patients().selectPatient(shown));
    struct Case { const char *name; bool filtered; };
    for (const Case &c : {Case{"added by another workstation", false}, Case{"hidden by a filter", true}}) {
        SCOPED_TRACE(c.name);
        // Applies a doctor filter and reloads the list, so the patient is missing for a second
        // reason.
        if (c.filtered) {
            PatientFilterValues onlyOthers;
            onlyOthers.doctor = QStringLiteral("senki");
            f().patients().store().setListQuery(buildPatientFilterSql(onlyOthers));
            f().patients().loadPatientList(0);
        }
        php.answer({{200, "17;Kesobbi Beteg;x;x;x;x;x;Anyja;1950-02-01"}});
        dialogs.clear();
        // The recording list is emptied, so a count of 1 proves it was reloaded for the found
        // patient.
        f().recordingList->clear();
        ServerMeasurementDialog d(f());
        d.tajEdit->setText(QStringLiteral("111111110"));
        d.searchButton->click();
        EXPECT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
        EXPECT_TRUE(d.startMeasurementButton->isEnabled());
        EXPECT_EQ(f().patientCodeEdit->text().toInt(), later);
        EXPECT_EQ(f().nameEdit->text(), QStringLiteral("Kesobbi"));
        EXPECT_EQ(d.nameEdit->text(), QStringLiteral("Kesobbi"));
        ASSERT_EQ(f().recordingList->count(), 1);
        EXPECT_EQ(f().recordingList->item(0)->data(Qt::UserRole).toInt(), laterRecording);
        // Without the filter the list is expected to gain the patient as the current item; the
        // filtered list has no item for them.
        if (!c.filtered)
            EXPECT_EQ(f().patientList->currentItem()->data(Qt::UserRole).toInt(), later);
    }
}

TEST_F(SharingTest, MailsGoThroughTheDesktopHandOffFromThePrivateOutbox)
{
    const QDateTime now(QDate(2024, 5, 1), QTime(9, 7));
    // A fixed clock keeps file names the same each run and puts the repeated archive mail in the
    // same minute.
    f().clockSeam = [now] { return now; };
    DoctorEmail = QStringLiteral("doki@korhaz.hu");
    const qint32 p = patientWithTaj(QStringLiteral("Árvíztűrő"), QStringLiteral("Tükörfúró"), QStringLiteral("111111110"));
    const qint32 code = recording(p, 6, generatedRecording(6));
    show(p, {code});
    const QString item = f().patientList->currentItem()->text();
    // The base name comes from the list item text and the clock.
    const QString base = sharingBaseName(item, now);
    ASSERT_EQ(base, QStringLiteral("Arvizturo_tukorfuro202405010907"));
    QString error;
    const QString box = outboxDir(&error);
    ASSERT_TRUE(box.startsWith(dataHome.path())) << box.toStdString();
    const QString pdf = box + QStringLiteral("/") + base + QStringLiteral(".pdf");

    // Exit code 0 means the hand-off worked.
    fakeMailer("0");
    f().mailPdfAction->trigger();
    // The argument order is exact, and the attachment is the PDF in the outbox.
    EXPECT_EQ(mailArgs(), QStringList({"--utf8", "--subject", "Vistu ECG: " + item, "--body", "Vistu patient data",
                                       "--to", "doki@korhaz.hu", "--attach", pdf}));
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join(QLatin1Char('|')).toStdString();
    QFile made(pdf);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_TRUE(made.read(5) == "%PDF-");
    // Owner read and write only (the flags' owner and group/other bits).
    EXPECT_EQ(int(made.permissions() & 0x7077), 0x6000);
    // The outbox folder has no group or other permission bits.
    EXPECT_EQ(QFileInfo(box).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup
                                              | QFileDevice::ExeOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // No file with that name is left in the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/") + base + QStringLiteral(".pdf")));

    // The archive: a patient archive the importer can read.
    const QString vpd = box + QStringLiteral("/") + base + QStringLiteral(".vpd");
    f().mailArchiveAction->trigger();
    EXPECT_EQ(mailArgs(), QStringList({"--utf8", "--subject", "Vistu ECG: " + item, "--body",
                                       "Vistu patient export data", "--to", "doki@korhaz.hu", "--attach", vpd}));
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(int(QFileInfo(vpd).permissions() & 0x7077), 0x6000);
    {
        QTemporaryDir scratch;
        // The reader unpacks into a scratch folder. The archive must open, and its first 64 bytes
        // must hold the "V1.20" marker.
        DumpFileReader reader(scratch.path());
        ASSERT_TRUE(reader.open(vpd, VolumeHooks{})) << reader.failureDetail().toStdString();
        EXPECT_TRUE(reader.stream().read(64).contains("V1.20"));
    }
    // A second archive mail within the same minute: "no" to overwriting the
    // first archive mails nothing, never that older file; "yes" mails the new one.
    const QStringList archiveMail = {"--utf8", "--subject", "Vistu ECG: " + item, "--body",
                                     "Vistu patient export data", "--to", "doki@korhaz.hu", "--attach", vpd};
    // The archive from the previous mail still exists, so the overwrite prompt appears each time:
    // No mails nothing, Yes mails the same arguments.
    for (const int answer : {int(DialogResult::No), int(DialogResult::Yes)}) {
        SCOPED_TRACE(answer);
        dialogs.clear();
        answers = {answer};
        f().mailArchiveAction->trigger();
        EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Ilyen export file van, felülírja?")});
        EXPECT_EQ(mailArgs(), answer == DialogResult::Yes ? std::optional<QStringList>(archiveMail) : std::nullopt);
    }

    // Addresses that are more than an address, and the hand-off's failures.
    struct Case { const char *what; QString email; const char *exit; bool noBinary; QStringList shown; bool ran; };
    // A query or mailto address is refused before the script runs and shows 25. Script exit codes
    // 4 and 2 show as 2 and 11, and a missing binary shows -1.
    const Case cases[] = {
        {"query", "a@b.c?attach=/etc/passwd", "0", false, {"Error sending mail (25)."}, false},
        {"mailto", "mailto:a@b.c", "0", false, {"Error sending mail (25)."}, false},
        {"client failed", "a@b.c", "4", false, {"Error sending mail (2)."}, true},
        {"file missing", "a@b.c", "2", false, {"Error sending mail (11)."}, true},
        {"no xdg-email", "a@b.c", "0", true, {"Error sending mail (-1)."}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DoctorEmail = c.email;
        fakeMailer(c.exit);
        // PATH now holds only the data home, which has no xdg-email.
        if (c.noBinary)
            qputenv("PATH", dataHome.path().toLocal8Bit());
        dialogs.clear();
        f().mailPdfAction->trigger();
        EXPECT_EQ(dialogTexts(), c.shown);
        EXPECT_EQ(mailArgs().has_value(), c.ran);
    }
    // The archive mail without the hand-off; its own error for a bad address.
    QFile::remove(vpd);
    dialogs.clear();
    f().mailArchiveAction->trigger();
    EXPECT_EQ(dialogTexts(), QStringList{"Error sending mail"});
    fakeMailer("0");
    DoctorEmail = QStringLiteral("mailto:a@b.c");
    dialogs.clear();
    // Removed again, so the bad address is checked without an overwrite prompt.
    QFile::remove(vpd);
    f().mailArchiveAction->trigger();
    EXPECT_EQ(dialogTexts(), QStringList{"Error sending mail (25)."});
    EXPECT_FALSE(mailArgs().has_value());
    // Without a current patient the archive mail does nothing.
    f().patientList->setCurrentItem(nullptr);
    dialogs.clear();
    f().mailArchiveAction->trigger();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(mailArgs().has_value());
}

TEST_F(SharingTest, PdfExportRoutesLongRecordingsToTheRealtimeWindow)
{
    const QDateTime now(QDate(2024, 5, 1), QTime(9, 7));
    f().clockSeam = [now] { return now; };
    // The slash and backslash in the name become underscores in the proposed file name.
    const qint32 p = patientWithTaj(QStringLiteral("a/b\\c"), QStringLiteral("x"), QVariant());
    const qint32 analysed = recording(p, 6, generatedRecording(6), 0, QDateTime(QDate(2024, 4, 1), QTime(9, 0)));
    // Kind 24 with 4800 bytes of value 1; the list shows it as 16 s, as asserted below.
    const qint32 long16 = recording(p, 24, QByteArray(48 * 100, '\1'), 0, QDateTime(QDate(2024, 4, 2), QTime(9, 0)));
    QTemporaryDir out;
    QStringList asked;
    // Stands in for the save dialog. It records the proposed name and returns a path in the
    // temporary folder.
    f().sharing().seams.pdfFileName = [&](const QString &folder, const QString &proposed) {
        asked << proposed;
        return out.filePath(proposed + QStringLiteral(".pdf"));
    };
    // The real-time window opened for review renders the long recording's PDF.
    QList<QPair<qint32, QString>> realtime;
    // The original renderer is kept and called from the wrapper, so the real PDF is still made.
    const auto report = f().sharing().realtimePdfRenderer;
    f().sharing().realtimePdfRenderer = [&](RealtimeWindow &rt, const QString &fileName) {
        EXPECT_TRUE(rt.isVisible());
        EXPECT_TRUE(rt.reviewMode);
        realtime.append({rt.storedCode, fileName});
        return report(rt, fileName);
    };

    show(p, {analysed});
    f().exportPdfAction->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QLatin1String("a_b_c"))) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].endsWith(QLatin1String("202405010907")));
    // The analysed recording renders through the viewer, never the real-time window.
    EXPECT_TRUE(realtime.isEmpty());
    QFile viewerPdf(out.filePath(asked[0] + QStringLiteral(".pdf")));
    ASSERT_TRUE(viewerPdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(viewerPdf.read(5), "%PDF-");
    EXPECT_TRUE(f().lastViewer.isNull() || !f().lastViewer->isVisible()) << "the viewer closes after rendering";

    show(p, {long16});
    ASSERT_TRUE(f().recordingList->currentItem()->text().endsWith(QLatin1String(" 16s")));
    f().exportPdfAction->trigger();
    ASSERT_EQ(realtime.size(), 1);
    EXPECT_EQ(realtime[0].first, long16);
    EXPECT_EQ(realtime[0].second, out.filePath(asked.value(1) + QStringLiteral(".pdf")));
    QFile realtimePdf(realtime[0].second);
    ASSERT_TRUE(realtimePdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(realtimePdf.read(5), "%PDF-");
    // Flushes deferred deletes, so a real-time window deleted with deleteLater is gone before the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f().realtime().window(), nullptr) << "the real-time window closes after rendering";

    // Cancelled dialog, or no single recording: nothing is made.
    f().sharing().seams.pdfFileName = [&](const QString &, const QString &) { return QString(); };
    f().exportPdfAction->trigger();
    show(p, {analysed, long16});
    f().exportPdfAction->trigger();
    // Still one real-time render and no dialogs: neither case made anything.
    EXPECT_EQ(realtime.size(), 1);
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join(QLatin1Char('|')).toStdString();
}

// Every web request shows the busy window while it runs, and its cancel (the
// button, Escape or the title bar's close) ends the request at once against a
// server that drips its answer forever; the window is the user's again after.
TEST_F(SharingTest, EveryWebRequestEndsAtTheUsersCancel)
{
    testenv::LoopbackHttpServer drip;
    // The trickling route keeps sending the answer slowly, so requests to it do not finish on
    // their own.
    const testenv::HttpRoute dripping{200, {}, testenv::HttpBehaviour::Trickle, 0, 100};
    drip.route("/drip.php", dripping);
    // The check answers "17;x" at once, so the upload reaches its post.
    drip.route("/check.php", QByteArray("17;x"));
    drip.route("/Vistu/upload.php", dripping);
    // Without the cancel each would wait a minute (the upload ten).
    f().sharing().seams.serverLimits.totalMs = 60000;
    f().sharing().seams.uploadTotalMs = 600000;
    const qint32 p = patientWithTaj(QStringLiteral("Teszt"), QStringLiteral("Ot"), QStringLiteral("111111110"));
    const qint32 code = recording(p, 6, analysedBlob());
    UploadUrl = drip.baseUrl() + QStringLiteral("/Vistu/upload.php");

    // Each as the window system delivers it; the last closes the program.
    enum class Way { Button, Escape, TitleBar, MainWindowClose };
    struct Case
    {
        const char *what;
        const char *checkPath;
        Way way;
        std::function<void()> act;
        QStringList dialogs;
    };
    // One lookup dialog serves the first case and the final checks.
    ServerMeasurementDialog lookup(f());
    // The check path decides which request drips. /drip.php makes the check itself drip, while
    // /check.php lets the check finish so the post to ServerURL2 or UploadUrl drips.
    const Case cases[] = {
        {"TAJ lookup, cancel button", "/drip.php", Way::Button,
         [&] {
             lookup.tajEdit->setText(QStringLiteral("111111110"));
             lookup.searchButton->click();
         },
         {}},
        {"recording upload's check, Escape", "/drip.php", Way::Escape, [&] { f().uploadToServerAction->trigger(); }, {}},
        {"recording upload's post, title bar", "/check.php", Way::TitleBar,
         [&] { f().uploadToServerAction->trigger(); }, {}},
        {"archive upload, Escape", "/check.php", Way::Escape, [&] { f().uploadAfterRawStore(); },
         {"Error uploading file to server!"}},
        {"recording upload's post, the main window's close", "/check.php", Way::MainWindowClose,
         [&] { f().uploadToServerAction->trigger(); }, {MessageTable[MessageId::CheckRecorderSwitchOff]}},
    };
    // The same busy dialog is used in every case.
    UploadProgressDialog &busy = f().uploadProgressDialog();
    f().show();
    // Waits until the window is shown, so window-system events reach it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerURL = drip.baseUrl() + QLatin1String(c.checkPath);
        ServerURL2 = drip.baseUrl() + QStringLiteral("/drip.php");
        show(p, {code});
        dialogs.clear();
        const qsizetype before = drip.requests().size();
        bool acted = false;
        // The timer fires every 20 ms inside the waiting loop while c.act() blocks.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Once the dripping request is under way.
            if (acted || !busy.isVisible() || drip.requests().size() <= before)
                return;
            const QByteArray last = drip.requests().last().path;
            if (!last.contains("drip") && !last.contains("upload"))
                return;
            acted = true;
            // The rest of the program waits: a click on the main window goes nowhere.
            testenv::windowSystemClick(f().newPatientButton);
            switch (c.way) {
            case Way::Button:
                testenv::windowSystemClick(busy.cancelButton);
                break;
            case Way::Escape:
                testenv::windowSystemKey(&busy, Qt::Key_Escape);
                break;
            case Way::TitleBar:
                testenv::windowSystemClose(&busy);
                break;
            case Way::MainWindowClose:
                testenv::windowSystemClose(&f());
                break;
            }
        });
        watch.start();
        QElapsedTimer clock;
        clock.start();
        // Blocks until the request ends by the cancel or by its limits.
        c.act();
        watch.stop();
        EXPECT_TRUE(acted) << "the busy window never showed while the request ran";
        EXPECT_FALSE(f().patients().m_insertMode) << "the main window took a click while the request ran";
        // 20 s is far below the limits above.
        EXPECT_LT(clock.elapsed(), 20000) << "the request went on after the cancel";
        EXPECT_FALSE(busy.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window is not usable again";
        EXPECT_EQ(dialogTexts(), c.dialogs);
        // Only the case that closes the main window leaves the program closed.
        EXPECT_EQ(f().closed(), c.way == Way::MainWindowClose);
    }
    // A cancelled lookup concludes nothing: no new patient, nothing enabled.
    EXPECT_FALSE(f().patients().m_insertMode);
    EXPECT_FALSE(lookup.startMeasurementButton->isEnabled());
    EXPECT_EQ(lookup.statusBar->currentMessage(), QStringLiteral("Keresés megszakítva"));
}
