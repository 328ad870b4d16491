// Handing a recording or a patient's data to somebody else: a recording as a
// PDF file, a patient archive or a PDF mailed through the user's mail client,
// an analysed recording with its raw partner uploaded to the measurement
// server, the server measurement's lookup, and the archive upload that
// follows a server measurement.
#pragma once
#include "core/httpget.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace sirmon {

class MainWindow;
class RealtimeWindow;
class ServerMeasurementDialog;
class SmtpMailer;

// What the sharing commands ask of the user and the renderers; tests answer here.
struct SharingSeams
{
    // pdfSaveDialog for the PDF export: the chosen file, "" when cancelled.
    std::function<QString(const QString &folder, const QString &proposedName)> pdfFileName;
    // Runs the server lookup dialog modally; its modal result.
    std::function<int(ServerMeasurementDialog &)> runServerLookup;
    // The server posts' limits (the program's: 15 s without a byte, a minute
    // and 1 MiB in all); a post carrying a recording may take uploadTotalMs.
    HttpLimits serverLimits;
    int uploadTotalMs = UploadTotalMs;
    // Pauses between opening a renderer, rendering and closing it.
    int pumpMs = 50;
};

class MainWindowSharing : public QObject
{
    Q_OBJECT
public:
    // Registers the sharing entries and the server measurement's button with
    // `form`, and clears the outbox of mails sent long enough ago.
    explicit MainWindowSharing(MainWindow &form);
    ~MainWindowSharing() override;

    // The PDF mail's sender; its compose window is shown.
    std::unique_ptr<SmtpMailer> mailer;
    void mailArchive();
    void mailPdf();
    void uploadRecordingToServer();
    void exportPdf();
    // Posts `fileName` as the one file part "VistuFile" to UploadUrl; the
    // reply's text, "" when the address answered 404. Other failures raise
    // std::runtime_error.
    QString postFileToServer(const QString &fileName);
    // A server measurement's export and upload once its raw recording is stored.
    void uploadAfterRawStore();
    // The server measurement: the TAJ lookup, then the real-time window.
    void startServerMeasurement();
    // A form post to the measurement server with the busy window and its
    // cancel up (`waitText` says what is under way); "" on any failure or a
    // status other than 200. `cancelled`, when given, tells whether the user
    // ended it.
    QString postServerForm(const QString &url, const QList<QPair<QString, QString>> &fields,
                           const QString &waitText = QString(), bool *cancelled = nullptr);
    // Runs `post` with the busy window up saying `text`: its cancel ends the
    // request at once, and the window's input is the user's again afterwards.
    HttpPostResult postWhileShown(const QString &text, HttpLimits limits,
                                  const std::function<HttpPostResult(const HttpLimits &)> &post);
    // The server limits with the longer total of a post carrying a recording.
    HttpLimits uploadLimits() const;
    // The real-time window's PDF of stored long or raw recording `code` into
    // `fileName`: opened for review, rendered, closed. True when a file was made.
    std::function<bool(qint32 code, const QString &fileName)> createRealtimePdf;
    // What renders the opened real-time window's PDF: its one-page report.
    std::function<bool(RealtimeWindow &form, const QString &fileName)> realtimePdfRenderer;
    // The viewer's PDF of the recording list's selection; true when made.
    bool createViewerPdf(const QString &fileName);
    SharingSeams seams;

private:
    bool selectionReady() const;
    bool makePdf(const QString &fileName);

    MainWindow &m_form;
};

} // namespace sirmon
