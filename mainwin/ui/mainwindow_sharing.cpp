// Handing a recording or a patient's data to somebody else: a recording as a
// PDF file, a patient archive or a PDF mailed through the user's mail client,
// an analysed recording with its raw partner uploaded to the measurement
// server, and the archive upload that follows a server measurement.
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "exchange/sharing.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/servermeasurementdialog.h"
#include "mainwin/ui/stepanimation.h"
#include "recorder/ui/realtimewindow.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/viewerupload.h"

#include <QAction>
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
#include <QToolButton>
#include <stdexcept>

namespace sirmon {

namespace {

qint32 itemCode(const QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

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
    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Runs `step`, showing what escapes it instead of letting it leave a slot.
template <typename F>
void reported(const QString &what, F &&step)
{
    try {
        step();
    } catch (const std::exception &e) {
        writeDebugLog(what + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        showMessageDlg(QString::fromLocal8Bit(e.what()), DialogType::Error, DialogButton::Ok);
    }
}

} // namespace

void MainWindow::connectSharing()
{
    mailer = std::make_unique<SmtpMailer>();
    mailer->showDialog = true;
    connect(mailArchiveAction, &QAction::triggered, this,
            [this] { reported(QStringLiteral("archive mail"), [this] { mailArchive(); }); });
    connect(mailPdfAction, &QAction::triggered, this,
            [this] { reported(QStringLiteral("PDF mail"), [this] { mailPdf(); }); });
    connect(uploadToServerAction, &QAction::triggered, this,
            [this] { reported(QStringLiteral("server upload"), [this] { uploadRecordingToServer(); }); });
    connect(exportPdfAction, &QAction::triggered, this,
            [this] { reported(QStringLiteral("PDF export"), [this] { exportPdf(); }); });
    connect(serverMeasurementButton, &QToolButton::clicked, this,
            [this] { reported(QStringLiteral("server measurement"), [this] { startServerMeasurement(); }); });
    realtimePdfRenderer = [](RealtimeWindow &form, const QString &fileName) { return form.createPdfReport(fileName); };
    createRealtimePdf = [this](qint32 code, const QString &fileName) {
        openLongRecording(code, false);
        RealtimeWindow *form = realtime().window();
        if (!form)
            return false;
        pumpFor(sharingSeams.pumpMs);
        pumpFor(sharingSeams.pumpMs);
        const bool made = realtimePdfRenderer && realtimePdfRenderer(*form, fileName);
        pumpFor(sharingSeams.pumpMs);
        if (realtime().window() == form) {
            form->setResult(DialogResult::Cancel);
            form->close();
        }
        return made;
    };
    // Mailed files the client had a day to read.
    purgeOutbox(QDateTime::currentDateTime());
}

bool MainWindow::sharingSelectionReady() const
{
    return !patientList->selectedItems().isEmpty() && recordingList->selectedItems().size() == 1;
}

bool MainWindow::createViewerPdf(const QString &fileName)
{
    const QPointer<ViewerWindow> before = lastViewer;
    viewSelectedRecordings(0);
    pumpFor(sharingSeams.pumpMs);
    pumpFor(sharingSeams.pumpMs);
    ViewerWindow *viewer = lastViewer;
    if (!viewer || viewer == before) {
        writeDebugLog(QStringLiteral("no viewer opened for the PDF"));
        return false;
    }
    const int kind = viewer->model().slotAttr[7];
    bool made = false;
    if ((kind >= 1 && kind <= 4) || (kind >= 6 && kind <= 21)) {
        made = viewer->writePdfReportFile(fileName);
        if (!made)
            writeDebugLog(QStringLiteral("viewer PDF not written: ") + viewer->lastReportError);
        pumpFor(sharingSeams.pumpMs);
    }
    if (lastViewer == viewer)
        viewer->closeViewer();
    pumpFor(sharingSeams.pumpMs);
    return made;
}

bool MainWindow::makeSharingPdf(const QString &fileName)
{
    const bool longOrRaw = recordingList->currentItem() && isLongOrRawItem(recordingList->currentItem()->text());
    bool made = false;
    if (longOrRaw) {
        const qint32 code = recordingCodeEdit->text().trimmed().toInt();
        made = createRealtimePdf && createRealtimePdf(code, fileName);
    } else {
        made = createViewerPdf(fileName);
    }
    return made && QFileInfo(fileName).isFile();
}

void MainWindow::exportPdf()
{
    if (!sharingSelectionReady())
        return;
    const QString base = sharingBaseName(patientList->currentItem() ? patientList->currentItem()->text() : QString(),
                                         now());
    QString fileName;
    if (sharingSeams.pdfFileName) {
        fileName = sharingSeams.pdfFileName(PDFDir, base);
    } else {
        pdfSaveDialog->setDirectory(dialogStart(PDFDir));
        pdfSaveDialog->selectFile(base);
        if (pdfSaveDialog->exec() == QDialog::Accepted && !pdfSaveDialog->selectedFiles().isEmpty())
            fileName = pdfSaveDialog->selectedFiles().first();
    }
    if (fileName.isEmpty())
        return;
    makeSharingPdf(fileName);
}

void MainWindow::mailArchive()
{
    // Nothing to name the archive after.
    if (!patientList->currentItem())
        return;
    const QString item = patientList->currentItem()->text();
    QString error;
    const QString outbox = outboxDir(&error);
    if (outbox.isEmpty()) {
        showMessageDlg(error, DialogType::Error, DialogButton::Ok);
        return;
    }
    const QString fileName = outbox + QLatin1Char('/') + sharingBaseName(item, now()) + QStringLiteral(".vpd");
    {
        ExportDialog form(*appDatabase, this);
        form.lists = archiveLists();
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
    keepPrivate(fileName);
    MailClientHandOff mail;
    if (simpleMapiInstalled() && anyMapiClientInstalled()) {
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

void MainWindow::mailPdf()
{
    if (!sharingSelectionReady())
        return;
    const QString item = patientList->currentItem() ? patientList->currentItem()->text() : QString();
    QString error;
    const QString outbox = outboxDir(&error);
    if (outbox.isEmpty()) {
        showMessageDlg(error, DialogType::Error, DialogButton::Ok);
        return;
    }
    const QString fileName = outbox + QLatin1Char('/') + sharingBaseName(item, now()) + QStringLiteral(".pdf");
    const bool made = makeSharingPdf(fileName);
    if (made)
        keepPrivate(fileName);
    pumpFor(sharingSeams.pumpMs);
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

HttpLimits MainWindow::uploadLimits() const
{
    HttpLimits limits = sharingSeams.serverLimits;
    limits.totalMs = sharingSeams.uploadTotalMs;
    return limits;
}

HttpPostResult MainWindow::postWhileShown(const QString &text, HttpLimits limits,
                                          const std::function<HttpPostResult(const HttpLimits &)> &post)
{
    UploadProgressDialog &progress = uploadProgressDialog();
    QWidget *modal = QApplication::activeModalWidget();
    progress.start(modal && modal != &progress ? modal : this, text);
    struct Finish
    {
        UploadProgressDialog &form;
        ~Finish() { form.finish(); }
    } finish{progress};
    // The busy window is modal: the user's input reaches only its cancel.
    limits.input = PumpInput::Handle;
    limits.cancelled = [&progress] { return progress.cancelled(); };
    return post(limits);
}

QString MainWindow::postServerForm(const QString &url, const QList<QPair<QString, QString>> &fields,
                                   const QString &waitText, bool *cancelled)
{
    const HttpPostResult r = postWhileShown(waitText.isEmpty() ? QStringLiteral("Kapcsolódás a szerverhez...") : waitText,
                                            sharingSeams.serverLimits, [&](const HttpLimits &limits) {
                                                return httpPostForm(*httpClient, QUrl(url), fields, limits);
                                            });
    if (cancelled)
        *cancelled = r.cancelled();
    if (!r.ok() || r.status != 200) {
        writeDebugLog(QStringLiteral("server post: %1 %2").arg(r.status).arg(r.error));
        return {};
    }
    return r.text;
}

void MainWindow::uploadRecordingToServer()
{
    const QList<QListWidgetItem *> selected = selectedInOrder(recordingList);
    if (selected.size() != 1) {
        showMessageDlg(QStringLiteral("Select only 1 measurement!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    const qint32 code = itemCode(selected.front());
    const int kind = appDatabase->queryValue(QStringLiteral("select ekgtype from ecg where code=?"), {code}).toInt();
    if (kind == 5 || (kind >= 23 && kind <= 31)) {
        showMessageDlg(QStringLiteral("Select joker or analyzed measurement (not RAW)!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    qint32 partner = -1;
    bool numeric = false;
    const qint32 linked =
        appDatabase->queryValue(QStringLiteral("select kutyuid from ecg where code=?"), {code}).trimmed().toInt(&numeric);
    if (numeric) {
        const QString found = appDatabase->queryValue(QStringLiteral("select code from ecg where code=?"), {linked}).trimmed();
        if (!found.isEmpty())
            partner = found.toInt();
    }

    bool cancelled = false;
    QString reply = postServerForm(ServerURL, {{QStringLiteral("MODE"), QStringLiteral("CHECK")}}, QString(), &cancelled);
    if (cancelled)
        return;
    if (reply.trimmed().isEmpty()) {
        showMessageDlg(QStringLiteral("No response from server!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    const int patientId = serverPatientId(reply);
    if (patientId <= 0) {
        showMessageDlg(QStringLiteral("No patient on server!"), DialogType::Error, DialogButton::Ok);
        return;
    }

    // One post of the form; a failed one shows the reply as it stands and empties it.
    const auto send = [&](const QList<MultipartPart> &parts) {
        const HttpPostResult r = postWhileShown(QStringLiteral("Feltöltés..."), uploadLimits(), [&](const HttpLimits &limits) {
            return httpPostMultipart(*httpClient, QUrl(ServerURL2), parts, limits);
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
        if (q.isValid())
            ecg = q.value(0).toByteArray();
    }
    if (ecg.size() < 6) {
        writeDebugLog(QStringLiteral("recording %1 too short to upload").arg(code));
        return;
    }
    const QString tms = QString::fromLatin1(ecg.mid(2, 4).toHex().toUpper());
    send({MultipartPart::field(QStringLiteral("TMS"), tms),
          MultipartPart::field(QStringLiteral("PATIENT_ID"), QString::number(patientId)),
          MultipartPart::field(QStringLiteral("RAW_MEASUREMENT"), QStringLiteral("0")),
          MultipartPart::file(QStringLiteral("ECG"), QStringLiteral("data.ecg"), ecg)});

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
    if (!buildRawUploadStream(raw, rawKind, RecordLength, &stream, &error)) {
        writeDebugLog(QStringLiteral("partner %1 not uploaded: ").arg(partner) + error);
        return;
    }
    send({MultipartPart::field(QStringLiteral("TMS"), QStringLiteral("0")),
          MultipartPart::field(QStringLiteral("PATIENT_ID"), QString::number(patientId)),
          MultipartPart::field(QStringLiteral("RAW_MEASUREMENT"), reply),
          MultipartPart::file(QStringLiteral("RawECG"), QStringLiteral("data.raw"), stream)});
}

QString MainWindow::postFileToServer(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + fileName + ": " + f.errorString()).toStdString());
    const QByteArray data = f.readAll();
    f.close();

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
    if (r.status == 404)
        return {};
    if (r.status < 200 || r.status >= 300)
        throw std::runtime_error(QStringLiteral("upload failed: status %1").arg(r.status).toStdString());
    return r.text;
}

void MainWindow::uploadAfterRawStore()
{
    if (recordingList->count() > 0) {
        recordingList->clearSelection();
        recordingList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
    refreshRecordingList();
    const UploadOutcome r =
        uploadStoredRecording(*this, now(), quint16(QRandomGenerator::global()->bounded(65536)));
    if (!r.ok) {
        writeDebugLog(QStringLiteral("server measurement upload: ") + r.error);
        showMessageDlg(QStringLiteral("Error uploading file to server!"), DialogType::Error, DialogButton::Ok);
    }
}

void MainWindow::startServerMeasurement()
{
    if (m_device && m_device->refuseWhileBusy())
        return;
    ServerMeasurementDialog form(*this, this);
    const int result = sharingSeams.runServerLookup ? sharingSeams.runServerLookup(form) : form.exec();
    if (result == DialogResult::Ok)
        startRealtimeMeasurement(RealtimeKind::Server);
}

} // namespace sirmon
