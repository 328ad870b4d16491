// Stored long and raw recordings opened from the main window: review in the
// real-time window, the raw recording's 16-s print, and the rows refused.
#include "mainwindowfixture.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/writescope.h"
#include "recorder/realtimeglobals.h"
#include "core/ui/printerprovider.h"
#include "recorder/ui/realtimewindow.h"
#include "viewer/rawrecordingrenderer.h"
#include "viewer/reportcontent.h"
#include "viewer/viewerhost.h"

#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

using namespace sirmon;

namespace {

// Raw frames with lead I = k mod 1000, frame 0's status `flags`.
QByteArray rawBlob(int storedFrames, int32_t flags)
{
    // Each stored frame takes 36 bytes, all zero to begin with. The frame count is widened to
    // qsizetype before multiplying, so the size is computed in the buffer's own size type.
    QByteArray b(qsizetype(storedFrames) * 36, '\0');
    for (int k = 0; k < storedFrames; ++k)
        qToLittleEndian<int32_t>(k % 1000, b.data() + qsizetype(k) * 36 + 4);
    qToLittleEndian<int32_t>(flags, b.data());
    return b;
}

// Each test starts from the window fixture's database with a written settings file and one
// patient. The patient's stored names carry a trailing and a leading space, and the checks on
// titles, the name field and the PDF file name depend on that.
class LongRecordingTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        writeIni();
        patient = addPatient(QStringLiteral("Kovács "), QStringLiteral(" Éva"));
    }
    // Inserts one recording of the given kind for the fixture's patient, always dated 2024-05-06
    // 07:08:09 and marked 'T', and returns the key the insert reports back. A null blob is passed
    // as a typed null so the column holds SQL NULL, which the window refuses with a different
    // reason than an empty byte array.
    qint32 addRow(int kind, const QByteArray &blob, const QString &comment = {})
    {
        WriteScope w(*dm);
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgdate, comment, pc, ekgtype, ekg) "
                           "values (?,?,?,'T',?,?) returning CODE"),
            {patient, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), comment.toUtf8(), kind,
             blob.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(blob)});
        // Committed before returning, so the row is in place before the window is created and
        // reads it.
        w.commit();
        return code;
    }

    // The main window with the patient chosen in its list.
    void open()
    {
        // The window must exist and show the patient before any recording is opened. The trimmed
        // name field confirms that the first listed patient is the fixture's one.
        create();
        form->loadPatientList(0);
        form->selectFirstPatient();
        activate();
        ASSERT_EQ(form->nameEdit->text().trimmed(), QStringLiteral("Kovács"));
    }

    qint32 patient = 0;
};

} // namespace

TEST_F(LongRecordingTest, ReviewHoldsTheWholeRecordingWhateverTheCollectionLength)
{
    // 90001 stored frames with a status of 5 and a comment padded with spaces. The test expects
    // 90000 frames in review and a comment glyph, so one stored frame is not counted as signal.
    const qint32 code = addRow(30, rawBlob(90001, 5), QStringLiteral("  van  "));
    open();
    // Set after the window exists and checked again below: opening for review must neither cut the
    // recording to this length nor change it.
    RecordLength = 8200;

    form->openLongRecording(code, false);
    RealtimeWindow *rt = form->realtime().window();
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(rt->isVisible());
    EXPECT_EQ(rt->windowTitle(), QStringLiteral("Offline EKG (nyers): Kovács Éva"));
    EXPECT_EQ(rt->signalPath().rawCount(), 90000);
    EXPECT_EQ(rt->signalPath().processedCount(), 90000);
    EXPECT_EQ(rt->signalPath().raw(1).w[1], 1);   // stored frame 1 is frame 1
    EXPECT_TRUE(rt->notchFilterButton->isChecked());
    EXPECT_TRUE(rt->highPassFilterButton->isChecked());
    EXPECT_EQ(rt->commentGlyph(), 1);
    EXPECT_EQ(rt->storedCode, code);
    EXPECT_EQ(rt->recordingKind, 30);
    EXPECT_EQ(rt->recordingDate, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_TRUE(rt->reviewMode);
    EXPECT_EQ(RecordLength, 8200);
    EXPECT_TRUE(dialogs.empty());
    rt->close();
    // Closing hands the window to deferred deletion. Flushing those events destroys it, so the
    // feature's pointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->realtime().window(), nullptr);

    // The list's launcher opens it modally: the window is there while it runs.
    bool seen = false;
    // Queued before the modal launch below, this runs inside the window's own event loop. It
    // records whether the window is up, modal and visible, then clicks exit so the launcher's call
    // can return.
    QTimer::singleShot(0, [&] {
        seen = form->realtime().window() && form->realtime().window()->isModal() && form->realtime().window()->isVisible();
        if (form->realtime().window())
            form->realtime().window()->exitButton->click();
    });
    form->recordingLauncher().openLongRecording(code, true);
    EXPECT_TRUE(seen);
    EXPECT_EQ(form->realtime().window(), nullptr);
}

TEST_F(LongRecordingTest, UnusableRowsAreRefusedWithTheirReason)
{
    struct Case { int kind; QByteArray blob; const char *reason; };
    // Each case pairs a row with the exact reason the window must name. For raw rows, 40 and 71
    // bytes are both refused although 71 bytes exceed one 36-byte frame; kind 11 is refused
    // whatever its length.
    const Case cases[] = {
        {30, QByteArray(), "no recording stored"},
        {30, QByteArray(0, '\0'), "raw recording of 0 bytes holds no frame"},
        {30, QByteArray(40, '\1'), "raw recording of 40 bytes holds no frame"},
        {30, QByteArray(71, '\1'), "raw recording of 71 bytes holds no frame"},
        {26, QByteArray(95, '\1'), "long recording of 95 bytes holds fewer than 2 frames"},
        {11, QByteArray(4800, '\1'), "EKGTYPE 11 is no long or raw recording"},
    };
    std::vector<qint32> codes;
    for (const Case &c : cases)
        codes.push_back(addRow(c.kind, c.blob));
    open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].reason);
        dialogs.clear();
        // The open attempt must leave no window and show exactly one message carrying the row's
        // code and reason.
        form->openLongRecording(codes[i], false);
        EXPECT_EQ(form->realtime().window(), nullptr);
        EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("EKG adat nem található! (%1) %2")
                                                 .arg(codes[i])
                                                 .arg(QString::fromUtf8(cases[i].reason))});
        dialogs.clear();
        // Printing the same row is refused as well, with a single message.
        form->printRawRecording(codes[i]);
        EXPECT_EQ(dialogs.size(), 1u);
    }
    dialogs.clear();
    // A code with no row at all gives neither a message nor a window.
    form->openLongRecording(987654, false);
    form->printRawRecording(987654);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(form->realtime().window(), nullptr);
}

TEST_F(LongRecordingTest, PrintClicksTheSixteenSecondPageOnceAndLeavesNoWindow)
{
    const qint32 code = addRow(30, rawBlob(90001, 5));
    open();
    RecordLength = 8200;
    // All three pauses of the print sequence are cut to 1 ms so the test does not wait on them.
    form->realtime().printRawPausesMs[0] = form->realtime().printRawPausesMs[1] = form->realtime().printRawPausesMs[2] = 1;
    struct Click { int pos, raw, processed; QString title; bool hidden50; int firstLeadI; };
    std::vector<Click> clicks;
    form->realtime().printRawSeam = [&](RealtimeWindow &rt) {
        clicks.push_back({rt.reviewPosition, rt.signalPath().rawCount(), rt.signalPath().processedCount(),
                          rt.windowTitle(), rt.notchFilterButton->isHidden(), rt.signalPath().raw(7).w[1]});
    };
    form->printRawRecording(code);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].pos, 1);
    EXPECT_EQ(clicks[0].raw, 90000);
    EXPECT_EQ(clicks[0].processed, 90000);
    EXPECT_EQ(clicks[0].title, QStringLiteral("Offline ECG (RAW): Kovács Éva"));
    EXPECT_TRUE(clicks[0].hidden50);
    EXPECT_EQ(clicks[0].firstLeadI, 7);
    EXPECT_EQ(form->realtime().window(), nullptr);
    // Besides the feature's pointer being null, no real-time window may remain among the top-level
    // widgets after printing.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<RealtimeWindow *>(w), nullptr);

    // Refused while another real-time window is there.
    form->openLongRecording(code, false);
    ASSERT_NE(form->realtime().window(), nullptr);
    form->printRawRecording(code);
    EXPECT_EQ(clicks.size(), 1u);
    form->realtime().window()->close();
}

namespace {

// Runs an outside tool and returns its standard output. It returns an empty string when the tool
// does not finish within 60 seconds, so the text checks that follow fail instead of hanging.
QString pdfToolOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

} // namespace

TEST_F(LongRecordingTest, PdfReportCarriesTheMainWindowsPatient)
{
    {
        WriteScope w(*dm);
        // Mother's name, TAJ and birth date are filled so that each field of the report's patient
        // block has a value to show.
        w.execSql(QStringLiteral("update patient set mother = ?, taj = ?, born = ? where code = ?"),
                  {QStringLiteral("Teszt Anya"), QStringLiteral("123456788"),
                   QDateTime(QDate(1950, 3, 4), QTime(0, 0)), patient});
        w.commit();
    }
    // A kind-31 row of 6000 frames with all status flags clear.
    const qint32 code = addRow(31, rawBlob(6000, 0));
    open();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // The report's save dialog proposes a path under this directory, and the checks below compare
    // against it.
    PDFDir = out.path();
    form->openLongRecording(code, false);
    RealtimeWindow *rt = form->realtime().window();
    ASSERT_NE(rt, nullptr);
    QString proposed;
    // The seam replaces the file dialog: it keeps the proposed path and accepts it unchanged, so
    // the PDF is written there.
    rt->saveDialogSeam = [&](const QString &, const QString &p) {
        proposed = p;
        return p;
    };
    ASSERT_TRUE(rt->saveReportToPdf());
    // The family name is taken as stored ("Kovács "), the first name trimmed.
    EXPECT_EQ(QFileInfo(proposed).fileName().left(11), QStringLiteral("Kovacs__Eva"));
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(PDFDir).absoluteFilePath());
    // The PDF's text is read back with pdftotext, and each expected label and value must appear in
    // it.
    const QString text = pdfToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), proposed,
                                                                     QStringLiteral("-")});
    for (const QString &s : {QStringLiteral("Kovács Éva"), QStringLiteral("Anyja neve"), QStringLiteral("Teszt Anya"),
                             QStringLiteral("TAJ szám"), QStringLiteral("123456788"), QStringLiteral("1950")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    rt->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(LongRecordingTest, PrintRawRecordingPrintsTheSixteenSecondPage)
{
    const qint32 code = addRow(31, rawBlob(6000, 0));
    open();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString printed = out.filePath(QStringLiteral("printed.pdf"));
    // Printing goes to a PDF file instead of a printer: A4 portrait, no margins, 300 dpi. The
    // provider is cleared right after the print so later tests get the normal printer path.
    PrinterProvider::testPrinter = [&](int) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setResolution(300);
        p->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
        p->setOutputFileName(printed);
        return p;
    };
    form->realtime().printRawPausesMs[0] = form->realtime().printRawPausesMs[1] = form->realtime().printRawPausesMs[2] = 1;
    form->printRawRecording(code);
    PrinterProvider::testPrinter = nullptr;
    EXPECT_TRUE(dialogs.empty());
    const QString info = pdfToolOutput(QStringLiteral("pdfinfo"), {printed});
    // The 16-second page must come out as exactly one page carrying the title the print sets.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vistu\\n")))) << info.toStdString();
    EXPECT_EQ(form->realtime().window(), nullptr);
}

TEST_F(LongRecordingTest, ViewerRendersLinkedRawRecordingsThroughTheRealtimeWindow)
{
    const qint32 code = addRow(31, rawBlob(6000, 0));
    open();
    // The main window is also the viewer host, which supplies the renderer that draws a linked raw
    // recording.
    RawRecordingRenderer *renderer = static_cast<ViewerHost *>(form.get())->rawRecordingRenderer();
    ASSERT_NE(renderer, nullptr);
    // The row is read the way the viewer reads linked rows. Rendering it must give a 1500 by 2000
    // image and leave no real-time window behind.
    const std::optional<LinkedRawRow> row = readLinkedRawRow(*dm, code);
    ASSERT_TRUE(row.has_value());
    const QImage page = renderer->renderJpeg(*row);
    EXPECT_EQ(page.size(), QSize(1500, 2000));
    EXPECT_EQ(form->realtime().window(), nullptr);
}
