// The recording list's items and commands: severity prefix and colour from the
// stored statement levels, moving recordings to another patient, writing one
// recording's bytes, and the small handlers around the list.
#include "recordinglistfixture.h"

#include "core/ekgkinds.h"
#include "core/recordercharset.h"
#include "mainwin/patientstore.h"
#include "mainwin/recordingmove.h"
#include "mainwin/ui/aboutdialog.h"
#include "mainwin/ui/patientchooserdialog.h"
#include "mainwin/ui/recordingdelegate.h"
#include "recorder/storedrecording.h"
#include "tests/support/timezone.h"
#include "viewer/recordingmodel.h"
#include "viewer/viewerloading.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QLineEdit>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace reclisttest;
using namespace sirmon;

namespace {

// Start offsets of the rhythm, depolarisation and repolarisation level bytes in a blob. Statement
// k's level sits at offset + k.
constexpr int Rhythm = 8048, Depol = 8088, Repol = 8138;

// Builds a zeroed 12288-byte blob, sets each {offset, statement, level} byte and then cuts the
// blob to size. A level placed past size is therefore dropped: with size 8100, a Repol entry at
// 8140 is gone.
QByteArray levels(std::initializer_list<std::array<int, 3>> set, int size = 12288)
{
    QByteArray blob(12288, '\0');
    for (const auto &[offset, k, level] : set)
        blob[offset + k] = char(level);
    blob.truncate(size);
    return blob;
}

// Bytes that vary with position, (i*7+3) & 0xFF, so that a shifted or overwritten region shows up
// when compared.
QByteArray patterned(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

} // namespace

TEST_F(RecordingListTest, SeverityPrefixAndColourFromTheStoredLevels)
{
    const qint32 p = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    struct Case
    {
        const char *what;
        int kind;
        QByteArray blob;
        bool reference;
        QString prefix;
        QColor colour;
    };
    const QColor lime(0, 255, 0), dark(0, 128, 0), red(255, 0, 0), black(0, 0, 0), orange(224, 160, 16);
    // Each case is one recording. The prefix digit and colour come from the weighted level bytes,
    // the reference flag and the kind. A level byte of 4 and levels past the blob's end count for
    // nothing, and kinds 8 and 22 get two spaces and black.
    const Case cases[] = {
        {"reference, rhythm 2 at level 1", 2, levels({{Rhythm, 2, 1}}), true, "3 ", dark},
        {"not a reference, rhythm 2 at level 1", 2, levels({{Rhythm, 2, 1}}), false, "0 ", lime},
        {"depolarisation 17 at level 2", 7, levels({{Depol, 17, 2}}), false, "7 ", red},
        {"repolarisation 2 at level 3", 6, levels({{Repol, 2, 3}}, 8192), false, "8 ", red},
        {"a level byte of 4", 11, levels({{Repol, 2, 4}}), false, "0 ", lime},
        {"largest counted weight", 1, levels({{Rhythm, 13, 1}, {Depol, 5, 2}}), true, "8 ", red},
        {"level past the blob's end", 2, levels({{Repol, 2, 3}}, 8100), false, "0 ", lime},
        {"a rhythm-only kind carries no digit", 8, levels({{Depol, 4, 3}}), false, "  ", black},
        {"stress record", 22, levels({{Repol, 2, 3}}), false, "  ", black},
        {"null blob", 6, QByteArray(), false, "0 ", lime},
        {"depolarisation 20 at level 2", 13, levels({{Depol, 20, 2}}), false, "5 ", orange},
    };
    QDateTime when = at(2024, 1, 1);
    qint32 code = 1;
    for (const Case &c : cases) {
        addEcg(code++, p, when, c.kind, c.blob, c.reference);
        when = when.addDays(-1);   // newest first: list order is case order
    }
    showPatient(p);
    ASSERT_EQ(form->recordingList->count(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const QListWidgetItem *item = form->recordingList->item(i);
        EXPECT_EQ(item->text().left(2), c.prefix);
        // Characters 2 to 20 hold the formatted date and time.
        EXPECT_EQ(item->text().mid(2, 19), formatDateTimeStr(at(2024, 1, 1).addDays(-i)));
        EXPECT_EQ(item->data(SeverityColourRole).value<QColor>(), c.colour);
    }

    // The weights are the settings' rows: RHYTM1 ending in 9 gives statement 0
    // at level 2 that 9.
    const char *row = "1111111111111111111111111111111111111119";
    // Positions 1 to 40 take the row's digits in order, so only position 40 is 9.
    for (int pos = 1; pos <= 40; ++pos)
        RhythmWeights[1][std::size_t(pos)] = std::uint8_t(row[pos - 1] - '0');
    addEcg(50, p, at(2024, 2, 1), 6, levels({{Rhythm, 0, 2}}));
    showPatient(p);
    // The new recording is the newest, so it is item 0, and its 9 makes it red.
    EXPECT_EQ(form->recordingList->item(0)->text().left(2), QStringLiteral("9 "));
    EXPECT_EQ(form->recordingList->item(0)->data(SeverityColourRole).value<QColor>(), red);

    // Drawing: the prefix only with ShowSeverity ([Weights] SHOW=1 here).
    auto *delegate = qobject_cast<RecordingItemDelegate *>(form->recordingList->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_TRUE(delegate->showSeverity());
    // The delegate picks up ShowSeverity only when the patient is shown again.
    ShowSeverity = false;
    showPatient(p);
    EXPECT_FALSE(delegate->showSeverity());
    EXPECT_EQ(form->recordingList->item(0)->text().left(2), QStringLiteral("9 "));   // the text keeps it
    EXPECT_TRUE(RecordingItemDelegate::drawnParts(form->recordingList->item(0)->text(), false).prefix.isEmpty());
}

TEST_F(RecordingListTest, MovingRecordingsRewritesTheOlderFamilysHeader)
{
    const qint32 a = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    const QString h = appDatabase->makePatientHeader(QStringLiteral("Teszt"), QStringLiteral("Kettő"), {}, {});
    const qint32 b = addPatient(QStringLiteral("Teszt"), QStringLiteral("Kettő"), h);
    const qint32 c = addPatient(QStringLiteral("Teszt"), QStringLiteral("Három"), QStringLiteral("HEADERHEADERHEADER"));
    const QByteArray two = patterned(12288), six = patterned(8192), one = patterned(8192);
    addEcg(1, a, at(2024, 1, 1), 2, two);
    addEcg(2, a, at(2024, 1, 2), 6, six);
    addEcg(3, a, at(2024, 1, 3), 1, one);
    addEcg(4, a, at(2024, 1, 4), 6, six, false, false, {}, 5);   // names 5 as its partner
    addEcg(5, a, at(2024, 1, 5), 6, six);
    addEcg(6, a, at(2024, 1, 6), 6, six);
    showPatient(a);

    QString chooseName;
    QStringList chooserRows;
    // The chooser seam records every listed name and selects the row whose second column equals
    // chooseName. It returns Ok, or Cancel when chooseName is empty.
    form->recordingSeams.runPatientChooser = [&](PatientChooserDialog &chooser) {
        QAbstractItemModel *m = chooser.patientGrid->model();
        chooserRows.clear();
        for (int r = 0; r < m->rowCount(); ++r) {
            chooserRows << m->index(r, 1).data().toString();
            if (m->index(r, 1).data().toString() == chooseName)
                chooser.patientGrid->selectRow(r);
        }
        return chooseName.isEmpty() ? int(DialogResult::Cancel) : int(DialogResult::Ok);
    };

    // Nothing selected.
    form->recordingList->clearSelection();
    // With nothing selected, the move stops at the SelectRecords message.
    form->moveToPatientAction->trigger();
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::SelectRecords]});

    // A kind-2 and a kind-6 recording to a patient with a header.
    dialogs.clear();
    chooseName = QStringLiteral("Teszt Kettő");
    answers = {DialogResult::Yes};
    select({1, 2});
    // Lower bound for the lastmod that the move must write.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    form->moveToPatientAction->trigger();
    EXPECT_TRUE(chooserRows.contains(QStringLiteral("Teszt Három"))) << chooserRows.join(";").toStdString();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("Biztos benne? ( 2 ECG: Teszt Egy -> Teszt Kettő )"));
    EXPECT_EQ(dialogs[0].type, DialogType::Confirmation);
    auto row = [&](qint32 code) {
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select patientcode, ekg, lastmod from ecg where code=?"), {code});
        EXPECT_TRUE(q.isValid());
        return std::tuple{q.value(0).toInt(), q.value(1).toByteArray(), q.value(2)};
    };
    // Kind 2 receives bytes 2 to 31 of the target's header. Bytes 0 and 1, and everything from 32
    // on, stay as they were, and lastmod is set.
    const auto [p1, blob1, lastmod1] = row(1);
    EXPECT_EQ(p1, b);
    const PatientHeader header = hexToPatientHeader(h);
    EXPECT_EQ(blob1.left(2), two.left(2));
    EXPECT_EQ(blob1.mid(2, 30), QByteArray(reinterpret_cast<const char *>(header.data()) + 2, 30));
    EXPECT_EQ(blob1.mid(32), two.mid(32));
    EXPECT_GE(lastmod1.toDateTime(), before);
    // The kind-6 blob is moved unchanged and its lastmod stays null.
    const auto [p2, blob2, lastmod2] = row(2);
    EXPECT_EQ(p2, b);
    EXPECT_EQ(blob2, six);
    EXPECT_TRUE(lastmod2.isNull());
    // The list shows the patient again, without the moved recordings.
    EXPECT_EQ(rowOf(1), -1);
    EXPECT_EQ(rowOf(2), -1);

    // A target that has no header yet gets one first, and the recording carries it.
    chooseName = QStringLiteral("Teszt Három");
    answers = {DialogResult::Yes};
    select({3});
    form->moveToPatientAction->trigger();
    const QString made = appDatabase->queryValue(QStringLiteral("select header from patient where code=?"), {c});
    ASSERT_EQ(made.size(), 64);
    EXPECT_NE(made, QStringLiteral("HEADERHEADERHEADER"));
    const auto [p3, blob3, lastmod3] = row(3);
    EXPECT_EQ(p3, c);
    const PatientHeader madeHeader = hexToPatientHeader(made);
    EXPECT_EQ(blob3.mid(2, 30), QByteArray(reinterpret_cast<const char *>(madeHeader.data()) + 2, 30));
    EXPECT_EQ(blob3.mid(32), one.mid(32));

    // Linked recordings: 5 alone selects 4, which names it, and both move.
    showPatient(a);
    form->recordingList->clearSelection();
    select({5});
    form->selectLinkedRecordings();
    EXPECT_EQ(selectedCodes(), (QList<qint32>{5, 4}));
    select({4});
    dialogs.clear();
    chooseName = QStringLiteral("Teszt Kettő");
    answers = {DialogResult::Yes};
    form->moveToPatientAction->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("Biztos benne? ( 2 ECG: Teszt Egy -> Teszt Kettő )"));
    EXPECT_EQ(std::get<0>(row(4)), b);
    EXPECT_EQ(std::get<0>(row(5)), b);

    // Declined or cancelled: nothing moves.
    select({6});
    answers = {DialogResult::No};
    form->moveToPatientAction->trigger();
    chooseName.clear();
    form->moveToPatientAction->trigger();
    EXPECT_EQ(std::get<0>(row(6)), a);
    EXPECT_EQ(rowOf(6), 0);
}

TEST_F(RecordingListTest, MovingStopsAtAFailedWriteAndKeepsWhatMoved)
{
    const qint32 a = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    const qint32 b = addPatient(QStringLiteral("Teszt"), QStringLiteral("Kettő"));
    addEcg(1, a, at(2024, 1, 1), 6, patterned(100));
    addEcg(2, a, at(2024, 1, 2), 6, patterned(100));
    addEcg(3, a, at(2024, 1, 3), 6, patterned(100));
    {
        // The exception is created and committed in a write of its own, because the trigger
        // created next names it.
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("create exception E_TEST_FAIL 'refused by the test'"));
        w.commit();
    }
    {
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("create trigger ECG_BU_TEST for ECG before update as begin "
                                 "if (old.code = 2) then exception E_TEST_FAIL; end"));
        w.commit();
    }
    // The trigger refuses the update of code 2. moveRecordings throws DbError, 1 has already
    // moved, and 2 and 3 stay with patient a.
    EXPECT_THROW(moveRecordings(*appDatabase, {1, 2, 3}, b, QDateTime::currentDateTime()), DbError);
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select patientcode from ecg where code=1")).toInt(), b);
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select patientcode from ecg where code=2")).toInt(), a);
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select patientcode from ecg where code=3")).toInt(), a);
}

TEST_F(RecordingListTest, RecordingBytesGoToTheChosenFile)
{
    const qint32 p = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    const QByteArray blob = patterned(12288);
    addEcg(1, p, at(2024, 1, 1), 2, blob);
    addEcg(2, p, at(2024, 1, 2), 6, patterned(10));
    showPatient(p);
    QString proposed;
    QString target = root + QStringLiteral("/out/felvetel.ekg");
    QDir().mkpath(root + QStringLiteral("/out"));
    form->recordingSeams.saveFileName = [&](const QString &name) {
        proposed = name;
        return target;
    };

    // No selection, then two selected recordings: each gives its own message, and the file name is
    // never asked for.
    form->recordingList->clearSelection();
    form->writeRecordingToFile();
    select({1, 2});
    form->writeRecordingToFile();
    EXPECT_EQ(dialogTexts(), (QStringList{QStringLiteral("Ki kellene valasztani azt a felvetelt..."),
                                          QStringLiteral("EGY felvetelt!!!")}));
    EXPECT_TRUE(proposed.isEmpty());

    dialogs.clear();
    select({1});
    form->writeRecordingToFile();
    // The proposed name is fixed, and the whole blob is written unchanged.
    EXPECT_EQ(proposed, QStringLiteral("nesze.ekg"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), blob);
    EXPECT_EQ(dialogTexts(), QStringList{target + QStringLiteral(" written")});

    // A folder that cannot be written: told, nothing claimed.
    dialogs.clear();
    // A path in a folder that does not exist makes the write fail with an error dialog.
    target = root + QStringLiteral("/missing/felvetel.ekg");
    form->writeRecordingToFile();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_FALSE(dialogs[0].text.endsWith(QStringLiteral(" written")));
    // Cancelled: nothing.
    dialogs.clear();
    // An empty returned name counts as cancel, and nothing is shown.
    target.clear();
    form->writeRecordingToFile();
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(RecordingListTest, SmallHandlersOfTheMainWindow)
{
    // The print button only stops the GDT timer.
    form->gdtTimer->start();
    form->printButton->click();
    EXPECT_FALSE(form->gdtTimer->isActive());

    // "Névjegy": nothing while a patient is edited.
    EXPECT_EQ(form->aboutAction->text(), QStringLiteral("&Névjegy"));
    // A visible save button means a patient is being edited, and About then opens nothing.
    form->saveButton->show();
    form->aboutAction->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    form->saveButton->hide();
    bool shown = false;
    // The about box is modal, so the title check and the click that closes it run from a
    // zero-delay timer inside its event loop.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<AboutDialog *>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() == QStringLiteral("Névjegy");
            QTest::mouseClick(box->panel, Qt::LeftButton);
        }
    });
    form->aboutAction->trigger();
    EXPECT_TRUE(shown);

    // Ctrl+Alt and the right button on the exit button: a credit line.
    QTest::mouseClick(form->exitButton, Qt::RightButton, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.empty());
    // Control alone gives nothing. Control with Alt gives one information dialog, and the window
    // stays open.
    QTest::mouseClick(form->exitButton, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Information);
    EXPECT_TRUE(form->isVisible());

    EXPECT_FALSE(form->studyCheck->isEnabled());
    EXPECT_FALSE(form->studyCheck->isVisibleTo(form.get()));
}

// The recorder's clock reads 02:30 in the hour that Budapest skips on the last
// Sunday of March: every reader of the stored time shows that reading.
TEST_F(RecordingListTest, ATimeInTheSkippedDaylightSavingHourReadsBackAsStored)
{
    // Switches the process time zone for the rest of this test.
    const testenv::ScopedTimeZone zone("Europe/Budapest");
    // If 02:30 on that day were a valid local time here, the test would prove nothing.
    ASSERT_FALSE(QDateTime(QDate(2024, 3, 31), QTime(2, 30)).isValid()) << "no skipped hour in this zone";
    const std::uint32_t packed = recgen::packStamp(2024, 3, 31, 2, 30, 0);
    // The recorder's packed stamp must unpack to a valid QDateTime even though that local time
    // does not exist.
    const std::optional<QDateTime> stamp = unpackRecorderDateTime(packed);
    ASSERT_TRUE(stamp && stamp->isValid());
    const recgen::WriteResult block = recgen::writePlannedRecording(recgen::demoSpec(6, 0, false, packed));
    ASSERT_TRUE(block.ok()) << block.error;
    const QByteArray bytes(reinterpret_cast<const char *>(block.bytes.data()), qsizetype(block.bytes.size()));

    const qint32 p = addPatient(QStringLiteral("Nyári"), QStringLiteral("Idő"));
    addEcg(1, p, *stamp, 6, bytes);
    // A second, older recording a minute before the gap, so the 02:30 one is item 0.
    addEcg(2, p, at(2024, 3, 31, 1, 59), 6, bytes);
    const QString shown = QStringLiteral("2024-03-31 02:30:00");

    showPatient(p);
    ASSERT_EQ(form->recordingList->count(), 2);
    EXPECT_TRUE(form->recordingList->item(0)->text().contains(shown)) << form->recordingList->item(0)->text().toStdString();

    // The stored row, the viewer's load and its caption must each show the same 02:30 reading as
    // the list.
    StoredRecordingRow row;
    ASSERT_TRUE(readStoredRecordingRow(*appDatabase, 1, &row));
    EXPECT_EQ(formatDateTimeStr(row.date), shown);

    RecordingModel model;
    ViewerPatient patient;
    patient.code = p;
    patient.name = QStringLiteral("Nyári Idő");
    const ViewerLoad load = loadStoredRecordings(*appDatabase, model, patient, {1});
    ASSERT_TRUE(load.ok());
    EXPECT_EQ(formatDateTimeStr(load.recordDate), shown);
    EXPECT_TRUE(load.caption.contains(shown)) << load.caption.toStdString();

    // A practice program's parameter file names the deleted recording by that time.
    const QString paramFile = root + QStringLiteral("/param.txt");
    {
        QFile f(paramFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\n[Paciens1]\r\n");
    }
    PatientStore store(*appDatabase);
    // Deleting through PatientStore writes the deleted recording into the parameter file, and the
    // entry must carry the 02:30 reading.
    ASSERT_TRUE(store.deleteRecordings({1}, paramFile).ok());
    QFile written(paramFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Felvetel1=(2024.03.31.02:30:00)"));
}
