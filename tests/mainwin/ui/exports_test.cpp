// The main window's exports through their menu items on a real database: raw
// recordings as four-channel files, and the screening statistics read back by
// the spreadsheet checker.
#include "mainwindowfixture.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/codepage.h"
#include "core/dberror.h"
#include "core/writescope.h"
#include "mainwin/ui/mainwindow_export.h"
#include "recorder/ui/realtimewindow.h"
#include "tests/support/xlscheck.h"
#include "tools/recgen/recordingwriter.h"
#include "viewer/recordingmodel.h"

#include <QAction>
#include <QJsonArray>
#include <QLineEdit>
#include <QtEndian>
#include <functional>

using namespace sirmon;

namespace {

// A stored raw recording: `frames` recorded frames (I = n mod 7 - 3, II = -1,
// V2 = 600, V5 = -512), then the filler.
QByteArray rawBlob(int frames)
{
    QByteArray b(qsizetype(frames + 1) * 36, '\0');
    for (int n = 0; n < frames; ++n) {
        char *f = b.data() + qsizetype(n) * 36;
        qToLittleEndian<int32_t>(n % 7 - 3, f + 4);
        qToLittleEndian<int32_t>(-1, f + 8);
        qToLittleEndian<int32_t>(600, f + 16);
        qToLittleEndian<int32_t>(-512, f + 28);
    }
    return b;
}

// A file that cannot be opened reads as an empty array, so a missing export fails the size checks
// instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The default time of every added recording. Its date and 12:00:00 reappear in the expected list
// text, file names and sheet cells, so changing it changes all of those.
const QDateTime Recorded(QDate(2024, 5, 1), QTime(12, 0, 0));

// Gives each test a fresh output folder. Its recordings and patients are written through the
// window's database manager `dm`.
class ExportTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        // A fresh folder, so the `entryList` checks see only files written by this test.
        out = testenv::freshDir(QStringLiteral("exports"));
    }

    // Inserts one ecg row and returns the CODE the insert hands back. The default `partner` is a
    // null QVariant typed as Int, so `kutyuid` is stored as NULL. The statistics tests treat a
    // recording with a non-null `kutyuid` as linked to that partner.
    qint32 addRecording(qint32 patient, int kind, const QByteArray &blob, const QDateTime &when = Recorded,
                        const QVariant &partner = QVariant(QMetaType(QMetaType::Int)))
    {
        // Committed before returning, so the row is already stored when the test next creates or
        // reloads the window.
        WriteScope w(*dm);
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg, kutyuid) values (?,?,?,?,?) "
                           "returning CODE"),
            {patient, when, kind, blob, partner});
        w.commit();
        return code;
    }

    // The same write-and-commit pattern, for statements that return no key.
    void exec(const QString &sql, const QVariantList &args)
    {
        WriteScope w(*dm);
        w.execSql(sql, args);
        w.commit();
    }

    // The window with the first patient and, when given, one recording selected.
    void openWith(qint32 recording)
    {
        // The window is created and the patient list is loaded with the first patient selected
        // before the recording list is searched, because that list only holds the current
        // patient's recordings.
        create();
        form->loadPatientList(0);
        form->selectFirstPatient();
        activate();
        // Recordings are matched by the code kept under Qt::UserRole. ClearAndSelect leaves
        // exactly that one selected. When no item matches, the selection stays as the window left
        // it.
        for (int i = 0; i < form->recordingList->count(); ++i)
            if (form->recordingList->item(i)->data(Qt::UserRole).toInt() == recording)
                form->recordingList->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
    }

    // The folder made in SetUp, used as the base of each export path.
    QString out;
};

// --- Raw export -----------------------------------------------------------

TEST_F(ExportTest, OneRawRecordingGoesToItsNamedFileAndLeavesAReviewAlone)
{
    // Accented names: the expected file names carry them without accents, as Arvizturo_Tukorfuro.
    const qint32 patient = addPatient(QStringLiteral("Árvíztűrő"), QStringLiteral("Tükörfúró"));
    // A second recording, a day older and longer, is opened in the long-recording window below.
    // This shows that exporting the selected one leaves an open review's frames alone.
    const qint32 reviewed = addRecording(patient, 30, rawBlob(9000), Recorded.addDays(-1));
    const qint32 code = addRecording(patient, 30, rawBlob(8193));
    // RawFname decides the folder the export lands in (`out/out`), while the name is built from
    // the patient and the recording time. The folder is created next, because a missing folder is
    // an error case tested further down.
    writeIni("Debug=1\r\nUseCNR=0\r\nRawFname=" + out.toUtf8() + "/out/x.ekg\r\n");
    QDir().mkpath(out + QStringLiteral("/out"));
    openWith(code);
    ASSERT_TRUE(form->rawExportAction->isEnabled());
    // The list item starts with two spaces and the ISO date and time, which take 21 characters in
    // all.
    EXPECT_EQ(form->recordingList->currentItem()->text().left(21), QStringLiteral("  2024-05-01 12:00:00"));

    form->openLongRecording(reviewed, false);
    ASSERT_NE(form->realtime().window(), nullptr);
    const SignalPath &review = form->realtime().window()->signalPath();
    const int reviewCount = review.rawCount();
    QByteArray before;
    // The loop runs to `<=` rawCount, so the frame at rawCount is copied too. `after` below is
    // built the same way so the two compare byte for byte.
    for (int k = 0; k <= reviewCount; ++k)
        before.append(reinterpret_cast<const char *>(&review.raw(k)), sizeof(RawFrame));

    form->rawExportAction->trigger();
    // Only `out/out` comes from RawFname; the rest of the path is the name the export builds from
    // patient, date and time.
    const QString file = out + QStringLiteral("/out/Arvizturo_Tukorfuro_2024-05-01_120000_5823.ekg");
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Kész - ") + file});
    const QByteArray bytes = readAll(file);
    ASSERT_EQ(bytes.size(), 40960);
    EXPECT_EQ(quint8(bytes[0]), 0x16);           // V2 600
    EXPECT_EQ(quint8(bytes[8192 + 77]), 0x80);   // V5 -512
    EXPECT_EQ(quint8(bytes[16384]), 0xFF);       // I -3
    EXPECT_EQ(quint8(bytes[16384 + 3]), 0x00);   // I 0
    EXPECT_EQ(quint8(bytes[24576 + 8191]), 0xFF);   // II -1
    EXPECT_EQ(quint8(bytes[32768]), 0xD0);
    EXPECT_EQ(quint8(bytes[32768 + 6]), 0xF0);

    // The review's frame count and bytes must not change, so the export must not use or disturb
    // the open window's signal path.
    QByteArray after;
    for (int k = 0; k <= review.rawCount(); ++k)
        after.append(reinterpret_cast<const char *>(&review.raw(k)), sizeof(RawFrame));
    EXPECT_EQ(review.rawCount(), reviewCount);
    EXPECT_TRUE(after == before);
    form->realtime().window()->close();

    // A folder that does not exist: the system's text, nothing written.
    dialogs.clear();
    // RawFname is moved to a missing folder for the menu item below. The direct call names its own
    // target in that same missing folder.
    RawFname = out + QStringLiteral("/missing/x.ekg");
    EXPECT_FALSE(form->exports().exportRawEcgFile(code, out + QStringLiteral("/missing/a.ekg")));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_FALSE(dialogs[0].text.isEmpty());
    EXPECT_FALSE(dialogs[0].text.startsWith(QStringLiteral("Kész")));
    // A failed export must not create the folder on its way.
    EXPECT_FALSE(QDir(out + QStringLiteral("/missing")).exists());
    dialogs.clear();
    // The menu item, with RawFname now in the missing folder, fails in the same way with a single
    // error dialog.
    form->rawExportAction->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);

    // No such recording: false, and nothing said.
    dialogs.clear();
    // An unknown code returns false without any dialog, which is unlike the folder error above.
    EXPECT_FALSE(form->exports().exportRawEcgFile(999999, out + QStringLiteral("/none.ekg")));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(ExportTest, TheRecordingListsDateFormatNamesTheFile)
{
    const qint32 patient = addPatient(QStringLiteral("Kiss"), QStringLiteral("Éva"));
    const qint32 code = addRecording(patient, 31, rawBlob(8192));
    writeIni("Debug=1\r\nRawFname=" + out.toUtf8() + "/y.ekg\r\n");
    // Switches the global date formats. The file name then carries 01052024 instead of 2024-05-01,
    // and the accent is dropped from Éva. resetDateFormats at the end restores them for later
    // tests.
    applyDateFormatCode(QStringLiteral("DE"));   // as the start does for [Main] Date=DE
    openWith(code);
    form->rawExportAction->trigger();
    const QString file = out + QStringLiteral("/Kiss_Eva_01052024_120000_5823.ekg");
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Kész - ") + file}) << dialogTexts().join("|").toStdString();
    EXPECT_EQ(readAll(file).size(), 40960);
    resetDateFormats();
}

TEST_F(ExportTest, SelectedPatientsExportEveryRawRecording)
{
    // The first patient's first name is set to NULL afterwards, so their file name has only the
    // family name.
    P a;
    a.name = QStringLiteral("Árvíztűrő");
    const qint32 first = addPatient(a);
    exec(QStringLiteral("update patient set keresztnev=null where code=?"), {first});
    const qint32 second = addPatient(QStringLiteral("Bodor"), QStringLiteral("Ágnes"));
    // Four recordings: the first patient has a full one and a 100-frame one a minute later; the
    // second has a full one at +2 minutes and a kind-6 row of 16 bytes at +3 minutes. Only the two
    // full ones produce files, and one extra dialog comes before the final one.
    addRecording(first, 30, rawBlob(8192));
    addRecording(first, 31, rawBlob(100), Recorded.addSecs(60));
    addRecording(second, 30, rawBlob(8192), Recorded.addSecs(120));
    addRecording(second, 6, QByteArray(16, '\1'), Recorded.addSecs(180));
    writeIni("Debug=1\r\nRawFname=" + out.toUtf8() + "/z.ekg\r\n");
    create();
    form->loadPatientList(0);
    activate();
    // Every patient is selected and the recording selection is cleared, so only the patient
    // selection can drive the export.
    for (int i = 0; i < form->patientList->count(); ++i)
        form->patientList->item(i)->setSelected(true);
    form->recordingList->clearSelection();
    ASSERT_TRUE(form->rawExportAction->isEnabled());
    // Patients selected, but the focus elsewhere: no patient-wide export.
    form->recordingList->setFocus();
    ASSERT_TRUE(form->recordingList->hasFocus());
    dialogs.clear();
    form->rawExportAction->trigger();
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join("|").toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList());

    form->patientList->setFocus();
    ASSERT_TRUE(form->patientList->hasFocus());
    dialogs.clear();

    form->rawExportAction->trigger();
    EXPECT_EQ(dialogTexts(), (QStringList{QStringLiteral("Ez kevés!"), QStringLiteral("Kész")}));
    EXPECT_EQ(dialogs.back().type, DialogType::Information);
    // Sorted by name, so the comparison does not depend on the order the files were written.
    QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("Arvizturo_2024-05-01_120000_5823.ekg"),
                                  QStringLiteral("Bodor_Agnes_2024-05-01_120200_5823.ekg")}));
    for (const QString &f : files)
        EXPECT_EQ(readAll(out + QLatin1Char('/') + f).size(), 40960);
}

// --- Screening statistics --------------------------------------------------

// An analysed recording of kind 7 with distinct values per lead and measure.
recgen::RecordingSpec analysedSpec()
{
    // Each lead and measure gets its own value, 1000 + lead * 37 + measure * 301. For example,
    // lead 2 and measure 3 give 1000 + 74 + 903 = 1977, so a cell read from the wrong record or
    // measure shows up. Measure 11 of BeatI and BeatII is then overwritten with the QR values the
    // test checks.
    recgen::RecordingSpec s = recgen::sampleSpec(7);
    for (int lead = 0; lead < recgen::RecordLeadCount; ++lead)
        for (int g = 0; g < 12; ++g)
            s.records[std::size_t(lead)][std::size_t(g)] = std::int16_t(1000 + lead * 37 + g * 301);
    s.records[BeatI][11] = 84;    // QR(I)
    s.records[BeatII][11] = 57;   // QR(II)
    s.heartRate = 75;
    s.qrsWord = 47;
    s.pq = 160;
    s.qt = 380;
    s.levels.fill(0);
    // The first seven levels are 1, 0, 2, 4, 3, 1, 1. The test expects the rhythm columns to hold
    // texts 0, 2, 4, 5 and 6 only, so the 0 at index 1 and the 4 at index 3 give no column.
    for (int i = 0; i < 7; ++i)
        s.levels[std::size_t(i)] = std::uint8_t(std::array<int, 7>{1, 0, 2, 4, 3, 1, 1}[std::size_t(i)]);
    // Indexes 43 and 139 are the ones the test reads back as DepolTexts[3] in column 164 and
    // RepolTexts[49] in column 169.
    s.levels[40 + 3] = 2;
    s.levels[90 + 49] = 3;
    return s;
}

QByteArray written(const recgen::RecordingSpec &s)
{
    // A failed write is reported through the writer's error text but does not stop the test; the
    // bytes returned are then whatever the result holds.
    const recgen::WriteResult w = recgen::writePlannedRecording(s);
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

class StatisticsTest : public ExportTest
{
protected:
    // Every statistics test starts from the default ini.
    void SetUp() override
    {
        ExportTest::SetUp();
        writeIni();
    }

    // `kidcode` and `taj` are set by a separate update after the patient is inserted. `kidcode` is
    // what the sheet shows as PatientID, and `taj` appears in the text variant.
    qint32 addScreened(const QString &name, const QString &kidcode, std::optional<QDate> born)
    {
        P p;
        p.name = name;
        p.first = QStringLiteral("Anna");
        p.mother = QStringLiteral("Kovács Mária");
        p.born = born;
        p.sex = QStringLiteral("F");
        const qint32 code = addPatient(p);
        exec(QStringLiteral("update patient set kidcode=?, taj=? where code=?"),
             {kidcode, QStringLiteral("123456789"), code});
        return code;
    }

    // A partner recording with its rating, six rhythm tags in shuffled order and a comment.
    qint32 addPartner(qint32 patient)
    {
        // The partner is a year older than the default time. Of its four ratings, suspdep is NULL
        // and susprep is empty; both come out as a single space in columns 176 and 177. The
        // comment is stored as UTF-8 bytes.
        const qint32 partner = addRecording(patient, 22, QByteArray(8, '\0'), Recorded.addYears(-1));
        exec(QStringLiteral("update ecg set kidheight=172, kidweight=64.5, suspall='igen', susprit='nem', "
                            "suspdep=null, susprep='', comment=? where code=?"),
             {QStringLiteral("Kontroll, fél év múlva").toUtf8(), partner});
        // The six tags are inserted out of order with ids 100..105. The sheet is expected to show
        // A..E in columns 178..182, which shows they are sorted by text. Column 183 holds the
        // depolarisation tag "Blokk".
        const char *tags[] = {"F ritmus", "B ritmus", "D ritmus", "A ritmus", "E ritmus", "C ritmus"};
        for (int i = 0; i < 6; ++i) {
            exec(QStringLiteral("insert into dgritmus (dgritmus_id, dgritmus_txt) values (?,?)"),
                 {100 + i, QString::fromLatin1(tags[i])});
            exec(QStringLiteral("insert into ecg_dgritmus (ecg_code, dgritmus_id) values (?,?)"), {partner, 100 + i});
        }
        exec(QStringLiteral("insert into dgdepol (dgdepol_id, dgdepol_txt) values (7,'Blokk')"), {});
        exec(QStringLiteral("insert into ecg_dgdepol (ecg_code, dgdepol_id) values (?,7)"), {partner});
        return partner;
    }

    // Runs the menu item with the dialog answering `path` and `filter`.
    void runStatistics(const QString &path, int filter = 1)
    {
        // The window is created only on the first call. Later calls reuse it, so a test that adds
        // a patient afterwards reloads the patient list itself.
        if (!form) {
            create();
            form->loadPatientList(0);
        }
        // Stands in for the file dialog, returning the path and the filter index. In these tests 1
        // gives the sheet and 2 the comma-separated text, and an empty path acts as a cancel.
        form->exports().seams.statisticsFile = [=] { return std::make_pair(path, filter); };
        dialogs.clear();
        form->screeningStatistics2Action->trigger();
    }

    QJsonObject check(const QString &path)
    {
        // Reads the file with the external spreadsheet checker, which answers in JSON. An "error"
        // key means the file could not be read.
        const QJsonObject c = testenv::xlrdCheck(path);
        EXPECT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
        return c;
    }
    static QJsonObject sheet0(const QJsonObject &c) { return c[QStringLiteral("sheets")].toArray().at(0).toObject(); }
    static QJsonArray row(const QJsonObject &c, int r)
    {
        return sheet0(c)[QStringLiteral("cells")].toArray().at(r).toArray();
    }
    static QJsonValue value(const QJsonObject &c, int r, int col)
    {
        return row(c, r).at(col).toObject()[QStringLiteral("v")];
    }
    // A cell counts as empty when the row is shorter than `col` or the cell's type is 0.
    static bool empty(const QJsonObject &c, int r, int col)
    {
        const QJsonArray cells = row(c, r);
        return col >= cells.size() || cells.at(col).toObject()[QStringLiteral("t")].toInt() == 0;
    }
};

TEST_F(StatisticsTest, OneRowPerLinkedRecordingWithItsMeasuresStatementsAndPartner)
{
    const qint32 a = addScreened(QStringLiteral("Almási"), QStringLiteral("K-001"), QDate(1990, 3, 4));
    const qint32 b = addScreened(QStringLiteral("Bodor"), QStringLiteral("K-002"), QDate(1991, 1, 1));
    const qint32 partner = addPartner(a);
    const recgen::RecordingSpec plan = analysedSpec();
    // The one linked recording, with its own ratings M1..M4, which are expected in columns
    // 155..158.
    const qint32 linked = addRecording(a, 7, written(plan), Recorded, partner);
    exec(QStringLiteral("update ecg set suspall='M1', susprit='M2', suspdep='M3', susprep='M4' where code=?"),
         {linked});
    // The next three recordings give no row: one has no partner, one's partner code 999999 names
    // no recording, and one is raw kind 30 with a real partner. Two rows in all means the header
    // plus the linked recording.
    addRecording(a, 7, written(plan), Recorded.addDays(1));                   // no partner
    addRecording(b, 6, written(recgen::sampleSpec(6)), Recorded, 999999);     // names no recording
    addRecording(b, 30, rawBlob(10), Recorded, partner);                      // not analysed
    const QString path = out + QStringLiteral("/stat.xls");
    runStatistics(path);
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Kész!")}) << dialogTexts().join("|").toStdString();
    EXPECT_EQ(dialogs.back().type, DialogType::Information);

    const QJsonObject c = check(path);
    ASSERT_EQ(sheet0(c)[QStringLiteral("nrows")].toInt(), 2);
    const std::map<int, const char *> headers = {{0, "PatientID"},  {1, "Felv. Datum"}, {2, "Szül. dátum"},
                                                 {10, "QTc"},       {11, "PPL(I)"},     {22, "PPL(V6)"},
                                                 {23, "PMI(I)"},    {154, "QR(V6)"},    {155, "M_SA_All"},
                                                 {159, "M_Rit_1"},  {178, "H_Rit_1"},   {193, "Orv. megjegyzés"}};
    for (const auto &[col, text] : headers)
        EXPECT_EQ(value(c, 0, col).toString(), QString::fromUtf8(text)) << col;
    EXPECT_EQ(row(c, 0).size(), 194);

    EXPECT_EQ(value(c, 1, 0).toString(), QStringLiteral("K-001"));
    EXPECT_EQ(row(c, 1).at(1).toObject()[QStringLiteral("date")].toArray(), (QJsonArray{2024, 5, 1, 12, 0, 0}));
    EXPECT_EQ(row(c, 1).at(2).toObject()[QStringLiteral("date")].toArray(), (QJsonArray{1990, 3, 4, 0, 0, 0}));
    EXPECT_EQ(value(c, 1, 3).toString(), QStringLiteral("F"));
    EXPECT_EQ(value(c, 1, 4).toDouble(), 172.0);
    EXPECT_EQ(value(c, 1, 5).toDouble(), 64.5);
    // HR 75, QRS word 47 (two ms each), PQ 160, QT 380, QTc 380 / sqrt(60 / 75) = 424.85.
    const double intervals[] = {75, 94, 160, 380, 424};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(value(c, 1, 6 + i).toDouble(), intervals[i]) << 6 + i;

    // Columns run I, II, III, aVR, aVL, aVF, V1..V6; the records V1..V6, I..aVF.
    const int recordOf[12] = {6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5};
    for (int g = 0; g < 12; ++g) {
        for (int l = 0; l < 12; ++l) {
            const int col = 11 + 12 * g + l;
            const double stored = plan.records[std::size_t(recordOf[l])][std::size_t(g)];
            EXPECT_EQ(value(c, 1, col).toDouble(), g >= 9 ? stored : stored / 100) << col;
        }
    }
    EXPECT_EQ(value(c, 1, 11 + 12 * 11 + 0).toDouble(), 84.0);   // QR(I)
    EXPECT_EQ(value(c, 1, 11 + 12 * 11 + 1).toDouble(), 57.0);   // QR(II), not 56.99999999999999

    const QStringList recorded = {QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("M3"), QStringLiteral("M4")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(value(c, 1, 155 + i).toString(), recorded[i]);
    // The rhythm texts whose level index was non-zero in analysedSpec, apart from index 3.
    const int rhythm[] = {0, 2, 4, 5, 6};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(value(c, 1, 159 + i).toString(), RhythmTexts[std::size_t(rhythm[i])]) << i;
    EXPECT_EQ(value(c, 1, 164).toString(), DepolTexts[3]);
    EXPECT_TRUE(empty(c, 1, 165) || value(c, 1, 165).toString().isEmpty());
    EXPECT_EQ(value(c, 1, 169).toString(), RepolTexts[49]);
    // Partner: a blank for the NULL and the empty rating.
    const QStringList rating = {QStringLiteral("igen"), QStringLiteral("nem"), QStringLiteral(" "), QStringLiteral(" ")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(value(c, 1, 174 + i).toString(), rating[i]) << 174 + i;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(value(c, 1, 178 + i).toString(), QString(QLatin1Char(char('A' + i))) + QStringLiteral(" ritmus"));
    EXPECT_EQ(value(c, 1, 183).toString(), QStringLiteral("Blokk"));
    EXPECT_TRUE(empty(c, 1, 188) || value(c, 1, 188).toString().isEmpty());
    EXPECT_EQ(value(c, 1, 193).toString(), QStringLiteral("Kontroll, fél év múlva"));

    // Columns 0..4 are 3000 wide and column 6 is 2500. Column 5 has no width entry, so it keeps
    // the default.
    const QJsonObject widths = sheet0(c)[QStringLiteral("colinfo")].toObject();
    for (int col = 0; col <= 4; ++col)
        EXPECT_EQ(widths[QString::number(col)].toObject()[QStringLiteral("width")].toInt(), 3000) << col;
    EXPECT_EQ(widths[QStringLiteral("6")].toObject()[QStringLiteral("width")].toInt(), 2500);
    EXPECT_FALSE(widths.contains(QStringLiteral("5")));

    // The hidden screening parts stay hidden; the test item does nothing.
    EXPECT_TRUE(form->screeningStatistics2Action->isVisible());
    EXPECT_FALSE(form->screeningExportAction->isVisible());
    EXPECT_FALSE(form->screeningStatistics1Action->isVisible());
    EXPECT_EQ(form->screeningExportAction->text(), QStringLiteral("RUV adatexport XLS/CSV"));
    EXPECT_EQ(form->screeningStatistics1Action->text(), QStringLiteral("RUV statisztika 1 (XLS)"));
    EXPECT_EQ(form->screeningStatistics2Action->text(), QStringLiteral("RUV statisztika 2 Study  (XLS)"));
    dialogs.clear();
    // Triggering the test item must produce no dialog.
    form->screeningStatistics2TestAction->trigger();
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(StatisticsTest, LongPartnerCommentIsCutToWhatTheCellHolds)
{
    const qint32 a = addScreened(QStringLiteral("Almási"), QStringLiteral("K-001"), QDate(1990, 3, 4));
    const qint32 partner = addPartner(a);
    addRecording(a, 7, written(analysedSpec()), Recorded, partner);
    // 300 characters, accented ones among them: one byte each in the file.
    const QString comment = QStringLiteral("Kontroll, fél év múlva. ").repeated(13).left(300);
    exec(QStringLiteral("update ecg set comment=? where code=?"), {comment.toUtf8(), partner});
    const QString path = out + QStringLiteral("/stat.xls");
    runStatistics(path);
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Kész!")}) << dialogTexts().join("|").toStdString();
    const QJsonObject c = check(path);
    ASSERT_EQ(sheet0(c)[QStringLiteral("nrows")].toInt(), 2);
    EXPECT_EQ(value(c, 1, 193).toString(), comment.left(255));
}

TEST_F(StatisticsTest, OtherEnds)
{
    const qint32 a = addScreened(QStringLiteral("Almási"), QStringLiteral("K-001"), QDate(1990, 3, 4));
    // Without a partner this recording gives no row, so the first export below has only the
    // header.
    addRecording(a, 7, written(analysedSpec()));   // unlinked

    // Only unlinked recordings: the header row alone.
    const QString path = out + QStringLiteral("/stat.xls");
    runStatistics(path);
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Kész!")}) << dialogTexts().join("|").toStdString();
    QJsonObject c = check(path);
    EXPECT_EQ(sheet0(c)[QStringLiteral("nrows")].toInt(), 1);

    // Cancel: nothing.
    runStatistics(QString());
    EXPECT_TRUE(dialogs.empty());

    // A folder that does not exist.
    runStatistics(out + QStringLiteral("/missing/stat.xls"));
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Hiba a file megnyitása közben!")});
    EXPECT_EQ(dialogs.back().type, DialogType::Error);
    EXPECT_FALSE(QDir(out + QStringLiteral("/missing")).exists());

    // A patient without a birth date whose linked recording the parser refuses.
    const qint32 b = addScreened(QStringLiteral("Bodor"), QStringLiteral("K-002"), std::nullopt);
    const qint32 partner = addPartner(b);
    // Sixteen bytes of 0x01 that the recording parser refuses. The row is still written: ID,
    // recording time, height, and the partner's rhythm tags in column 178. The birth date,
    // measures 6..154 and statement columns 159..173 stay empty.
    addRecording(b, 7, QByteArray(16, '\1'), Recorded, partner);
    // Reloaded so the window sees the patient added after it was created.
    form->loadPatientList(0);
    runStatistics(path);
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Kész!")}) << dialogTexts().join("|").toStdString();
    c = check(path);
    ASSERT_EQ(sheet0(c)[QStringLiteral("nrows")].toInt(), 2);
    EXPECT_EQ(value(c, 1, 0).toString(), QStringLiteral("K-002"));
    EXPECT_EQ(row(c, 1).at(1).toObject()[QStringLiteral("date")].toArray(), (QJsonArray{2024, 5, 1, 12, 0, 0}));
    EXPECT_TRUE(empty(c, 1, 2));
    EXPECT_EQ(value(c, 1, 4).toDouble(), 172.0);
    for (int col = 6; col <= 154; ++col)
        EXPECT_TRUE(empty(c, 1, col)) << col;
    for (int col = 159; col <= 173; ++col)
        EXPECT_TRUE(empty(c, 1, col)) << col;
    EXPECT_EQ(value(c, 1, 178).toString(), QStringLiteral("A ritmus"));

    // A failure in the middle of the walk: its text, the old file untouched, no "Kész!".
    const QByteArray old = readAll(path);
    // Throws for the first query that mentions dgritmus, partway through the walk. The seam stays
    // installed for the runs below, so none of them can finish.
    form->exports().seams.beforeStatisticsQuery = [](const QString &sql) {
        if (sql.contains(QStringLiteral("dgritmus")))
            throw DbError(QStringLiteral("a kapcsolat megszakadt"));
    };
    runStatistics(path);
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("a kapcsolat megszakadt")});
    EXPECT_EQ(dialogs.back().type, DialogType::Error);
    // The existing file keeps its old bytes, and neither a new sheet nor a new text file appears.
    EXPECT_EQ(readAll(path), old);
    runStatistics(out + QStringLiteral("/new.xls"));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/new.xls")));
    runStatistics(out + QStringLiteral("/new.csv"), 2);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/new.csv")));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("stat.xls")});
}

TEST_F(StatisticsTest, TextVariantInWindows1250)
{
    // A comma in the name forces quoting in the text variant. The name is also joined with the
    // first name into one field.
    const qint32 a = addScreened(QStringLiteral("Őri, ifj."), QStringLiteral("K-001"), QDate(1990, 3, 4));
    const qint32 partner = addPartner(a);
    const recgen::RecordingSpec plan = analysedSpec();
    addRecording(a, 7, written(plan), Recorded, partner);
    addRecording(a, 7, written(plan), Recorded.addDays(1));   // no partner
    const QString path = out + QStringLiteral("/stat.csv");
    runStatistics(path, 2);
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("Kész!")}) << dialogTexts().join("|").toStdString();

    // R1 is measure 3: I and II are records 6 and 7, V1 record 0, V6 record 5.
    auto r1 = [&](int record) { return QString::number(plan.records[std::size_t(record)][3] / 100.0); };
    // The spaces after some commas in the header line belong to the expected text. The recording
    // without a partner must add no second data line.
    const QString expected =
        QStringLiteral("Név,Anyja neve,Szül. dátum,TAJ,Klin. kód,Neme, Felv. dátum, Súly, Magasság, HR, "
                       "R(I),R(II),R(V1),R(V6)\r\n"
                       "\"Őri, ifj. Anna\",Kovács Mária,1990-03-04,123456789,K-001,F,2024-05-01 12:00:00,64.5,172,75,")
        + r1(6) + QLatin1Char(',') + r1(7) + QLatin1Char(',') + r1(0) + QLatin1Char(',') + r1(5) + QStringLiteral("\r\n");
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(decodeText(bytes, CodePage::Windows1250), expected);
    EXPECT_TRUE(bytes.contains("\"\xD5ri, ifj. Anna\""));   // Ő in Windows-1250
    EXPECT_TRUE(bytes.startsWith("N\xE9v,"));
}

} // namespace
