// The real-time measurement: the link made sure of, the older
// recorder family's user slots checked, the real-time window run modally with
// the database behind its store buttons, and the analysed recording that the
// recorder sends after a finished collection opened in the viewer, not yet
// stored.
#include "core/dialogs.h"
#include "core/debuglog.h"
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "mainwin/realtimestart.h"
#include "mainwin/ui/commenteditordialog.h"
#include "mainwin/ui/familydialog.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/realtimefeature.h"
#include "mainwin/ui/nullabledate.h"
#include "recorder/legacyuserstate.h"
#include "recorder/linkrealtimedevice.h"
#include "recorder/rawstorehost.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/screensaverinhibitor.h"
#include "recorder/storedrecording.h"
#include "recorder/qt/qtsoundoutput.h"
#include "recorder/ui/realtimeeffects.h"
#include "recorder/ui/realtimewindow.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/ui/realtimerawrenderer.h"
#include "viewer/viewerhost.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace sirmon {

namespace {

// The real-time window's storing, done in the main window's database, list,
// parameter file and GDT answer.
class MainWindowRawStore : public RawStoreHost
{
public:
    explicit MainWindowRawStore(MainWindow &form) : m_form(form) {}

    Database &database() override { return *appDatabase; }
    QDateTime now() const override { return m_form.now(); }
    void setLinkedRawCode(qint32 code) override { m_form.m_linkedRawCode = code; }
    void recordingsChanged() override
    {
        m_form.showSelectedPatient();
        // A lookup may have shown a patient the list does not (a filter hides
        // them): the fields and recordings stay theirs, so that the upload
        // that follows sends their recording, not an empty archive.
        if (measuredPatient > 0 && m_form.patientCodeEdit->text().trimmed().toInt() != measuredPatient)
            m_form.showUnlistedPatient(measuredPatient);
    }
    QString paramFilePath() const override { return m_form.device().paramFilePath(); }
    void appendRawGdtAnswer(const QDateTime &recorded) override
    {
        if (m_form.m_gdtMode)
            m_form.appendRawStoreGdtAnswer(recorded, true);
    }
    bool editComment(QString &text) override
    {
        RealtimeWindow *window = m_form.realtime().window();
        QWidget *owner = window ? static_cast<QWidget *>(window) : &m_form;
        CommentEditorDialog editor(owner);
        editor.commentEdit->setPlainText(text);
        if (editor.exec() != DialogResult::Ok)
            return false;
        text = editor.commentEdit->toPlainText();
        return true;
    }
    void uploadAfterStore() override { m_form.uploadAfterRawStore(); }
    RealtimePatientHeader patientHeader() const override
    {
        RealtimePatientHeader h;
        h.familyName = m_form.nameEdit->text();
        h.firstName = m_form.firstNameEdit->text();
        h.birthDate = nullableDate(m_form.birthDateEdit);
        h.mother = m_form.motherNameEdit->text();
        h.taj = m_form.tajEdit->text();
        // The captions as the window shows them, a language file's included.
        h.motherCaption = m_form.motherNameLabel->text();
        h.tajCaption = m_form.tajLabel->text();
        h.doctor = m_form.doctorEdit->text();
        h.diagnosis = m_form.anamnesisEdit->toPlainText();
        return h;
    }

    // The patient whose run this is.
    qint32 measuredPatient = -1;

private:
    MainWindow &m_form;
};

// The viewer's marks of a received recording that a run leaves open for storing.
void applySlotPlan(ViewerWindow &viewer, const ReceivedSlotPlan &plan, bool serverMeasurement)
{
    viewer.pcFlags[1] = plan.pcFlag ? 1 : 0;
    viewer.storeAsReference = plan.storeAsReference;
    viewer.storeButton->setText(plan.storeCaption);
    if (plan.storeHidden) {
        viewer.notStored = false;
        viewer.storeButton->hide();
    }
    viewer.referenceButton->setEnabled(false);
    viewer.isReference = true;
    viewer.recordCount = 1;
    viewer.uploadAfterStore = serverMeasurement;
    if (isVectorKind(plan.kind))
        viewer.pages()->setTabVisible(viewer.pages()->indexOf(viewer.page(ViewerPage::ThreeD)), true);
}

// What a review window uses and must outlive it.
struct ReviewParts
{
    explicit ReviewParts(MainWindow &form) : store(form) {}
    NoRecorderDevice device;
    MainWindowRawStore store;
};

// A window for stored recordings over the review's stand-ins, titled
// `titlePrefix` and the patient's name.
std::unique_ptr<RealtimeWindow> makeReviewWindow(MainWindow &main, ReviewParts &parts, const QString &titlePrefix)
{
    RealtimeWindow::Deps deps;
    deps.link = &recorderLink();
    deps.device = &parts.device;
    deps.store = &parts.store;
    auto form = std::make_unique<RealtimeWindow>(deps, &main);
    form->setWindowTitle(titlePrefix + main.nameEdit->text().trimmed() + QLatin1Char(' ')
                         + main.firstNameEdit->text().trimmed());
    form->patientCode = main.patientCodeEdit->text().trimmed().toInt();
    return form;
}

} // namespace

// The row of a stored recording to review, read and checked; false (with
// the refusal shown) when there is nothing to open.
static bool readReviewRow(qint32 code, StoredRecordingRow *row)
{
    try {
        if (!readStoredRecordingRow(*appDatabase, code, row))
            return false;
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("stored recording %1: ").arg(code) + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return false;
    }
    const QString reason = checkStoredRecording(*row);
    if (reason.isEmpty())
        return true;
    showMessageDlg(MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (") + QString::number(code) + QStringLiteral(") ") + reason,
                   DialogType::Error, DialogButton::Ok);
    return false;
}

RealtimeFeature::RealtimeFeature(MainWindow &form) : QObject(&form), m_form(form)
{
    ActionRegistry &registry = form;
    registry.onButton(ActionRegistry::Button::Realtime, [this] {
        // What other windows ask for may run while the recorder is busy; the
        // user's own start may not.
        if (!m_form.device().refuseWhileBusy())
            m_form.startRealtimeMeasurement(RealtimeKind::Ordinary);
    });
}

RealtimeFeature::~RealtimeFeature() = default;

bool RealtimeFeature::freeToReview(qint32 code, const QString &refusal, StoredRecordingRow *row)
{
    if (m_window) {
        writeDebugLog(refusal.arg(code) + QStringLiteral(": the real-time window is open"));
        return false;
    }
    return readReviewRow(code, row);
}

void RealtimeFeature::openStoredRecording(qint32 code, bool modal)
{
    StoredRecordingRow row;
    if (!freeToReview(code, QStringLiteral("recording %1 not opened"), &row))
        return;
    auto parts = std::make_shared<ReviewParts>(m_form);
    RealtimeWindow *form = makeReviewWindow(m_form, *parts, MessageTable[MessageId::OfflineRawEcg]).release();
    if (!form->openStoredRecording(row, false).ok) {   // checked above: not reached
        delete form;
        return;
    }
    m_window = form;
    if (modal) {
        form->exec();
        m_window = nullptr;
        delete form;
    } else {
        form->setAttribute(Qt::WA_DeleteOnClose);
        connect(form, &QObject::destroyed, this, [this, form, parts] {
            if (m_window == form)
                m_window = nullptr;
        });
        form->show();
    }
    m_form.refreshRecordingList();
}

void RealtimeFeature::printRawRecording(qint32 code)
{
    StoredRecordingRow row;
    if (!freeToReview(code, QStringLiteral("raw recording %1 not printed"), &row))
        return;
    ReviewParts parts(m_form);
    const std::unique_ptr<RealtimeWindow> form = makeReviewWindow(m_form, parts, QStringLiteral("Offline ECG (RAW): "));
    if (!form->openStoredRecording(row, true).ok)
        return;
    m_window = form.get();
    form->show();
    pumpFor(printRawPausesMs[0]);
    if (printRawSeam)
        printRawSeam(*form);
    else
        form->printSixteenSecondButton->click();
    pumpFor(printRawPausesMs[1]);
    form->exitButton->click();
    pumpFor(printRawPausesMs[2]);
    m_window = nullptr;
}

RawRecordingRenderer *RealtimeFeature::rawRecordingRenderer()
{
    if (!m_renderer) {
        m_rendererStore = std::make_shared<MainWindowRawStore>(m_form);
        m_renderer = std::make_shared<RealtimeRawRecordingRenderer>(m_rendererStore.get());
    }
    return m_renderer.get();
}

void RealtimeFeature::collectionStarted()
{
    if (m_window)
        m_window->deviceCollectionStarted();
}

void RealtimeFeature::startAsItsButton()
{
    if (startHook)
        startHook();
    else
        emit m_form.realtimeButton->clicked(false);
}

void RealtimeFeature::startMeasurement(RealtimeKind kind)
{
    // One measurement at a time: the window is modal, but a posted start
    // message could still arrive while it runs.
    if (m_window)
        return;
    MainWindowDevice &dev = m_form.device();
    const bool serverMeasurement = kind == RealtimeKind::Server;
    m_form.gdtTimer->stop();
    LinkOpener &opener = m_form.linkOpener();
    RecorderLink &link = recorderLink();

    dev.setBusyCursor(true);
    const bool wasUp = link.linkUp;
    if (!wasUp) {
        // A failed connection still opens the window: its Start says so.
        m_form.connectDevice();
        if (!TypeSwitchChosen)
            m_form.recorderTypeSwitch->setChecked(TypeSwitch == 1);
        const int t = opener.deviceType;
        if (t == 2 || t == 4 || t == 5 || t == 7)
            m_form.recorderTypeSwitch->setChecked(true);
    }
    dev.setBusyCursor(false);

    const LegacyUserState users = m_form.currentLegacyUserState();
    RealtimeStartState state{m_form.recorderTypeSwitch->isChecked(), opener.newProtocol, opener.deviceType, users.user1Mode,
                             users.user2Mode};
    const RealtimeStartDecision decision = decideRealtimeStart(state, [this](RealtimeQuestion q) {
        if (q == RealtimeQuestion::FamilyDialog) {
            return m_form.familyDialog().exec();
        }
        return showMessageDlg(MessageTable[MessageId::RecorderNotEmptyContinue], DialogType::Warning, DialogButton::Yes | DialogButton::No);
    });
    if (!decision.open)
        return;
    state.typeSwitchDown = decision.typeSwitchDown;

    RecordLength = realtimeRecordLength(KidLen, RecordLength);
    m_form.m_linkedRawCode = -1;
    bool viewerOpened = false;
    int result = DialogResult::Cancel;
    {
        LinkRealtimeDevice device(opener, m_form.deviceOperations(), &dev);
        MainWindowRawStore store(m_form);
        QtSoundOutput sound;
        const std::unique_ptr<ScreenSaverInhibitor> inhibitor =
            makeDbusScreenSaverInhibitor(QCoreApplication::applicationName());
        RealtimeWindow::Deps deps;
        deps.link = &link;
        deps.device = &device;
        deps.store = &store;
        deps.sound = &sound;
        deps.inhibitor = inhibitor.get();
        auto form = std::make_unique<RealtimeWindow>(deps, &m_form);
        // A finished raw collection is stored as its save button stores it.
        device.setRawStore([f = form.get()](int) { return f->saveRawRecording(); });
        const QString caption = (state.typeSwitchDown ? MessageTable[MessageId::RealtimeEcgReference] : MessageTable[MessageId::RealtimeEcgPc]) + QLatin1Char(' ')
                                + m_form.nameEdit->text().trimmed() + QLatin1Char(' ') + m_form.firstNameEdit->text().trimmed();
        form->setWindowTitle(caption);
        form->uploadToServer = serverMeasurement;
        form->patientCode = m_form.patientCodeEdit->text().trimmed().toInt();
        store.measuredPatient = form->patientCode;
        form->collectionLengthButton->show();
        form->collectionLengthButton->setEnabled(true);
        if (Joker) {
            form->rawCollectionButton->hide();
            form->jokerCollectionButton->hide();
        }

        // The link's real-time messages go to the window while it runs.
        RealtimeEffects effects(&dev);
        effects.setForm(form.get());
        link.setEffects(&effects);
        m_window = form.get();
        RealtimeWindowActive = true;
        form->exec();
        result = form->modalResult();
        m_window = nullptr;
        RealtimeWindowActive = false;
        link.setEffects(&dev);
        form.reset();
    }
    m_form.showDeviceStatus();
    link.inputRing.clear();

    if (result == DialogResult::Ok) {
        if (!link.linkUp) {
            m_form.m_linkedRawCode = -1;
            if (m_form.m_paramFileMode || m_form.m_gdtMode) {
                m_form.realtimeButton->setEnabled(true);
                m_form.stressTestButton->setEnabled(true);
            }
            return;
        }
        pumpFor(800);
        if (m_form.receiveRecording()) {
            const auto &buffer = m_form.deviceOperations().recordingBuffer;
            const ReceivedSlotPlan plan = planReceivedSlot(state, ChestLeadsShown, buffer[0]);
            const int size = std::clamp(plan.size, 0, int(buffer.size()));
            // The patient as the list's viewer gets them, anamnesis included:
            // the first printout is the one a clinician files.
            const bool hasPatient = m_form.patientList->count() > 0;
            const ViewerPatient patient = hasPatient ? m_form.currentViewerPatient() : ViewerPatient();
            ViewerWindow *viewer = ViewerWindow::openJustReceived(
                &m_form, static_cast<ViewerHost *>(&m_form), appDatabase, std::span<const std::uint8_t>(buffer.data(), size_t(size)),
                plan.kind, hasPatient ? &patient : nullptr);
            if (viewer) {
                if (!hasPatient)
                    viewer->doctor = DoctorName;
                applySlotPlan(*viewer, plan, serverMeasurement);
                viewerOpened = true;
            }
        }
    }
    // Only the analysed recording opened now may link to the raw one.
    if (!viewerOpened)
        m_form.m_linkedRawCode = -1;

    m_form.recorderTypeSwitch->setChecked(TypeSwitch == 1);
    m_form.measurementRunEnded(viewerOpened);
}

// ---------------------------------------------------------------- the window's part

void MainWindow::connectRealtime()
{
    m_realtime = new RealtimeFeature(*this);
}

RealtimeFeature &MainWindow::realtime()
{
    return *m_realtime;
}

void MainWindow::startRealtimeMeasurement(RealtimeKind kind)
{
    if (m_realtime)
        m_realtime->startMeasurement(kind);
}

void MainWindow::openLongRecording(qint32 code, bool modal)
{
    if (m_realtime)
        m_realtime->openStoredRecording(code, modal);
}

void MainWindow::printRawRecording(qint32 code)
{
    if (m_realtime)
        m_realtime->printRawRecording(code);
}

RawRecordingRenderer *MainWindow::rawRecordingRenderer()
{
    return m_realtime ? m_realtime->rawRecordingRenderer() : nullptr;
}

QDateTime MainWindow::now() const
{
    return clockSeam ? clockSeam() : QDateTime::currentDateTime();
}

} // namespace sirmon
