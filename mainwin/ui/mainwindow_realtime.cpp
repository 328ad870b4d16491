// The main window's real-time measurement: the link made sure of, the older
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
    // Holds only a reference to the window, so the window must outlive it. The real-time run keeps
    // it on the stack, a review keeps it inside ReviewParts, and the renderer's copy is kept in a
    // member of the window itself.
    explicit MainWindowRawStore(MainWindow &form) : m_form(form) {}

    Database &database() override { return *appDatabase; }
    // Goes through the window's clock, so a clockSeam set on the window also sets the time that
    // stores see.
    QDateTime now() const override { return m_form.now(); }
    // The window clears this to -1 before each real-time run, and again afterwards unless the
    // viewer opened a received recording. A raw code stored during the run can therefore only be
    // linked to by the analysed recording opened right after it.
    void setLinkedRawCode(qint32 code) override { m_form.m_linkedRawCode = code; }
    void recordingsChanged() override
    {
        // Re-reads the fields and recordings of whatever patient the list selects. The check below
        // then puts the measured patient back if the list shows someone else.
        m_form.showSelectedPatient();
        // A lookup may have shown a patient the list does not (a filter hides
        // them): the fields and recordings stay theirs, so that the upload
        // that follows sends their recording, not an empty archive.
        if (measuredPatient > 0 && m_form.patientCodeEdit->text().trimmed().toInt() != measuredPatient)
            m_form.showUnlistedPatient(measuredPatient);
    }
    // Asks the window's device part for the path, so that part must exist whenever a store writes
    // the parameter file.
    QString paramFilePath() const override { return m_form.device().paramFilePath(); }
    void appendRawGdtAnswer(const QDateTime &recorded) override
    {
        // Outside GDT mode a store adds no GDT answer at all.
        if (m_form.m_gdtMode)
            m_form.appendRawStoreGdtAnswer(recorded, true);
    }
    bool editComment(QString &text) override
    {
        // While a real-time window is open, the editor is parented on it so it stacks above that
        // modal window; otherwise it belongs to the main window.
        QWidget *owner = m_form.realtimeWindow ? static_cast<QWidget *>(m_form.realtimeWindow) : &m_form;
        CommentEditorDialog editor(owner);
        editor.commentEdit->setPlainText(text);
        // On cancel the caller's text is left as it was and false is returned; on OK the edited
        // text replaces it.
        if (editor.exec() != DialogResult::Ok)
            return false;
        text = editor.commentEdit->toPlainText();
        return true;
    }
    void uploadAfterStore() override { m_form.uploadAfterRawStore(); }
    RealtimePatientHeader patientHeader() const override
    {
        // Built from the window's fields as they are now, not read from the database, so edits not
        // yet saved go into the header too.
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
    // Only index 1 is set, matching the single record (recordCount 1) that a received recording
    // opens with.
    viewer.pcFlags[1] = plan.pcFlag ? 1 : 0;
    viewer.storeAsReference = plan.storeAsReference;
    viewer.storeButton->setText(plan.storeCaption);
    // A hidden store button also marks the recording as not waiting to be stored, so the viewer
    // does not treat it as unsaved.
    if (plan.storeHidden) {
        viewer.notStored = false;
        viewer.storeButton->hide();
    }
    // Marked as a reference with its reference button disabled, so it cannot be marked a second
    // time.
    viewer.referenceButton->setEnabled(false);
    viewer.isReference = true;
    viewer.recordCount = 1;
    // Only a server-kind measurement uploads once it has been stored.
    viewer.uploadAfterStore = serverMeasurement;
    // Vector kinds also get the 3D page shown. For other kinds its visibility is left unchanged.
    if (isVectorKind(plan.kind))
        viewer.pages()->setTabVisible(viewer.pages()->indexOf(viewer.page(ViewerPage::ThreeD)), true);
}

// What a review window uses and must outlive it.
struct ReviewParts
{
    // Groups the two objects that a non-modal review window reaches through raw pointers in its
    // Deps. One shared_ptr to this group can then keep both alive until that window is destroyed.
    explicit ReviewParts(MainWindow &form) : store(form) {}
    NoRecorderDevice device;
    MainWindowRawStore store;
};

} // namespace

// The row of a stored recording to review, read and checked; false (with
// the refusal shown) when there is nothing to open.
static bool readReviewRow(qint32 code, StoredRecordingRow *row)
{
    // A plain false from the read is returned without any dialog. Only a DbError or a failed check
    // shows one.
    try {
        if (!readStoredRecordingRow(*appDatabase, code, row))
            return false;
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("stored recording %1: ").arg(code) + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return false;
    }
    // An empty reason means the row can be opened. Otherwise the code goes in parentheses before
    // the reason, e.g. code 57 gives "<not found text> (57) <reason>".
    const QString reason = checkStoredRecording(*row);
    if (reason.isEmpty())
        return true;
    showMessageDlg(MessageTable[MessageId::EcgDataNotFound] + QStringLiteral(" (") + QString::number(code) + QStringLiteral(") ") + reason,
                   DialogType::Error, DialogButton::Ok);
    return false;
}

void MainWindow::openLongRecording(qint32 Code, bool Modal)
{
    // Only one real-time window can exist at a time, so a review is refused while one is open, and
    // the refusal is only logged.
    if (realtimeWindow) {
        writeDebugLog(QStringLiteral("recording %1 not opened: the real-time window is open").arg(Code));
        return;
    }
    StoredRecordingRow row;
    if (!readReviewRow(Code, &row))
        return;
    // Shared rather than on the stack: in the non-modal case the destroyed handler captures it, so
    // device and store live exactly as long as the window.
    auto parts = std::make_shared<ReviewParts>(*this);
    RealtimeWindow::Deps deps;
    deps.link = &recorderLink();
    deps.device = &parts->device;
    deps.store = &parts->store;
    auto *form = new RealtimeWindow(deps, this);
    form->setWindowTitle(MessageTable[MessageId::OfflineRawEcg] + nameEdit->text().trimmed() + QLatin1Char(' ')
                         + firstNameEdit->text().trimmed());
    // A code field that is not a number gives 0 here, because toInt fails.
    form->patientCode = patientCodeEdit->text().trimmed().toInt();
    if (!form->openStoredRecording(row, false).ok) {   // checked above: not reached
        // The window is deleted before realtimeWindow is set, so the pointer never refers to it.
        delete form;
        return;
    }
    realtimeWindow = form;
    // Modal: runs to the end, then clears the pointer before deleting. Non-modal: the window
    // deletes itself on close, and its destroyed signal clears the pointer and drops the captured
    // parts.
    if (Modal) {
        form->exec();
        realtimeWindow = nullptr;
        delete form;
    } else {
        form->setAttribute(Qt::WA_DeleteOnClose);
        connect(form, &QObject::destroyed, this, [this, form, parts] {
            if (realtimeWindow == form)
                realtimeWindow = nullptr;
        });
        form->show();
    }
    // Runs after a modal review has closed, but straight after show() for a non-modal one.
    refreshRecordingList();
}

void MainWindow::printRawRecording(qint32 Code)
{
    if (realtimeWindow) {
        writeDebugLog(QStringLiteral("raw recording %1 not printed: the real-time window is open").arg(Code));
        return;
    }
    StoredRecordingRow row;
    if (!readReviewRow(Code, &row))
        return;
    // Stack parts are enough here: the window is destroyed before this method returns.
    ReviewParts parts(*this);
    RealtimeWindow::Deps deps;
    deps.link = &recorderLink();
    deps.device = &parts.device;
    deps.store = &parts.store;
    auto form = std::make_unique<RealtimeWindow>(deps, this);
    form->setWindowTitle(QStringLiteral("Offline ECG (RAW): ") + nameEdit->text().trimmed() + QLatin1Char(' ')
                         + firstNameEdit->text().trimmed());
    form->patientCode = patientCodeEdit->text().trimmed().toInt();
    // On failure the unique_ptr deletes the window, and realtimeWindow was never set.
    if (!form->openStoredRecording(row, true).ok)
        return;
    realtimeWindow = form.get();
    // Shows the window and pumps events for the first pause, so it can lay out and draw before
    // printing. After printing and another pause, the exit button is clicked, and a last pause
    // lets it close before the pointer is cleared and the window destroyed.
    form->show();
    pumpFor(printRawPausesMs[0]);
    // A print seam replaces the click on the sixteen-second print button.
    if (printRawSeam)
        printRawSeam(*form);
    else
        form->printSixteenSecondButton->click();
    pumpFor(printRawPausesMs[1]);
    form->exitButton->click();
    pumpFor(printRawPausesMs[2]);
    realtimeWindow = nullptr;
    form.reset();
}

RawRecordingRenderer *MainWindow::rawRecordingRenderer()
{
    // Created on first use and then reused. The store is kept in a member because the renderer
    // gets only its raw pointer.
    if (!m_rawRenderer) {
        m_rawRendererStore = std::make_shared<MainWindowRawStore>(*this);
        m_rawRenderer = std::make_shared<RealtimeRawRecordingRenderer>(m_rawRendererStore.get());
    }
    return m_rawRenderer.get();
}

QDateTime MainWindow::now() const
{
    return clockSeam ? clockSeam() : QDateTime::currentDateTime();
}

void MainWindow::connectRealtime()
{
    connect(realtimeButton, &QToolButton::clicked, this, [this] {
        // A busy device refuses the click. With no device part, startRealtimeMeasurement returns
        // at once.
        if (!m_device || !m_device->refuseWhileBusy())
            startRealtimeMeasurement(RealtimeKind::Ordinary);
    });
}

void MainWindow::realtimeCollectionStarted()
{
    // The collection-start message is dropped when no real-time window is open.
    if (realtimeWindow)
        realtimeWindow->deviceCollectionStarted();
}

void MainWindow::startRealtimeMeasurement(RealtimeKind kind)
{
    // One measurement at a time: the window is modal, but a posted start
    // message could still arrive while it runs.
    if (realtimeWindow || !m_device)
        return;
    const bool serverMeasurement = kind == RealtimeKind::Server;
    // The GDT wait stays stopped even when the start is declined below.
    gdtTimer->stop();
    LinkOpener &opener = linkOpener();
    RecorderLink &link = recorderLink();

    m_device->setBusyCursor(true);
    const bool wasUp = link.linkUp;
    // If connecting fails, the code still goes on: the window opens and its Start reports the
    // failure.
    if (!wasUp) {
        // A failed connection still opens the window: its Start says so.
        connectDevice();
        // Unless the user has chosen the switch, it follows the saved TypeSwitch. Device types 2,
        // 4, 5 and 7 then force it down, the same set that preferences treat as having no type
        // switch.
        if (!TypeSwitchChosen)
            recorderTypeSwitch->setChecked(TypeSwitch == 1);
        const int t = opener.deviceType;
        if (t == 2 || t == 4 || t == 5 || t == 7)
            recorderTypeSwitch->setChecked(true);
    }
    m_device->setBusyCursor(false);

    const LegacyUserState users = currentLegacyUserState();
    RealtimeStartState state{recorderTypeSwitch->isChecked(), opener.newProtocol, opener.deviceType, users.user1Mode,
                             users.user2Mode};
    // The decision asks its questions through this callback. The family question runs the family
    // dialog, and any other question gets the not-empty Yes/No warning. Either way the dialog's
    // result is returned to the decision.
    const RealtimeStartDecision decision = decideRealtimeStart(state, [this](RealtimeQuestion q) {
        if (q == RealtimeQuestion::FamilyDialog) {
            return familyDialog().exec();
        }
        return showMessageDlg(MessageTable[MessageId::RecorderNotEmptyContinue], DialogType::Warning, DialogButton::Yes | DialogButton::No);
    });
    // A declined start returns here, after the busy cursor has already been reset.
    if (!decision.open)
        return;
    // The decision may change the switch. The caption and the received-slot plan below both use
    // this updated value.
    state.typeSwitchDown = decision.typeSwitchDown;

    RecordLength = realtimeRecordLength(KidLen, RecordLength);
    m_linkedRawCode = -1;
    bool viewerOpened = false;
    int result = DialogResult::Cancel;
    {
        LinkRealtimeDevice device(opener, deviceOperations(), m_device.get());
        MainWindowRawStore store(*this);
        QtSoundOutput sound;
        const std::unique_ptr<ScreenSaverInhibitor> inhibitor =
            makeDbusScreenSaverInhibitor(QCoreApplication::applicationName());
        RealtimeWindow::Deps deps;
        deps.link = &link;
        deps.device = &device;
        deps.store = &store;
        deps.sound = &sound;
        deps.inhibitor = inhibitor.get();
        auto form = std::make_unique<RealtimeWindow>(deps, this);
        // A finished raw collection is stored as its save button stores it.
        device.setRawStore([f = form.get()](int) { return f->saveRawRecording(); });
        const QString caption = (state.typeSwitchDown ? MessageTable[MessageId::RealtimeEcgReference] : MessageTable[MessageId::RealtimeEcgPc]) + QLatin1Char(' ')
                                + nameEdit->text().trimmed() + QLatin1Char(' ') + firstNameEdit->text().trimmed();
        form->setWindowTitle(caption);
        form->uploadToServer = serverMeasurement;
        form->patientCode = patientCodeEdit->text().trimmed().toInt();
        store.measuredPatient = form->patientCode;
        form->collectionLengthButton->show();
        form->collectionLengthButton->setEnabled(true);
        // In Joker mode the raw and joker collection buttons are hidden.
        if (Joker) {
            form->rawCollectionButton->hide();
            form->jokerCollectionButton->hide();
        }

        // The link's real-time messages go to the window while it runs.
        RealtimeEffects effects(m_device.get());
        effects.setForm(form.get());
        // The link's effects are pointed back at the device part before this local RealtimeEffects
        // goes out of scope. Without that, the link would keep a pointer to a destroyed object.
        link.setEffects(&effects);
        realtimeWindow = form.get();
        RealtimeWindowActive = true;
        form->exec();
        result = form->modalResult();
        realtimeWindow = nullptr;
        RealtimeWindowActive = false;
        link.setEffects(m_device.get());
        form.reset();
    }
    showDeviceStatus();
    // Bytes left over from the run are dropped so they cannot reach the next read.
    link.inputRing.clear();

    if (result == DialogResult::Ok) {
        // OK with the link down means nothing can be received. Param-file and GDT modes get their
        // buttons back, and the early return skips the disabling below.
        if (!link.linkUp) {
            m_linkedRawCode = -1;
            if (m_paramFileMode || m_gdtMode) {
                realtimeButton->setEnabled(true);
                stressTestButton->setEnabled(true);
            }
            return;
        }
        // Pumps events for 800 ms before asking for the recording.
        pumpFor(800);
        if (receiveRecording()) {
            const auto &buffer = deviceOperations().recordingBuffer;
            const ReceivedSlotPlan plan = planReceivedSlot(state, ChestLeadsShown, buffer[0]);
            // Keeps the span inside the buffer: e.g. a plan size of 5000 with a 4096-byte buffer
            // gives 4096, and a negative size gives 0.
            const int size = std::clamp(plan.size, 0, int(buffer.size()));
            ViewerPatient patient;
            // Whether a patient is passed depends on the list being non-empty, not on the code
            // field. With an empty list, the viewer gets no patient and the global DoctorName as
            // its doctor.
            const bool hasPatient = patientList->count() > 0;
            if (hasPatient) {
                patient.code = patientCodeEdit->text().trimmed().toInt();
                patient.name = nameEdit->text().trimmed() + QLatin1Char(' ') + firstNameEdit->text().trimmed();
                patient.birthDate = QDateTime(nullableDate(birthDateEdit), QTime(0, 0));
                patient.doctor = doctorEdit->text();
            }
            ViewerWindow *viewer = ViewerWindow::openJustReceived(
                this, dynamic_cast<ViewerHost *>(this), appDatabase, std::span<const std::uint8_t>(buffer.data(), size_t(size)),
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
        m_linkedRawCode = -1;

    // Afterwards both measurement buttons are disabled and the type switch returns to the saved
    // TypeSwitch. Param-file and GDT modes enable them again, and also turn grab-data back on,
    // which the new protocol had turned off just before.
    realtimeButton->setEnabled(false);
    stressTestButton->setEnabled(false);
    if (opener.newProtocol)
        m_device->setGrabDataEnabled(false);
    recorderTypeSwitch->setChecked(TypeSwitch == 1);
    if (m_paramFileMode || m_gdtMode) {
        realtimeButton->setEnabled(true);
        m_device->setGrabDataEnabled(true);
        stressTestButton->setEnabled(true);
    }
}

} // namespace sirmon
