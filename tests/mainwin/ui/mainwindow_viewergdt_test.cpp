// A viewer's GDT answer through the real main window: a request read from the
// exchange folder, the viewer storing or closing with the main window as its
// host, and the answer file read back line by line and by the strict reader.
#include "mainwindowfixture.h"

#include "core/gdtrequest.h"
#include "core/textutil.h"
#include "core/appevents.h"
#include "recorder/recorderlink.h"
#include "tests/support/gdtstrict.h"
#include "tests/support/leadrows.h"
#include "tools/recgen/recordingwriter.h"
#include "viewer/ui/viewerwindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace sirmon;

namespace {

const QDateTime T(QDate(2011, 4, 5), QTime(14, 30, 15));

QByteArray gdtLine(const char *field, const QByteArray &content)
{
    const QByteArray body = QByteArray(field) + content;
    return QByteArray::number(body.size() + 5).rightJustified(3, '0') + body + "\r\n";
}

QByteArray blockOf(const recgen::RecordingSpec &plan)
{
    const recgen::WriteResult w = recgen::writePlannedRecording(plan);
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// A line as the practice system reads it, built from the rule alone.
QByteArray line(const char *field, const QString &content)
{
    const QByteArray body = QByteArray(field) + toOem(content);
    return QByteArray::number(body.size() + 5).rightJustified(3, '0') + body;
}

} // namespace

class ViewerGdt : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        writeIni();
        exchange = testenv::freshDir(QStringLiteral("gdt"));
        create();
        GDTDir = exchange;
        GDT_Diag = GDT_Param = GDT_Opinion = true;
        form->clockSeam = [] { return T; };
        form->powerOffSeam = [] {};
        QFile r(exchange + QStringLiteral("/vstedv.GDT"));
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write(gdtLine("8000", "6302") + gdtLine("3000", "4711") + gdtLine("3101", "Kiss") + gdtLine("3102", "Anna"));
        r.close();
        form->processGdtCommandLine();
        ASSERT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
        patientCode = form->patientCodeEdit->text().trimmed().toInt();
        ASSERT_GT(patientCode, 0);
        form->m_gdtAnswerMode = 0;
    }
    void TearDown() override
    {
        for (ViewerWindow *v : form->findChildren<ViewerWindow *>()) {
            v->notStored = false;
            delete v;
        }
        recorderLink().linkUp = false;
        TypeSwitchDown = false;
        MainWindowDbTest::TearDown();
    }
    ViewerPatient who() const
    {
        ViewerPatient p;
        p.code = patientCode;
        p.name = QStringLiteral("Kiss Anna");
        return p;
    }
    // A PC recording just received, as the real-time measurement opens it.
    ViewerWindow *received(const QByteArray &block, int kind)
    {
        const ViewerPatient p = who();
        ViewerWindow *f = ViewerWindow::openJustReceived(
            form.get(), form.get(), dm.get(), {reinterpret_cast<const std::uint8_t *>(block.constData()),
                                               std::size_t(block.size())}, kind, &p);
        EXPECT_TRUE(f);
        if (f)
            f->pcFlags[1] = 1;
        return f;
    }
    // A stored recording of the request's patient, opened from the list.
    ViewerWindow *stored(const QDateTime &when)
    {
        WriteScope w(*dm);
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg, pc, referencia) "
                           "values (?, ?, 6, ?, 'T', 'F') returning code"),
            {patientCode, when, blockOf(recgen::sampleSpec(6))});
        w.commit();
        ViewerWindow *f = ViewerWindow::openStored(form.get(), form.get(), *dm, who(), {code});
        EXPECT_TRUE(f);
        return f;
    }
    void writeOpinion(ViewerWindow *f, const QString &text)
    {
        f->setCurrentPage(ViewerPage::Opinion);
        f->opinionMemo()->setPlainText(text);
        f->saveOpinionButton()->click();
        ASSERT_TRUE(f->commentChanged);
    }
    QByteArray answer() const
    {
        QFile f(exchange + QStringLiteral("/edvvst.gdt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The answer's lines from the first result block on.
    QList<QByteArray> results() const
    {
        QList<QByteArray> lines = answer().split('\n');
        for (QByteArray &l : lines)
            l.chop(1);
        const qsizetype first = lines.indexOf("0148402EKG00");
        return first < 0 ? QList<QByteArray>{} : lines.mid(first, lines.size() - first - 1);
    }
    int asked() const { return int(dialogTexts().count(MessageTable[MessageId::GdtWriteAnswer])); }
    // The next request's answer starts from an empty file.
    void newAnswer()
    {
        form->m_gdtAnswerStarted = false;
        QFile::remove(exchange + QStringLiteral("/edvvst.gdt"));
        dialogs.clear();
    }

    QString exchange;
    qint32 patientCode = 0;
};

TEST_F(ViewerGdt, ResultBlockOfAStoredRecording)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(6);
    plan.heartRate = 75;
    plan.qrsWord = 47;
    plan.pq = 160;
    plan.qt = 380;
    plan.levels = {};
    plan.levels[1] = 3;
    ViewerWindow *f = received(blockOf(plan), 6);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->pageVisible(ViewerPage::Params));
    f->storeButton->click();
    ASSERT_GT(f->ecgCodes[1], 0);
    const QByteArray file = answer();
    EXPECT_TRUE(testenv::strictGdt(file));
    QList<QByteArray> expected{"0148402EKG00",
                               "017620005042011",
                               "0156201143015",
                               "0166205Ritmus:",
                               "0246205SINUS RITMUS !!",
                               "023" + QByteArray("6205Depolariz") + char(0xA0) + "ci" + char(0xA2) + ":",
                               "023" + QByteArray("6205Repolariz") + char(0xA0) + "ci" + char(0xA2) + ":"};
    // The parameter lines from the plan: QRS in 2-ms units, QTc = QT / sqrt(60 / HR), truncated.
    QStringList parameters{QStringLiteral("HR  :   75 p/m"), QStringLiteral("QRSd:   94 ms"),
                           QStringLiteral("PQ  :  160 ms"), QStringLiteral("QT  :  380 ms"),
                           QStringLiteral("QTc :  424 ms"), QString(), QString(78, QLatin1Char('-')),
                           QStringLiteral("Lead |  PPL   PMI     Q    R1    R2     S    ST   TPL   TMI   Qdur  SDur   QR "),
                           QStringLiteral("-----+") + QString(72, QLatin1Char('-'))};
    for (const auto &[name, place] : testenv::leadRowsOf(false))
        parameters << testenv::leadTextLine(name, plan.records[std::size_t(place)]);
    for (const QString &p : parameters)
        expected << line("6220", p);
    EXPECT_EQ(results(), expected);
    EXPECT_TRUE(results().contains("0236220HR  :   75 p/m"));
    EXPECT_TRUE(results().contains("0096220"));
    EXPECT_FALSE(form->m_gdtAnswerDue);

    // Level 1: the text alone.
    newAnswer();
    plan.levels[1] = 1;
    ViewerWindow *g = received(blockOf(plan), 6);
    ASSERT_TRUE(g);
    g->storeButton->click();
    EXPECT_EQ(results().value(4), "0216205SINUS RITMUS");

    // Rhythm-only and raw-strip recordings: date and time only.
    for (int kind : {8, 9, 16, 17, 18, 19}) {
        SCOPED_TRACE(kind);
        newAnswer();
        ViewerWindow *h = received(blockOf(recgen::sampleSpec(kind)), kind);
        ASSERT_TRUE(h);
        h->storeButton->click();
        EXPECT_EQ(results(), (QList<QByteArray>{"0148402EKG00", "017620005042011", "0156201143015"}));
        EXPECT_TRUE(testenv::strictGdt(answer()));
    }
}

// Who answers, by mode and trigger, and how often the user is asked.
TEST_F(ViewerGdt, DecisionByModeAndTrigger)
{
    const QByteArray six = blockOf(recgen::sampleSpec(6));
    enum Trigger { Store, Due, Opinion, StoreThenOpinion };
    struct Case { Trigger trigger; int mode; int yes; int blocks; int opinions; int asks; };
    const Case cases[] = {
        {Store, 0, DialogResult::Yes, 1, 0, 0}, {Store, 1, DialogResult::Yes, 1, 0, 1}, {Store, 1, DialogResult::No, 0, 0, 1},
        {Store, 2, DialogResult::Yes, 1, 0, 0}, {Store, 3, DialogResult::Yes, 0, 0, 0},
        {Due, 0, DialogResult::Yes, 1, 0, 0}, {Due, 1, DialogResult::Yes, 1, 0, 1}, {Due, 1, DialogResult::No, 0, 0, 1},
        {Due, 2, DialogResult::Yes, 1, 0, 0}, {Due, 3, DialogResult::Yes, 0, 0, 0},
        {Opinion, 0, DialogResult::Yes, 1, 1, 0}, {Opinion, 1, DialogResult::Yes, 1, 1, 1}, {Opinion, 1, DialogResult::No, 0, 0, 1},
        {Opinion, 2, DialogResult::Yes, 0, 0, 0}, {Opinion, 3, DialogResult::Yes, 0, 0, 0},
        {StoreThenOpinion, 0, DialogResult::Yes, 1, 1, 0}, {StoreThenOpinion, 1, DialogResult::Yes, 1, 1, 1},
        {StoreThenOpinion, 1, DialogResult::No, 0, 0, 1}, {StoreThenOpinion, 2, DialogResult::Yes, 1, 1, 0},
        {StoreThenOpinion, 3, DialogResult::Yes, 0, 0, 0},
    };
    const QDateTime recorded(QDate(2011, 3, 2), QTime(8, 9, 10));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.trigger << " mode " << c.mode << " yes " << (c.yes == DialogResult::Yes));
        newAnswer();
        form->m_gdtAnswerMode = c.mode;
        answers.assign(8, c.yes);
        QPointer<ViewerWindow> f = c.trigger == Store || c.trigger == StoreThenOpinion ? received(six, 6)
                                                                                        : stored(recorded);
        ASSERT_TRUE(f);
        form->m_gdtAnswerDue = c.trigger == Due;
        if (c.trigger == Store || c.trigger == StoreThenOpinion)
            f->storeButton->click();
        if (c.trigger == Opinion || c.trigger == StoreThenOpinion)
            writeOpinion(f, QStringLiteral("Ép szív."));
        EXPECT_TRUE(f->close());
        const QList<QByteArray> lines = results();
        EXPECT_EQ(lines.count("0148402EKG00"), c.blocks);
        EXPECT_EQ(lines.count(line("6227", QStringLiteral("Ép szív."))), c.opinions);
        EXPECT_EQ(asked(), c.asks);
        EXPECT_FALSE(form->m_gdtAnswerDue);
        if (c.blocks) {
            EXPECT_TRUE(testenv::strictGdt(answer()));
            // The store answers its own time, the close the recording's.
            const QDateTime when = c.trigger == Store || c.trigger == StoreThenOpinion ? T : recorded;
            EXPECT_EQ(lines.value(1), line("6200", when.toString(QStringLiteral("ddMMyyyy"))));
            EXPECT_EQ(lines.value(2), line("6201", when.toString(QStringLiteral("hhmmss"))));
        }
    }

    // Two viewers of one run decide each for itself.
    newAnswer();
    form->m_gdtAnswerMode = 1;
    answers = {DialogResult::Yes, DialogResult::Ok, DialogResult::No, DialogResult::Ok};   // each store: 147, then 91
    ViewerWindow *a = received(six, 6);
    ViewerWindow *b = received(six, 6);
    a->storeButton->click();
    b->storeButton->click();
    EXPECT_EQ(a->gdtAnswerDecision, 1);
    EXPECT_EQ(b->gdtAnswerDecision, -1);
    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(results().count("0148402EKG00"), 1);
}

TEST_F(ViewerGdt, LongOpinionContinuesOnLinesOfItsField)
{
    QString paragraph;
    while (paragraph.size() < 2499)
        paragraph += QStringLiteral("A szívritmus szabályos, ");
    paragraph = paragraph.left(2499) + QStringLiteral("ő");
    ASSERT_EQ(paragraph.size(), 2500);
    ViewerWindow *f = received(blockOf(recgen::sampleSpec(6)), 6);
    ASSERT_TRUE(f);
    f->storeButton->click();
    writeOpinion(f, paragraph + QStringLiteral("\nRendben."));
    EXPECT_TRUE(f->close());
    const QByteArray file = answer();
    EXPECT_TRUE(testenv::strictGdt(file));
    QList<QByteArray> opinion;
    for (const QByteArray &l : results())
        if (l.mid(3, 4) == "6227")
            opinion << l.mid(7);
    ASSERT_EQ(opinion.size(), 4);
    EXPECT_EQ(opinion[0].size(), 990);
    EXPECT_EQ(opinion[1].size(), 990);
    EXPECT_EQ(opinion[2].size(), 520);
    EXPECT_EQ(opinion[3], "Rendben.");
    // (toOem converts at most 1,024 characters at a time.)
    EXPECT_EQ(opinion[0] + opinion[1] + opinion[2],
              toOem(paragraph.left(1000)) + toOem(paragraph.mid(1000, 1000)) + toOem(paragraph.mid(2000)));

    // An opinion that would take the answer past 99,999 bytes: refused and
    // told, the answer as it was, the recording and its opinion stored.
    newAnswer();
    ViewerWindow *g = received(blockOf(recgen::sampleSpec(6)), 6);
    ASSERT_TRUE(g);
    g->storeButton->click();
    const QByteArray before = answer();
    ASSERT_TRUE(testenv::strictGdt(before));
    QStringList huge;
    for (int i = 0; i < 110; ++i)
        huge << QString(980, QLatin1Char('x'));
    writeOpinion(g, huge.join(QLatin1Char('\n')));
    const qint32 code = g->ecgCodes[1];
    dialogs.clear();
    EXPECT_TRUE(g->close());
    EXPECT_EQ(answer(), before);
    EXPECT_TRUE(dialogTexts().contains(MessageTable[MessageId::GdtAnswerWriteFailed]));
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg where code=?"), {code}), QStringLiteral("1"));
}

// Leaving an unstored recording with the link up: the main window asks once
// whether to switch the recorder off.
TEST_F(ViewerGdt, LeavingUnstoredWithTheLinkUpOffersPowerOff)
{
    form->m_gdtMode = false;
    recorderLink().linkUp = true;
    QPointer<ViewerWindow> f = received(blockOf(recgen::sampleSpec(6)), 6);
    ASSERT_TRUE(f);
    dialogs.clear();
    answers = {DialogResult::Yes, DialogResult::No};
    EXPECT_TRUE(f->close());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogTexts(), (QStringList{QStringLiteral("ECG nincs tárolva! Valóban kilép?"), MessageTable[MessageId::ConfirmSwitchOffRecorder]}));
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg")), QStringLiteral("0"));
}

// Closing the main window closes every open viewer first, through its own
// close: the GDT answer gets their blocks, opinions and report before its
// length is written, and an unstored recording is asked about.
TEST_F(ViewerGdt, ClosingTheMainWindowClosesEveryViewerFirst)
{
    const QDateTime recorded(QDate(2011, 3, 2), QTime(8, 9, 10));
    const QString pdf = exchange + QStringLiteral("/report.pdf");
    form->m_gdtPdfFile = pdf;
    QPointer<ViewerWindow> seen = stored(recorded);
    ASSERT_TRUE(seen);
    form->m_gdtAnswerDue = true;
    writeOpinion(seen, QStringLiteral("Ép szív."));
    QPointer<ViewerWindow> unstored = received(blockOf(recgen::sampleSpec(6)), 6);
    ASSERT_TRUE(unstored);
    dialogs.clear();

    // "No" to the unstored recording: the program stays, and so does that viewer.
    answers = {DialogResult::No};
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->closed());
    EXPECT_TRUE(unstored);
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("ECG nincs tárolva! Valóban kilép?")});

    answers = {DialogResult::Yes, DialogResult::Ok};
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->closed());
    const QList<QByteArray> lines = results();
    EXPECT_EQ(lines.count("0148402EKG00"), 1);
    EXPECT_EQ(lines.value(1), line("6200", recorded.toString(QStringLiteral("ddMMyyyy"))));
    EXPECT_TRUE(lines.contains(line("6227", QStringLiteral("Ép szív."))));
    const QByteArray file = answer();
    EXPECT_TRUE(testenv::strictGdt(file));
    // The length written at close counts the viewers' lines.
    EXPECT_EQ(file.mid(20, 5), QByteArray::number(file.size()).rightJustified(5, '0'));
    QFile report(pdf);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << "the requested report PDF";
    EXPECT_TRUE(report.read(5) == "%PDF-");
    // Nothing stored of the dropped recording; the question came before the end notice.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg")), QStringLiteral("1"));
    EXPECT_EQ(dialogTexts().value(1), QStringLiteral("ECG nincs tárolva! Valóban kilép?"));
    EXPECT_EQ(dialogTexts().last(), MessageTable[MessageId::CheckRecorderSwitchOff]);
}

// The report a request names lands where the request put it and nowhere else:
// a link planted at its name is replaced (its target kept), a FIFO there is
// left alone without a wait, and a folder link leading out of the exchange
// folder gets no file. Each refusal is told; the answer is written either way.
TEST_F(ViewerGdt, RequestedReportNeverGoesThroughWhatWasPlanted)
{
    const QString victim = testenv::freshDir(QStringLiteral("home")) + QStringLiteral("/.bashrc");
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("user's own\n");
    }
    const QString outside = testenv::freshDir(QStringLiteral("outside"));
    ASSERT_TRUE(QFile::link(victim, exchange + QStringLiteral("/x.pdf")));
    const QByteArray fifo = QFile::encodeName(exchange + QStringLiteral("/fifo.pdf"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(outside, exchange + QStringLiteral("/away")));

    // A writer that opened the FIFO would wait for a reader for ever: after
    // 20 s one comes and drains it, so that such a fault fails the test
    // instead of hanging it.
    std::atomic<bool> finished{false}, rescued{false};
    std::thread rescue([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!finished && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (finished)
            return;
        rescued = true;
        const int fd = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
        char buf[4096];
        while (!finished)
            if (fd < 0 || ::read(fd, buf, sizeof buf) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd >= 0)
            ::close(fd);
    });
    struct Finish
    {
        std::atomic<bool> &finished;
        std::thread &t;
        ~Finish()
        {
            finished = true;
            t.join();
        }
    } finish{finished, rescue};

    const auto serve = [&](const QByteArray &name) {
        newAnswer();
        QFile r(exchange + QStringLiteral("/vstedv.GDT"));
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write(gdtLine("8000", "6302") + gdtLine("3000", "4711") + gdtLine("3101", "Kiss")
                + gdtLine("6227", "PDFOUTFILENAME=" + name));
        r.close();
        form->processGdtCommandLine();
        ASSERT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
        ASSERT_EQ(form->m_gdtPdfFile, exchange + QLatin1Char('/') + QString::fromLatin1(name));
        QPointer<ViewerWindow> v = stored(T);
        ASSERT_TRUE(v);
        form->m_gdtAnswerDue = true;
        EXPECT_TRUE(v->close());
        EXPECT_EQ(results().count("0148402EKG00"), 1);
    };
    const QString refusedText = QStringLiteral("Error writing the PDF report: ");

    serve("x.pdf");
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join('\n').toStdString();
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "user's own\n");
    const QFileInfo report(exchange + QStringLiteral("/x.pdf"));
    EXPECT_FALSE(report.isSymLink());
    QFile pdf(report.filePath());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.read(5), "%PDF-");

    serve("fifo.pdf");
    struct stat st{};
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(rescued) << "the report waited on the FIFO";
    EXPECT_EQ(dialogTexts(), QStringList{refusedText + exchange + QStringLiteral("/fifo.pdf")});

    serve("away/x.pdf");
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(dialogTexts(), QStringList{refusedText + exchange + QStringLiteral("/away/x.pdf")});
}
