// Opening recordings from the list: which window a selection reaches, the plan
// the viewer's loading makes of it, and the real viewer showing that plan.
#include "recordinglistfixture.h"

#include "viewer/ui/viewerwindow.h"
#include "viewer/viewerloading.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace reclisttest;
using namespace sirmon;

namespace {

// Captions of the window's visible tabs in tab order, for comparison with a plan's pages.
QStringList tabsOf(const ViewerWindow &v)
{
    QStringList out;
    for (int i = 0; i < v.pages()->count(); ++i)
        if (v.pages()->isTabVisible(i))
            out << v.pages()->tabText(i);
    return out;
}

// Captions that a plan would show, in the same index order as the window's tabs. The report and
// raw captions vary from plan to plan, so they are taken from the plan, and their slots in the
// table stay null.
QStringList tabsOf(const PagePlan &p)
{
    // Page order of the window: report, chest, raw, rhythm, params, diagnosis,
    // questionnaire, opinion, 3D.
    static const char *const names[ViewerPageCount] = {nullptr,    "V1,V2,V3,V4,V5,V6", nullptr,
                                                       "Ritmus",   "Paraméterek",       "Diagnózis",
                                                       "Kérdőív",  "Vélemény",          "3D"};
    QStringList out;
    for (int i = 0; i < ViewerPageCount; ++i) {
        if (!p.visible[i])
            continue;
        if (i == int(ViewerPage::Report))
            out << p.reportCaption;
        else if (i == int(ViewerPage::Raw))
            out << p.rawCaption;
        else
            out << QString::fromUtf8(names[i]);
    }
    return out;
}

} // namespace

// Each case installs the spy launcher, selects recordings, clears the code edit and clicks View.
// It then checks which launcher call or error dialog results, and that the click stopped the GDT
// timer.
TEST_F(RecordingListTest, SelectionsReachTheirWindowsThroughTheLauncher)
{
    const qint32 p = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    // Six ordinary kind-6 recordings, codes 100 to 105, so that selecting all six brings up the
    // TooManyRecordsMax5 message.
    for (int i = 0; i < 6; ++i)
        addEcg(100 + i, p, at(2024, 1, 1 + i), 6, generated(6));
    // The last flag is set on 30 but not on 26. With it, 30 alone reaches the long review call,
    // while 26 is opened as an ordinary view.
    addEcg(30, p, at(2024, 2, 1), 30, QByteArray(4096, '\1'), false, true);
    addEcg(26, p, at(2024, 2, 2), 26, QByteArray(4096, '\1'), false, false);
    // The stress recording carries an opinion text, which is checked later when the stress path
    // applies the selection again.
    addEcg(22, p, at(2024, 2, 3), 22, QByteArray(4096, '\2'), false, false, QStringLiteral("terhelés"));
    showPatient(p);
    form->setRecordingLauncher(spy.get());
    ASSERT_EQ(form->recordingList->count(), 9);

    struct Case
    {
        const char *what;
        QList<qint32> selected;
        QStringList calls;
        QStringList dialogs;
    };
    // Expected calls are the spy's recorded strings, and an empty list means no launcher call at
    // all. The last case shows that ordinary recordings are handed over highest code first,
    // whatever order they were selected in.
    const Case cases[] = {
        {"six selected", {100, 101, 102, 103, 104, 105}, {}, {MessageTable[MessageId::TooManyRecordsMax5]}},
        {"pc long beside another", {30, 100}, {}, {MessageTable[MessageId::TooManyRecordsFor5sEcg]}},
        {"long not from this computer", {26}, {"view 26"}, {}},
        {"pc long alone", {30}, {"long 30 1"}, {}},
        {"stress record alone", {22}, {"exercise 22 viewed 22"}, {}},
        {"stress record beside another", {22, 100}, {}, {MessageTable[MessageId::TooManyRecordsFor5sEcg]}},
        {"ordinary, highest code first", {101, 104, 102}, {"view 104,102,101"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no calls, no dialogs, a viewed code of 0 and a running GDT timer,
        // so the click's effects can be seen on their own.
        spy->calls.clear();
        dialogs.clear();
        form->m_viewedEcgCode = 0;
        form->gdtTimer->start();
        select(c.selected);
        form->recordingCodeEdit->clear();
        form->viewButton->click();
        EXPECT_EQ(spy->calls, c.calls);
        EXPECT_EQ(dialogTexts(), c.dialogs);
        for (const DialogRequest &d : dialogs)
            EXPECT_EQ(d.type, DialogType::Error);
        // Every case, the refused ones included, must stop the GDT timer.
        EXPECT_FALSE(form->gdtTimer->isActive());
    }
    // The stress path ends with the selection applied again.
    EXPECT_EQ(form->m_viewedEcgCode, 0);
    // The loop's cases left m_viewedEcgCode at 0. Calling viewSelectedRecordings for 22 alone must
    // set it, refill the code edit and load 22's opinion.
    select({22});
    form->recordingCodeEdit->clear();
    form->viewSelectedRecordings();
    EXPECT_EQ(form->m_viewedEcgCode, 22);
    EXPECT_EQ(form->recordingCodeEdit->text(), QStringLiteral("22"));
    EXPECT_EQ(form->opinionEdit->toPlainText(), QStringLiteral("terhelés"));

    // Nothing selected: nothing happens, the GDT timer runs on.
    spy->calls.clear();
    // With nothing selected, the click neither reaches the launcher nor stops the GDT timer.
    form->recordingList->clearSelection();
    form->gdtTimer->start();
    form->viewButton->click();
    EXPECT_TRUE(spy->calls.isEmpty());
    EXPECT_TRUE(form->gdtTimer->isActive());

    // A stress record another program deleted meanwhile.
    select({22});
    {
        // The row is removed through the second connection while the list still shows 22, so the
        // click only finds it missing when it loads the data.
        QSqlQuery q(other());
        ASSERT_TRUE(q.exec(QStringLiteral("delete from ecg where code=22"))) << q.lastError().text().toStdString();
    }
    dialogs.clear();
    spy->calls.clear();
    form->viewButton->click();
    EXPECT_TRUE(spy->calls.isEmpty());
    EXPECT_EQ(dialogTexts(), QStringList{QStringLiteral("EKG adat nem található! (22)")});

    // The window's own launcher: the long review is a hook of the main window
    // until its window exists, and the viewer refuses what it cannot show.
    form->setRecordingLauncher(nullptr);
    // Without a spy the form uses its own launcher. Kind 30 then lands in form->hooks, and 26,
    // whose blob is only filler bytes, is refused by the viewer: lastViewer stays null and a
    // single error dialog appears.
    select({30});
    form->viewButton->click();
    EXPECT_EQ(form->hooks, QStringList{QStringLiteral("long 30 1")});
    dialogs.clear();
    select({26});
    form->viewButton->click();
    EXPECT_TRUE(form->lastViewer.isNull());
    ASSERT_EQ(dialogs.size(), 1u);
    // The error text starts with the same message as for 22, now carrying code 26.
    EXPECT_TRUE(dialogs[0].text.startsWith(QStringLiteral("EKG adat nem található! (26)"))) << dialogs[0].text.toStdString();
}

// Two kind-6 recordings whose codes run against their dates. The plan from the viewer's loading
// and the real window must agree on slot order, caption, pages and the measurements shown.
TEST_F(RecordingListTest, TwoRecordingsPlanAndTheRealViewerAgree)
{
    // The name parts carry extra spaces, and the patient name handed to the launcher must come out
    // as "Teszt Egy".
    const qint32 p = addPatient(QStringLiteral("Teszt "), QStringLiteral(" Egy"));
    recgen::RecordingSpec newer = recgen::sampleSpec(6);
    newer.heartRate = 99;
    recgen::RecordingSpec older = recgen::sampleSpec(6);
    older.heartRate = 61;
    // The codes do not follow the dates: the highest code is slot 1.
    addEcg(10, p, at(2024, 5, 2, 10, 0), 6, bytesOf(newer));
    addEcg(11, p, at(2024, 5, 1, 9, 0), 6, bytesOf(older), false, false, QStringLiteral("vélemény 11"));
    showPatient(p);
    form->setRecordingLauncher(spy.get());
    select({10, 11});
    form->viewButton->click();
    // Code 11 comes first although it is the older recording.
    ASSERT_EQ(spy->codes, (QList<qint32>{11, 10}));
    EXPECT_EQ(spy->patient.code, p);
    EXPECT_EQ(spy->patient.name, QStringLiteral("Teszt Egy"));

    auto model = std::make_unique<RecordingModel>();
    // Loads the launcher's codes into a fresh model the way the viewer loads them, giving the plan
    // to compare with the real window.
    const ViewerLoad plan = loadStoredRecordings(*appDatabase, *model, spy->patient, spy->codes);
    ASSERT_TRUE(plan.ok());
    // Slots are numbered from 1: slot 1 holds 11 and slot 2 holds 10.
    EXPECT_EQ(plan.ecgCodes[1], 11);
    EXPECT_EQ(plan.ecgCodes[2], 10);
    // The dates in the caption follow slot order, so the older recording 11 is listed first.
    EXPECT_EQ(plan.caption,
              QStringLiteral("Offline ECG info: Teszt Egy (2024-05-01 09:00:00,2024-05-02 10:00:00)"));
    EXPECT_FALSE(plan.pages.shows(ViewerPage::Opinion));
    EXPECT_FALSE(plan.pages.shows(ViewerPage::Raw));
    EXPECT_EQ(plan.pages.reportCaption, QStringLiteral("I,II,III,aVR,aVL,aVF"));
    // Measurements come from slot 1 although slot 2 was parsed after it.
    EXPECT_EQ(model->heartRate, 61);
    EXPECT_EQ(plan.opinion, QStringLiteral("vélemény 11"));

    // The real viewer, with the debug box ticked.
    form->setRecordingLauncher(nullptr);
    // With the debug box ticked, the viewer writes the first 32 bytes of each loaded blob as
    // upper-case hex, one line per recording in slot order.
    form->debugCheck->setChecked(true);
    form->debugMemo->clear();
    form->viewButton->click();
    ASSERT_FALSE(form->lastViewer.isNull());
    ViewerWindow &v = *form->lastViewer;
    EXPECT_EQ(v.windowTitle(), plan.caption);
    EXPECT_EQ(tabsOf(v), tabsOf(plan.pages));
    // The viewed code becomes the recording in slot 1.
    EXPECT_EQ(form->m_viewedEcgCode, 11);
    EXPECT_EQ(v.ecgCodes[1], 11);
    EXPECT_EQ(v.recordCount, 2);
    EXPECT_EQ(v.model().heartRate, 61);
    const QStringList hex = form->debugMemo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(hex.size(), 2);
    EXPECT_EQ(hex[0], QString::fromLatin1(bytesOf(older).left(32).toHex().toUpper()));
    EXPECT_EQ(hex[1], QString::fromLatin1(bytesOf(newer).left(32).toHex().toUpper()));
    v.close();
}

// For each kind, the plan's visible pages, active page, paper-speed switch, raw caption, reference
// and slot attributes are checked. The real viewer is then opened for the same selection and must
// match the plan.
TEST_F(RecordingListTest, PagesAndReferenceByKindOnThePlanAndTheViewer)
{
    const qint32 p = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    // Recording 1 is flagged as a reference. It is loaded beside the normal recordings 2 and 11,
    // but not beside itself.
    addEcg(1, p, at(2024, 1, 1), 6, generated(6), true);   // R
    addEcg(2, p, at(2024, 2, 1), 6, generated(6));         // N
    addEcg(8, p, at(2024, 3, 1), 8, generated(8));
    addEcg(18, p, at(2024, 3, 2), 18, generated(18));
    addEcg(11, p, at(2024, 3, 3), 11, generated(11));
    showPatient(p);

    struct Case
    {
        const char *what;
        qint32 code;
        qint32 reference;                 // 0: none loaded
        std::vector<ViewerPage> shown;
        ViewerPage active;
        bool deflection;
        QString raw;
        bool twelveLead;
    };
    using P = ViewerPage;
    const QString raw2 = QStringLiteral("2 sec nyers EKG");
    const Case cases[] = {
        {"normal beside its reference", 2, 1, {P::Report, P::Params, P::Diagnosis, P::Opinion}, P::Report, true, raw2,
         false},
        {"the reference itself", 1, 0, {P::Report, P::Params, P::Diagnosis, P::Opinion}, P::Report, true, raw2, false},
        {"rhythm kind", 8, 0, {P::Rhythm, P::Opinion}, P::Rhythm, false, raw2, false},
        {"four-second strips", 18, 0, {P::Raw, P::Opinion}, P::Raw, false, QStringLiteral("4 sec nyers EKG"), false},
        {"twelve leads with strips", 11, 1, {P::Report, P::Raw, P::Params, P::Diagnosis, P::Opinion, P::ThreeD},
         P::Report, true, raw2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The spy is installed again each round, because the second half of the loop removes it.
        form->setRecordingLauncher(spy.get());
        select({c.code});
        form->viewButton->click();
        ASSERT_EQ(spy->codes, QList<qint32>{c.code});
        auto model = std::make_unique<RecordingModel>();
        const ViewerLoad plan = loadStoredRecordings(*appDatabase, *model, spy->patient, spy->codes);
        ASSERT_TRUE(plan.ok()) << plan.skipped.join('\n').toStdString();
        EXPECT_EQ(plan.hasReference, c.reference != 0);
        EXPECT_EQ(plan.referenceCode, c.reference);
        for (int i = 0; i < ViewerPageCount; ++i) {
            // A page must be visible exactly when it is listed in shown, and every other page must
            // be hidden.
            const bool want = std::find(c.shown.begin(), c.shown.end(), P(i)) != c.shown.end();
            EXPECT_EQ(plan.pages.visible[i], want) << "page " << i;
        }
        EXPECT_EQ(plan.pages.active, c.active);
        EXPECT_EQ(plan.pages.paperSpeedEnabled, c.deflection);
        EXPECT_EQ(plan.pages.rawCaption, c.raw);
        // slotAttr[1] is nonzero only in the twelve-lead case. slotAttr[7] equals the loaded kind:
        // 6 for codes 1 and 2, and the code itself for the rest, since those were added with their
        // kind equal to their code.
        EXPECT_EQ(model->slotAttr[1] != 0, c.twelveLead);
        EXPECT_EQ(model->slotAttr[7], c.code == 1 || c.code == 2 ? 6 : c.code);

        // The same selection in the real viewer.
        form->setRecordingLauncher(nullptr);
        form->viewButton->click();
        ASSERT_FALSE(form->lastViewer.isNull());
        ViewerWindow &v = *form->lastViewer;
        EXPECT_EQ(v.windowTitle(), plan.caption);
        EXPECT_EQ(tabsOf(v), tabsOf(plan.pages));
        EXPECT_EQ(v.currentPage(), c.active);
        EXPECT_EQ(v.referenceButton->isEnabled(), c.reference != 0);
        EXPECT_EQ(v.paperSpeedButton->isEnabled(), c.deflection);
        EXPECT_EQ(v.hasReference, c.reference != 0);
        v.close();
        // Runs pending deferred deletions, so the closed viewer does not linger into the next
        // round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Checks which controls each selection enables or shows and how the opinion panel is laid out,
// then Page Down and Exit inside an open viewer.
TEST_F(RecordingListTest, SelectionRulesAndTheViewersPageKeys)
{
    const qint32 p = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    addEcg(1, p, at(2024, 1, 1), 6, generated(6), false, false, QStringLiteral("első"));
    addEcg(2, p, at(2024, 1, 2), 6, generated(6), false, false, QStringLiteral("második"));
    addEcg(22, p, at(2024, 1, 3), 22, QByteArray(100, '\2'));
    addEcg(30, p, at(2024, 1, 4), 30, QByteArray(100, '\3'), false, true);
    {
        // A kind nobody can read counts as kind 1.
        QSqlQuery q(other());
        // The null is written through the other connection after the row was added, so the list
        // reads it when the patient is shown.
        ASSERT_TRUE(q.exec(QStringLiteral("update ecg set ekgtype=null where code=2")));
    }
    showPatient(p);
    QWidget *opinion = form->opinionLabel;
    // The raw export item exists in debug mode only (a hidden action is never enabled).
    form->showDebugControls(true);

    struct Case
    {
        const char *what;
        QList<qint32> selected;
        QString rawFile;
        bool comment, jpg, pdfExport, pdfMail, rawExport;
    };
    // A stress recording disables both PDF actions. Raw export needs kind 30 and a non-empty
    // RawFname. Two selected recordings disable every action and hide the opinion.
    const Case cases[] = {
        {"one", {1}, {}, true, true, true, true, false},
        {"null kind", {2}, {}, true, true, true, true, false},
        {"stress record", {22}, {}, true, true, false, false, false},
        {"raw without a raw file", {30}, {}, true, true, true, true, false},
        {"raw with a raw file", {30}, QStringLiteral("raw.txt"), true, true, true, true, true},
        {"two", {1, 2}, QStringLiteral("raw.txt"), false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // RawFname is global state that decides the raw export case, so it is set again for every
        // case.
        RawFname = c.rawFile;
        // Disabled beforehand, so that refreshing the list must enable it again in every case.
        form->realtimeButton->setEnabled(false);
        select(c.selected);
        form->refreshRecordingList();
        EXPECT_EQ(opinion->isVisibleTo(form.get()), c.comment);
        EXPECT_EQ(form->opinionEdit->isVisibleTo(form.get()), c.comment);
        EXPECT_EQ(form->mailJpgAction->isEnabled(), c.jpg);
        EXPECT_EQ(form->exportPdfAction->isEnabled(), c.pdfExport);
        EXPECT_EQ(form->mailPdfAction->isEnabled(), c.pdfMail);
        EXPECT_EQ(form->rawExportAction->isEnabled(), c.rawExport);
        // A recording looked at: the measurement buttons follow the one patient selected.
        EXPECT_TRUE(form->realtimeButton->isEnabled());
        if (c.selected.size() == 1)
            EXPECT_EQ(form->recordingCodeEdit->text(), QString::number(c.selected.front()));
    }
    select({1});
    EXPECT_EQ(form->opinionEdit->toPlainText(), QStringLiteral("első"));
    EXPECT_EQ(opinion->toolTip(), QStringLiteral("első"));
    // Shown whole: each word of the caption within the label's width, its
    // lines within its height, and the box inside the panel.
    {
        const auto *label = form->opinionLabel;
        const QFontMetrics fm(label->font());
        for (const QString &word : label->text().split(QLatin1Char(' ')))
            EXPECT_LE(fm.horizontalAdvance(word), label->width()) << word.toStdString();
        EXPECT_LE(fm.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, label->text()).height(),
                  label->height());
        EXPECT_LE(form->opinionEdit->geometry().bottom(), form->patientFields->minimumHeight());
    }

    // Page Down in the viewer: the next item (the list is newest first) is
    // selected and opened, and the first viewer goes.
    select({2});
    form->viewButton->click();
    ASSERT_FALSE(form->lastViewer.isNull());
    // A QPointer turns null once its viewer is deleted, which is how the replacement of the first
    // viewer is detected.
    QPointer<ViewerWindow> first = form->lastViewer;
    EXPECT_EQ(first->ecgCodes[1], 2);
    QTest::keyClick(first.data(), Qt::Key_PageDown);
    // The first viewer goes through a deferred delete, so pending deletions run before checking
    // that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(selectedCodes(), QList<qint32>{1});
    ASSERT_FALSE(form->lastViewer.isNull());
    EXPECT_EQ(form->lastViewer->ecgCodes[1], 1);
    EXPECT_EQ(form->m_viewedEcgCode, 1);
    // At the end of the list nothing moves and the viewer stays.
    QPointer<ViewerWindow> last = form->lastViewer;
    QTest::keyClick(last.data(), Qt::Key_PageDown);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(last.isNull());
    EXPECT_EQ(selectedCodes(), QList<qint32>{1});
    // The exit button hands the list back.
    form->recordingCodeEdit->clear();
    // Exit puts the current selection back into the code edit.
    last->exitButton->click();
    EXPECT_EQ(form->recordingCodeEdit->text(), QStringLiteral("1"));
}

// The main window's statement editor behind the viewer's right click: the
// statement dialog on the clicked statement's page, its 184 check when the only
// depolarisation statement is unchecked, and the accepted set written back.
TEST_F(RecordingListTest, ViewerEditsStatementsThroughTheDiagnosisDialog)
{
    const qint32 p = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    // Levels are cleared, then rhythm statement 1 is set to level 1 and index 40+5 to level 3. The
    // dialog reads that index back as depolarisation statement 5.
    recgen::RecordingSpec plan = recgen::sampleSpec(6);
    plan.levels = {};
    plan.levels[1] = 1;
    plan.levels[40 + 5] = 3;
    const QByteArray block = bytesOf(plan);
    addEcg(5, p, at(2024, 1, 1), 6, block);
    showPatient(p);
    form->setRecordingLauncher(nullptr);
    select({5});
    form->viewButton->click();
    ASSERT_FALSE(form->lastViewer.isNull());
    ViewerWindow &v = *form->lastViewer;
    v.resize(900, 640);
    v.redraw();
    QPoint at205;
    // Finds the drawn region of statement 11205, skipping regions whose left is 0, and aims 3
    // pixels inside its left edge at mid-height.
    for (const StatementRegion &r : v.output().statementRegions)
        if (r.id == 11205 && r.left != 0)
            at205 = QPoint(r.left + 3, (r.top + r.bottom) / 2);
    ASSERT_FALSE(at205.isNull());
    // Sends a right press and release straight to the report picture at that point.
    auto rightClick = [&] {
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(at205), QPointF(v.reportPicture()->mapToGlobal(at205)), Qt::RightButton,
                          t == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(v.reportPicture(), &e);
        }
    };
    // Reads the blob back through the other connection.
    auto stored = [&] {
        QSqlQuery q(other());
        EXPECT_TRUE(q.exec(QStringLiteral("select ekg from ecg where code=5")) && q.next());
        return q.value(0).toByteArray();
    };
    // Runs `step` on the dialog once it is up.
    auto whenShown = [&](std::function<void(DiagnosisDialog &)> step) {
        // The right click below returns only after the dialog has closed, so the step is queued to
        // run from inside the dialog's own event loop.
        QTimer::singleShot(0, &v, [&v, step] {
            DiagnosisDialog *d = v.findChild<DiagnosisDialog *>();
            ASSERT_NE(d, nullptr);
            step(*d);
        });
    };

    dialogs.clear();
    int page = -1;
    whenShown([&](DiagnosisDialog &d) {
        // Records the page the dialog opened on, which must be 1, the page of the clicked
        // statement.
        page = d.pages->currentIndex();
        EXPECT_EQ(DiagnosisDialog::checkedStatements(d.rhythmList), QList<int>{1});
        EXPECT_EQ(DiagnosisDialog::checkedStatements(d.depolList), QList<int>{5});
        EXPECT_TRUE(d.depolRequired);
        EXPECT_FALSE(d.repolRequired);
        // Moves to page 0 and unchecks the only depolarisation statement. OK must then refuse with
        // the SelectDiagnosis message and return to the depolarisation page, and Cancel closes the
        // dialog.
        d.pages->setCurrentIndex(0);
        DiagnosisDialog::setStatementChecked(d.depolList, 5, false);
        d.okButton->click();
        EXPECT_EQ(d.pages->currentIndex(), int(DiagnosisDialog::DepolPage));
        EXPECT_TRUE(d.isVisible());
        d.cancelButton->click();
    });
    rightClick();
    EXPECT_EQ(page, 1);
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::SelectDiagnosis]});
    // After Cancel, the stored blob is unchanged and the dialog is gone.
    EXPECT_EQ(stored(), block);
    EXPECT_EQ(v.findChild<DiagnosisDialog *>(), nullptr);

    // Second round: checking repolarisation 3 and accepting writes the set back.
    whenShown([](DiagnosisDialog &d) {
        DiagnosisDialog::setStatementChecked(d.repolList, 3, true);
        d.okButton->click();
    });
    rightClick();
    const QByteArray now = stored();
    // The rhythm, depolarisation and repolarisation levels start at 8048, 8088 and 8138. Outside
    // bytes 8048 to 8187 the blob stays byte for byte the same, and each accepted statement is
    // stored at level 1, including depolarisation 5, which was 3.
    ASSERT_EQ(now.size(), block.size());
    EXPECT_EQ(now.left(8048), block.left(8048));
    EXPECT_EQ(now.mid(8188), block.mid(8188));
    EXPECT_EQ(int(now[8049]), 1);
    EXPECT_EQ(int(now[8088 + 5]), 1);   // 3 -> 1
    EXPECT_EQ(int(now[8138 + 3]), 1);
    EXPECT_EQ(int(now[8138 + 49]), 1);
    EXPECT_EQ(v.findChild<DiagnosisDialog *>(), nullptr);
    v.close();
}
