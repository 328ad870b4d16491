/*
 * Turns the recording list's selection into a PDF file, a mailed patient archive or PDF, or
 * uploads to the measurement server, and starts the server measurement. The constructor binds the
 * menu items and the server measurement button to these commands through `reported`, so a
 * std::exception they throw is logged and shown rather than leaving the slot. A PDF comes either
 * from the real-time window, for long or raw recordings through createRealtimePdf, or from a
 * viewer window through createViewerPdf. makePdf chooses between the two, and each path opens its
 * window, pauses with pumpFor, renders and closes it. Every network post goes through
 * postWhileShown, which keeps the busy window and its cancel up for the request, and `seams`
 * supplies the dialog answers, limits and pause lengths.
 */
#include "mainwin/ui/mainwindow_sharing.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/mailsend.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "exchange/sharing.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/listcoderole.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/servermeasurementdialog.h"
#include "mainwin/ui/stepanimation.h"
#include "recorder/ui/realtimewindow.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/viewerupload.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <stdexcept>

namespace sirmon {

namespace {

// Walks the rows from top to bottom, so the result is in list order and does not depend on the
// order selectedItems() returns.
QList<QListWidgetItem *> selectedInOrder(QListWidget *list)
{
    QList<QListWidgetItem *> out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            out << list->item(i);
    return out;
}

void keepPrivate(const QString &fileName)
{
    // Sets exactly owner read and write, which drops any group and other bits the new file had.
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Runs `step`, showing what escapes it instead of letting it leave a slot.
template <typename F>
void reported(const QString &what, F &&step)
{
    // Only std::exception is caught here; an exception of any other type still propagates out of
    // the slot.
    try {
        step();
    } catch (const std::exception &e) {
        // `what` only labels the log line, while the dialog shows just the exception's own text.
        writeDebugLog(what + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        showMessageDlg(QString::fromLocal8Bit(e.what()), DialogType::Error, DialogButton::Ok);
    }
}

} // namespace

MainWindowSharing::MainWindowSharing(MainWindow &form) : QObject(&form), m_form(form)
{
    setObjectName(QStringLiteral("MainFormSharing"));
    // Persists for the object's lifetime and is reused by every PDF mail, which is why mailPdf
    // clears it first.
    mailer = std::make_unique<SmtpMailer>();
    mailer->showDialog = true;
    ActionRegistry &registry = form;
    using Item = ActionRegistry::MenuItem;
    // Each command is wrapped with its own label, which becomes the prefix of the debug log line
    // when it throws.
    registry.onMenuItem(Item::MailArchive,
                        [this] { reported(QStringLiteral("archive mail"), [this] { mailArchive(); }); });
    registry.onMenuItem(Item::MailPdf, [this] { reported(QStringLiteral("PDF mail"), [this] { mailPdf(); }); });
    registry.onMenuItem(Item::UploadToServer,
                        [this] { reported(QStringLiteral("server upload"), [this] { uploadRecordingToServer(); }); });
    registry.onMenuItem(Item::ExportPdf, [this] { reported(QStringLiteral("PDF export"), [this] { exportPdf(); }); });
    registry.onButton(ActionRegistry::Button::ServerMeasurement, [this] {
        reported(QStringLiteral("server measurement"), [this] { startServerMeasurement(); });
    });
    // Default renderer; a test can replace realtimePdfRenderer without touching how the window is
    // opened and closed.
    realtimePdfRenderer = [](RealtimeWindow &form, const QString &fileName) { return form.createPdfReport(fileName); };
    // Opens the stored recording in the real-time window and returns false when no window appears.
    // Two pauses let the window load before rendering, and a third comes after rendering.
    createRealtimePdf = [this](qint32 code, const QString &fileName) {
        m_form.openLongRecording(code, false);
        RealtimeWindow *form = m_form.realtime().window();
        if (!form)
            return false;
        pumpFor(seams.pumpMs);
        pumpFor(seams.pumpMs);
        // A null renderer counts as no file made, and the window is still closed.
        const bool made = realtimePdfRenderer && realtimePdfRenderer(*form, fileName);
        pumpFor(seams.pumpMs);
        // The window is closed only if it is still the current one, because it may have been
        // replaced or closed during the pauses. It gets a Cancel result before closing.
        if (m_form.realtime().window() == form) {
            form->setResult(DialogResult::Cancel);
            form->close();
        }
        return made;
    };
    // Mailed files the client had a day to read.
    purgeOutbox(QDateTime::currentDateTime());
}

MainWindowSharing::~MainWindowSharing() = default;

bool MainWindowSharing::selectionReady() const
{
    // At least one patient must be selected and exactly one recording; two selected recordings
    // block both the PDF export and the PDF mail.
    return !m_form.patientList->selectedItems().isEmpty() && m_form.recordingList->selectedItems().size() == 1;
}

bool MainWindowSharing::createViewerPdf(const QString &fileName)
{
    // The viewer open before the call is kept, so success needs a new viewer. A viewer that was
    // already open, or none at all, means the selection did not open one.
    const QPointer<ViewerWindow> before = m_form.lastViewer;
    m_form.viewSelectedRecordings(0);
    pumpFor(seams.pumpMs);
    pumpFor(seams.pumpMs);
    ViewerWindow *viewer = m_form.lastViewer;
    if (!viewer || viewer == before) {
        writeDebugLog(QStringLiteral("no viewer opened for the PDF"));
        return false;
    }
    // Only the kinds 1–4 and 6–21 are rendered. Any other kind still has its viewer closed, and
    // the method returns false.
    const int kind = viewer->model().slotAttr[7];
    bool made = false;
    if ((kind >= 1 && kind <= 4) || (kind >= 6 && kind <= 21)) {
        made = viewer->writePdfReportFile(fileName);
        if (!made)
            writeDebugLog(QStringLiteral("viewer PDF not written: ") + viewer->lastReportError);
        pumpFor(seams.pumpMs);
    }
    // The viewer is closed only while it is still the last one, in case something replaced it
    // during the pauses.
    if (m_form.lastViewer == viewer)
        viewer->closeViewer();
    pumpFor(seams.pumpMs);
    return made;
}

bool MainWindowSharing::makePdf(const QString &fileName)
{
    const QListWidgetItem *current = m_form.recordingList->currentItem();
    // Long or raw is judged from the current item's text, but the code comes from
    // recordingCodeEdit, not from the item.
    const bool longOrRaw = current && isLongOrRawItem(current->text());
    bool made = false;
    if (longOrRaw) {
        const qint32 code = m_form.recordingCodeEdit->text().trimmed().toInt();
        made = createRealtimePdf && createRealtimePdf(code, fileName);
    } else {
        made = createViewerPdf(fileName);
    }
    // Both answers are required: a renderer reporting success with no file on disk gives false,
    // and so does a file left over from an earlier run when the renderer failed.
    return made && QFileInfo(fileName).isFile();
}

void MainWindowSharing::exportPdf()
{
    if (!selectionReady())
        return;
    const QListWidgetItem *patient = m_form.patientList->currentItem();
    // Without a current patient the base name is built from an empty string and the current time.
    const QString base = sharingBaseName(patient ? patient->text() : QString(), m_form.now());
    QString fileName;
    // The seam stands in for the save dialog and keeps its contract: an empty name means
    // cancelled.
    if (seams.pdfFileName) {
        fileName = seams.pdfFileName(PDFDir, base);
    } else {
        m_form.pdfSaveDialog->setDirectory(dialogStart(PDFDir));
        m_form.pdfSaveDialog->selectFile(base);
        if (m_form.pdfSaveDialog->exec() == QDialog::Accepted && !m_form.pdfSaveDialog->selectedFiles().isEmpty())
            fileName = m_form.pdfSaveDialog->selectedFiles().first();
    }
    if (fileName.isEmpty())
        return;
    // The result is not reported, so a failed export is visible only in the debug log written by
    // the renderers.
    makePdf(fileName);
}

void MainWindowSharing::mailArchive()
{
    // Nothing to name the archive after.
    if (!m_form.patientList->currentItem())
        return;
    const QString item = m_form.patientList->currentItem()->text();
    QString error;
    // An empty outbox path means failure, and `error` then holds the text to show.
    const QString outbox = outboxDir(&error);
    if (outbox.isEmpty()) {
        showMessageDlg(error, DialogType::Error, DialogButton::Ok);
        return;
    }
    const QString fileName = outbox + QLatin1Char('/') + sharingBaseName(item, m_form.now()) + QStringLiteral(".vpd");
    {
        // The dialog lives in this scope only, so it is destroyed before the mail client is handed
        // the file. `silent` makes it export straight to the given name.
        ExportDialog form(*appDatabase, &m_form);
        form.lists = m_form.archiveLists();
        form.fileNameEdit->setText(fileName);
        form.silent = true;
        form.startExport();
        if (!form.errorText.isEmpty()) {
            showMessageDlg(form.errorText, DialogType::Error, DialogButton::Ok);
            return;
        }
        // Nothing exported (the export said so), or a "no" to overwriting an
        // archive of the same minute: that older archive is not mailed.
        if (!form.exported || !QFileInfo(fileName).isFile())
            return;
    }
    // Restricts the file only after it is known to exist.
    keepPrivate(fileName);
    MailClientHandOff mail;
    // Needs both the simple MAPI interface and some MAPI client. Otherwise only a generic error is
    // shown, and the archive stays in the outbox.
    if (simpleMapiInstalled() && anyMapiClientInstalled()) {
        // With no doctor address set, no recipient is added.
        if (!DoctorEmail.trimmed().isEmpty())
            mail.addRecipient(DoctorEmail.trimmed(), DoctorName);
        mail.addAttachment(fileName);
        mail.setSubject(QStringLiteral("Vistu ECG: ") + item);
        mail.setHtmlBody(false);
        mail.setBody(QStringLiteral("Vistu patient export data"));
        mail.execute();
    } else {
        showMessageDlg(QStringLiteral("Error sending mail"), DialogType::Error, DialogButton::Ok);
    }
}

void MainWindowSharing::mailPdf()
{
    if (!selectionReady())
        return;
    const QString item = m_form.patientList->currentItem() ? m_form.patientList->currentItem()->text() : QString();
    QString error;
    const QString outbox = outboxDir(&error);
    if (outbox.isEmpty()) {
        showMessageDlg(error, DialogType::Error, DialogButton::Ok);
        return;
    }
    const QString fileName = outbox + QLatin1Char('/') + sharingBaseName(item, m_form.now()) + QStringLiteral(".pdf");
    // The mail is sent even when no PDF was made, just without an attachment.
    const bool made = makePdf(fileName);
    if (made)
        keepPrivate(fileName);
    pumpFor(seams.pumpMs);
    // `mailer` is shared across calls and its lists are appended with <<, so it is cleared first
    // to drop the previous mail's files, recipients and text.
    mailer->clear();
    if (made)
        mailer->fileNames << fileName;
    if (!DoctorEmail.trimmed().isEmpty())
        mailer->toEmail << DoctorEmail.trimmed();
    mailer->subject = QStringLiteral("Vistu ECG: ") + item;
    mailer->showDialog = true;
    mailer->textToSend << QStringLiteral("Vistu patient data");
    mailer->send();
}

HttpLimits MainWindowSharing::uploadLimits() const
{
    // A copy of the server limits in which only the total time is replaced by uploadTotalMs.
    HttpLimits limits = seams.serverLimits;
    limits.totalMs = seams.uploadTotalMs;
    return limits;
}

HttpPostResult MainWindowSharing::postWhileShown(const QString &text, HttpLimits limits,
                                                 const std::function<HttpPostResult(const HttpLimits &)> &post)
{
    // The busy request stays alive for the whole post, and `post` receives the limits as passed
    // through it, which ties the busy window's cancel to the request.
    const BusyRequest busy(m_form.uploadProgressDialog(), &m_form, text);
    return post(busy.limits(limits));
}

QString MainWindowSharing::postServerForm(const QString &url, const QList<QPair<QString, QString>> &fields,
                                          const QString &waitText, bool *cancelled)
{
    // An empty waitText falls back to the default connecting text.
    const HttpPostResult r = postWhileShown(waitText.isEmpty() ? QStringLiteral("Kapcsolódás a szerverhez...") : waitText,
                                            seams.serverLimits, [&](const HttpLimits &limits) {
                                                return httpPostForm(*m_form.httpClient, QUrl(url), fields, limits);
                                            });
    // The flag is set before the status check, so a cancelled post sets it and also returns "".
    if (cancelled)
        *cancelled = r.cancelled();
    // Only status 200 counts as success; for example, a 204 with a body is logged and gives "".
    if (!r.ok() || r.status != 200) {
        writeDebugLog(QStringLiteral("server post: %1 %2").arg(r.status).arg(r.error));
        return {};
    }
    return r.text;
}

void MainWindowSharing::uploadRecordingToServer()
{
    const QList<QListWidgetItem *> selected = selectedInOrder(m_form.recordingList);
    if (selected.size() != 1) {
        showMessageDlg(QStringLiteral("Select only 1 measurement!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    const qint32 code = codeOf(selected.front());
    const int kind = appDatabase->queryValue(QStringLiteral("select ekgtype from ecg where code=?"), {code}).toInt();
    // The kinds 5 and 23–31 are refused. The kind is read from the database, not from the list
    // item's text.
    if (kind == 5 || (kind >= 23 && kind <= 31)) {
        showMessageDlg(QStringLiteral("Select joker or analyzed measurement (not RAW)!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    qint32 partner = -1;
    bool numeric = false;
    // The kutyuid column is read as a possible code. A non-numeric value means no partner, and a
    // numeric one gives a partner only when a row with that code exists.
    const qint32 linked =
        appDatabase->queryValue(QStringLiteral("select kutyuid from ecg where code=?"), {code}).trimmed().toInt(&numeric);
    if (numeric) {
        const QString found = appDatabase->queryValue(QStringLiteral("select code from ecg where code=?"), {linked}).trimmed();
        if (!found.isEmpty())
            partner = found.toInt();
    }

    bool cancelled = false;
    // A cancelled CHECK ends the command silently, without the "no response" message.
    QString reply = postServerForm(ServerURL, {{QStringLiteral("MODE"), QStringLiteral("CHECK")}}, QString(), &cancelled);
    if (cancelled)
        return;
    if (reply.trimmed().isEmpty()) {
        showMessageDlg(QStringLiteral("No response from server!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    const int patientId = serverPatientId(reply);
    // Zero or a negative id means the server's reply named no patient.
    if (patientId <= 0) {
        showMessageDlg(QStringLiteral("No patient on server!"), DialogType::Error, DialogButton::Ok);
        return;
    }

    // One post of the form; a failed one shows the reply as it stands and empties it.
    const auto send = [&](const QList<MultipartPart> &parts) {
        const HttpPostResult r = postWhileShown(QStringLiteral("Feltöltés..."), uploadLimits(), [&](const HttpLimits &limits) {
            return httpPostMultipart(*m_form.httpClient, QUrl(ServerURL2), parts, limits);
        });
        if (r.cancelled()) {
            // The user's own choice: nothing more is sent, nothing to report.
            writeDebugLog(QStringLiteral("upload to %1 cancelled").arg(ServerURL2));
            reply.clear();
        } else if (r.ok() && r.status >= 200 && r.status < 300) {
            reply = r.text;
            showMessageDlg(QStringLiteral("Sikeres kuldes:") + reply, DialogType::Information, DialogButton::Ok);
        } else {
            writeDebugLog(QStringLiteral("upload to %1: status %2 %3").arg(ServerURL2).arg(r.status).arg(r.error));
            showMessageDlg(QStringLiteral("HIBAS kuldes:") + reply, DialogType::Information, DialogButton::Ok);
            reply.clear();
        }
    };

    QByteArray ecg;
    {
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekg from ecg where code=?"), {code});
        // `ecg` stays empty when no row was found, so the length check below also covers a missing
        // recording.
        if (q.isValid())
            ecg = q.value(0).toByteArray();
    }
    // Six bytes is the least the TMS field needs, since it reads bytes 2 through 5.
    if (ecg.size() < 6) {
        writeDebugLog(QStringLiteral("recording %1 too short to upload").arg(code));
        return;
    }
    // Four bytes as uppercase hex, always 8 characters; for example, bytes 01 02 0A 0B 0C 0D give
    // "0A0B0C0D".
    const QString tms = QString::fromLatin1(ecg.mid(2, 4).toHex().toUpper());
    send({MultipartPart::field(QStringLiteral("TMS"), tms),
          MultipartPart::field(QStringLiteral("PATIENT_ID"), QString::number(patientId)),
          MultipartPart::field(QStringLiteral("RAW_MEASUREMENT"), QStringLiteral("0")),
          MultipartPart::file(QStringLiteral("ECG"), QStringLiteral("data.ecg"), ecg)});

    // The partner is sent only after a successful first post with a non-empty reply. A cancelled
    // or failed first post, or a success with an empty body, stops here.
    if (reply.isEmpty() || partner <= 0)
        return;
    QByteArray raw;
    int rawKind = 0;
    {
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select ekgtype, ekg from ecg where code=?"), {partner});
        if (!q.isValid())
            return;
        rawKind = q.value(0).toInt();
        raw = q.value(1).toByteArray();
    }
    QByteArray stream;
    QString error;
    // On failure only the log records it; the first upload has already been reported as successful
    // to the user.
    if (!buildRawUploadStream(raw, rawKind, RecordLength, &stream, &error)) {
        writeDebugLog(QStringLiteral("partner %1 not uploaded: ").arg(partner) + error);
        return;
    }
    // TMS is "0" here, and the first post's reply links the raw stream to the recording just sent.
    send({MultipartPart::field(QStringLiteral("TMS"), QStringLiteral("0")),
          MultipartPart::field(QStringLiteral("PATIENT_ID"), QString::number(patientId)),
          MultipartPart::field(QStringLiteral("RAW_MEASUREMENT"), reply),
          MultipartPart::file(QStringLiteral("RawECG"), QStringLiteral("data.raw"), stream)});
}

QString MainWindowSharing::postFileToServer(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + fileName + ": " + f.errorString()).toStdString());
    // The whole file is read into memory before posting.
    const QByteArray data = f.readAll();
    f.close();

    // A local network manager is used for this post, not the window's httpClient. It is destroyed
    // when the method returns.
    QNetworkAccessManager http;
    const HttpPostResult r = postWhileShown(QStringLiteral("Feltöltés..."), uploadLimits(), [&](const HttpLimits &limits) {
        return httpPostMultipart(
            http, QUrl(UploadUrl),
            {MultipartPart::file(QStringLiteral("VistuFile"), QFileInfo(fileName).fileName(), data)}, limits);
    });
    if (r.cancelled())
        throw std::runtime_error("upload cancelled");
    if (!r.ok())
        throw std::runtime_error(("upload failed: " + r.error).toStdString());
    // 404 is the only failing status that returns "" instead of throwing; any other status outside
    // 200–299 throws.
    if (r.status == 404)
        return {};
    if (r.status < 200 || r.status >= 300)
        throw std::runtime_error(QStringLiteral("upload failed: status %1").arg(r.status).toStdString());
    return r.text;
}

void MainWindowSharing::uploadAfterRawStore()
{
    // The first row is selected before the list is refreshed, and only when the list has rows.
    if (m_form.recordingList->count() > 0) {
        m_form.recordingList->clearSelection();
        m_form.recordingList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
    m_form.refreshRecordingList();
    const UploadOutcome r =
        uploadStoredRecording(m_form, m_form.now(), quint16(QRandomGenerator::global()->bounded(65536)));
    if (!r.ok) {
        writeDebugLog(QStringLiteral("server measurement upload: ") + r.error);
        showMessageDlg(QStringLiteral("Error uploading file to server!"), DialogType::Error, DialogButton::Ok);
    }
}

void MainWindowSharing::startServerMeasurement()
{
    // A busy device refuses, and then no dialog opens.
    if (m_form.hasDevice() && m_form.device().refuseWhileBusy())
        return;
    ServerMeasurementDialog form(m_form, &m_form);
    // Only an Ok result starts the real-time measurement, of the Server kind; any other result
    // ends the command.
    const int result = seams.runServerLookup ? seams.runServerLookup(form) : form.exec();
    if (result == DialogResult::Ok)
        m_form.startRealtimeMeasurement(RealtimeKind::Server);
}

} // namespace sirmon
