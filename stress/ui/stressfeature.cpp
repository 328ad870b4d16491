/*
 * Wires the stress test into the main window. The constructor registers a menu item, a button and
 * the template windows. startStressTest runs the protocol editor, connects the ergometer and shows
 * a StressTestWindow modally. While that window runs, m_testWindow points at it so the recorder's
 * notifications reach it, and a StressEffects object on the recorder link sends stress-window
 * effects to the form and the rest to the host's effects. openExerciseRecording reads a stored
 * test from the database into a StressReviewWindow, and every modal run goes through runModal,
 * which tests can replace through seams.
 */
#include "stress/ui/stressfeature.h"

#include "core/datefmt.h"
#include "core/dberror.h"
#include "core/dbparams.h"
#include "core/dbsql.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/ekgkinds.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/actionregistry.h"
#include "recorder/recorderlink.h"
#include "recorder/qt/qtsoundoutput.h"
#include "stress/bloodpressure.h"
#include "stress/ergobplink.h"
#include "stress/linkstressdevice.h"
#include "stress/stressrecordstore.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresseffects.h"
#include "stress/ui/stressreviewwindow.h"
#include "stress/ui/stresstestwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <cmath>
#include <memory>
#include <optional>

namespace sirmon {

namespace {

// The demo's resting analysis: the first recording of the patient "Ergo1".
QByteArray demoAnalysisRecording()
{
    // Without the application database there is nothing to read; each lookup below also gives an
    // empty array when it finds nothing.
    if (!appDatabase)
        return {};
    try {
        // An empty result from the lookup is taken as no such patient.
        const QString patient =
            appDatabase->queryValue(QStringLiteral("select code from patient where name=?"), {QStringLiteral("Ergo1")});
        if (patient.isEmpty())
            return {};
        // The lowest ECG code of that patient is taken as the first recording.
        const QString ecg = appDatabase->queryValue(QStringLiteral("select min(code) from ecg where patientcode=?"),
                                            {patient.toInt()});
        if (ecg.isEmpty())
            return {};
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekg from ecg where code=?"), {ecg.toInt()});
        // Only the first 12288 bytes of the stored ECG are returned; a query with no current row
        // gives an empty array.
        return q.isValid() ? q.value(0).toByteArray().left(12288) : QByteArray();
    } catch (const std::exception &e) {
        writeDebugLog(QStringLiteral("demo analysis not read: ") + QString::fromUtf8(e.what()), 0);
        return {};
    }
}

} // namespace

StressFeature::StressFeature(ActionRegistry &registry, StressFeatureHost &host, QObject *parent)
    : QObject(parent), m_registry(registry), m_host(host)
{
    stressTestAction =
        registry.addMenuItem(ActionRegistry::MenuPlace::RecorderOperations, QStringLiteral("Terheléses EKG"), "TerhelsesEKG1");
    // Menu item and button share this lambda, so both refuse to start while the host reports the
    // recorder busy.
    const auto start = [this] {
        if (!m_host.refuseWhileBusy())
            startStressTest();
    };
    connect(stressTestAction, &QAction::triggered, this, start);
    registry.onButton(ActionRegistry::Button::StressTest, start);

    // The language template writes the stress windows' texts too.
    registry.addTemplateWindow(QStringLiteral("TTerhelesForm"), [this](QWidget *parent) {
        // A window that never starts: it reaches the recorder only through its buttons.
        struct Form : StressTestWindow
        {
            using StressTestWindow::StressTestWindow;
            // The form owns its device, so the device lives exactly as long as the template
            // window, while Deps keeps only a raw pointer to it.
            std::unique_ptr<LinkStressDevice> device;
        };
        auto device = std::make_unique<LinkStressDevice>(m_host.linkOpener(), m_host.deviceOperations());
        StressTestWindow::Deps deps;
        deps.device = device.get();
        // The device moves into the form after construction; the pointer already in deps stays
        // valid because moving a unique_ptr does not move its object.
        auto *form = new Form(deps, parent);
        form->device = std::move(device);
        return form;
    });
    registry.addTemplateWindow(QStringLiteral("TSetTerhForm"),
                               [](QWidget *parent) { return new ProtocolEditorDialog(parent); });
    registry.addTemplateWindow(QStringLiteral("TViewErgoForm"),
                               [this](QWidget *parent) { return new StressReviewWindow(m_host.reviewHost(), parent); });
    registry.addTemplateWindow(QStringLiteral("TStartTerhelesForm"),
                               [](QWidget *parent) { return new StressStartDialog(25, {}, parent); });
}

StressFeature::~StressFeature() = default;

int StressFeature::runModal(QDialog &dialog)
{
    // Tests set seams.runModal to answer dialogs without showing them; otherwise the dialog's own
    // exec loop runs and its result is returned.
    return seams.runModal ? seams.runModal(dialog) : dialog.exec();
}

// These four forwarders do nothing when no test runs, since m_testWindow is set only for the
// length of the modal run in startStressTest.
void StressFeature::linkLost()
{
    if (m_testWindow)
        m_testWindow->linkLost();
}

void StressFeature::ergometerReconnect()
{
    if (m_testWindow)
        m_testWindow->postRecorderEvent(AppEvent::ErgoReconnect);
}

void StressFeature::collectionStarted()
{
    if (m_testWindow)
        m_testWindow->deviceCollectionStarted();
}

void StressFeature::closeRawDump()
{
    if (m_testWindow)
        m_testWindow->rawDumpCheck->setChecked(false);
}

void StressFeature::startStressTest()
{
    // One test at a time: the window is modal, but a click could still be queued.
    if (m_testWindow)
        return;
    QWidget *window = m_registry.actionParent();
    // A seam ergometer replaces the host's; the same reference is used for the output module, the
    // connection and the final port close.
    ErgometerDriver &ergometer = seams.ergometer ? *seams.ergometer : m_host.ergometer();

    // The output module of the key-driven ergometer; a failure is only logged.
    if (ErgoType == 5) {
        try {
            if (!ergometer.initOutputModule())
                writeDebugLog(QStringLiteral("output module not ready"), 0);
        } catch (...) {
            writeDebugLog(QStringLiteral("output module failed"), 0);
        }
    }

    {
        // The protocol editor with the patient's target heart rate.
        ProtocolEditorDialog editor(window);
        const QDate birth = m_host.patientBirthDate();
        const QDateTime today = m_host.now();
        // Birth dates that are invalid, at or before the code's lower bound, or not earlier than
        // now leave the target rate and the ergometer box at the editor's defaults.
        if (birth.isValid() && birth > QDate(1899, 12, 31) && QDateTime(birth, QTime(0, 0)) < today) {
            // Age is counted in whole years of 365.25 days: 18262 days give 49.998, truncated to
            // 49, so the target rate field shows 220 - 49 = 171.
            const double days = double(QDateTime(birth, QTime(0, 0)).msecsTo(today)) / 86400000.0;
            const int age = int(std::nearbyint(std::trunc(days / 365.25)));
            editor.targetHrEdit->setText(QString::number(220 - age));
            editor.ergometerBox->setCurrentIndex(ErgoType);
        }
        if (runModal(editor) == QDialog::Accepted) {
            // The ergometer must answer unless the demo is on.
            const bool connected = ergometer.connectErgometer();
            m_host.ergometerConnected(connected);
            // With no answer and the demo off, nothing runs and control drops straight to
            // stressTestEnded.
            if (connected || ErgoDemo) {
                // The test.
                std::unique_ptr<LinkStressDevice> linkDevice;
                // A seam device is used as it is and not owned; only a link device built here is
                // owned, and it is destroyed when this block ends.
                StressDevice *device = seams.device;
                if (!device) {
                    linkDevice = std::make_unique<LinkStressDevice>(m_host.linkOpener(), m_host.deviceOperations());
                    device = linkDevice.get();
                }
                QtSoundOutput beatTone;
                StressRecordStore recordStore(m_host.storeHost());
                // Readings are measured through the ergometer's link; without
                // one they are typed only.
                NoBpErgometer noBpLink;
                // The ErgoBpLink, or the NoBpErgometer when the driver has no link, is declared
                // before the form, so the blood-pressure object that refers to it outlives the
                // window.
                std::optional<ErgoBpLink> ergoBpLink;
                if (ErgoLink *link = ergometer.ergoLink())
                    ergoBpLink.emplace(*link);
                StressBloodPressure bloodPressure(ergoBpLink ? static_cast<BpErgometerLink &>(*ergoBpLink)
                                                             : noBpLink);
                StressTestWindow::Deps deps;
                deps.device = device;
                deps.sound = &beatTone;
                deps.ergometer = &ergometer;
                deps.beats = seams.beats;
                // Each seam, when set, replaces the local object; all locals are declared before
                // the form and are still alive while it runs.
                deps.records = seams.records ? seams.records : &recordStore;
                deps.bp = seams.bp ? seams.bp : &bloodPressure;
                deps.display = seams.display;
                deps.mainWindow = window;
                // The start dialog also goes through runModal, so tests can answer it.
                deps.runStartDialog = [this](StressStartDialog &d) { return runModal(d); };
                deps.chooseReplayFile = seams.chooseReplayFile
                                            ? seams.chooseReplayFile
                                            : std::function<QString(const QString &)>([window](const QString &initial) {
                                                  return QFileDialog::getOpenFileName(window, QString(), dialogStart(initial));
                                              });
                // The demo analysis ignores the path it is given and reads the stored recording.
                deps.demoAnalysis = [](const QString &) { return demoAnalysisRecording(); };
                auto form = std::make_unique<StressTestWindow>(deps, window);
                ErgoProgram &p = form->program();
                editor.fillProgram(p);
                // The ergometer address is ErgoId in decimal, cut to 20 characters.
                p.address = QString::number(ErgoId).left(20);
                // Automatic readings can be switched on only when the program sets a reading
                // interval.
                if (p.bloodPressureEvery != 0)
                    form->autoBpCheck->setEnabled(true);
                if (NeedDMP)
                    form->rawDumpCheck->show();
                form->setWindowTitle(form->windowTitle() + QStringLiteral(": ") + m_host.patientTitle());

                RecorderLink &link = recorderLink();
                // The effects object lives on this stack only for the modal run: the link is
                // pointed back at the host's effects and m_testWindow is cleared before the form
                // is destroyed, so no forwarder reaches a dead window.
                StressEffects effects(&m_host.recorderEffects());
                effects.setForm(form.get());
                link.setEffects(&effects);
                m_testWindow = form.get();
                runModal(*form);
                m_testWindow = nullptr;
                link.setEffects(&m_host.recorderEffects());
                // The window is destroyed before the ergometer port closes.
                form.reset();
                // Errors while closing are swallowed, so stressTestEnded is still reached.
                try {
                    // The driver first: it holds the port open for the final 0 W.
                    ergometer.closePort();
                    m_host.closeErgometerPort();
                } catch (...) {
                }
            }
        }
    }

    // Reached on every path out of the editor (cancel, no ergometer, finished test); only the
    // early return for an open test skips it.
    m_host.stressTestEnded();
}

void StressFeature::openExerciseRecording(qint32 code)
{
    QDateTime recorded;
    QString comment;
    QByteArray blob;
    try {
        // Columns are read by name; a query without a current row means there is no such test, and
        // the method returns without a message.
        QSqlQuery q = appDatabase->setSql(dbsql::OneEcg);
        setParamInteger(q, QStringLiteral(":acode"), FieldType::Integer, code);
        appDatabase->openQuery(q);
        if (!q.isValid())
            return;
        recorded = storedRecordingTime(q.value(QStringLiteral("EKGDATE")));
        comment = memoText(q.value(QStringLiteral("COMMENT")));
        blob = q.value(QStringLiteral("EKG")).toByteArray();
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("stress test %1 not read: ").arg(code) + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return;
    }

    auto form = std::make_unique<StressReviewWindow>(m_host.reviewHost(), m_registry.actionParent());
    // The caption joins the results title, the patient and the recording time in parentheses.
    const QString caption = MessageTable[MessageId::ErgometryResults] + m_host.patientTitle() + QStringLiteral(" (")
                            + formatDateTimeStr(recorded) + QLatin1Char(')');
    form->setWindowTitle(caption);
    form->opinionEdit->setPlainText(comment);
    // A record from another site's archive is outside input: a damaged one
    // is named with its offset and opens nothing.
    const StressReview::OpenResult opened = form->review.open(blob, ProgramDir, [] {
        showMessageDlg(QStringLiteral("ERGOV1F!!!"), DialogType::Error, DialogButton::Ok);
    });
    // A failed open is logged and shown with the test code, and the window is never run.
    if (!opened.ok) {
        writeDebugLog(QStringLiteral("stress test %1 not shown: ").arg(code) + opened.error);
        showMessageDlg(QStringLiteral("A terheléses vizsgálat (%1) nem olvasható: ").arg(code) + opened.error,
                       DialogType::Error, DialogButton::Ok);
        return;
    }
    // Records are decoded only after a successful open, so the prepare seam sees a fully loaded
    // window.
    form->decodeRecords();
    if (reviewSeams.prepare)
        reviewSeams.prepare(*form);
    // The window is held by a unique_ptr and is destroyed when this method returns.
    runModal(*form);
}

} // namespace sirmon
