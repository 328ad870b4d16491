// The two steps after every configured start: the database grows by a file
// when it has outgrown its files, and the program looks for, checks and
// installs a newer signed version of itself.
#include "mainwin/ui/mainwindow.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/versionview.h"
#include "mainwin/databasegrowth.h"
#include "update/programupdate.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QLocale>
#include <QProgressDialog>

namespace sirmon {

QString MainWindow::programFilePath() const
{
    return m_seams.programFile.isEmpty() ? QCoreApplication::applicationFilePath() : m_seams.programFile;
}

bool MainWindow::httpGetToStream(const QUrl &url, QIODevice &stream, const HttpLimits &limits,
                                const std::function<void(qint64)> &progress)
{
    return sirmon::httpGetInto(*httpClient, url, stream, limits, progress);
}

void MainWindow::extendDatabaseFiles()
{
    if (appDatabase)
        sirmon::growDatabaseFiles(*appDatabase, growthThresholds);
}

void MainWindow::checkProgramUpdate()
{
    // Without a key no update could be installed: nothing is looked for or asked.
    if (!parseUpdateKey(UpdateKey)) {
        writeDebugLog(QStringLiteral("program update: no update key set ([Main] UpdateKey), no update looked for"));
        return;
    }
    const QString base = ProgramUpdateUrl;
    const UpdateFetch fetch = [&](const QString &name, QIODevice &out, const HttpLimits &given,
                                  const std::function<void(qint64)> &progress) {
        // A window closed meanwhile waits for no server.
        HttpLimits limits = given;
        limits.cancelled = [this, outer = given.cancelled] { return m_closed || (outer && outer()); };
        if (!progress)
            return httpGetToStream(QUrl(base + name), out, limits, progress);
        // The program file is the one long download: it shows how far it got
        // and can be cancelled; the rest of the program waits meanwhile.
        QProgressDialog shown(QStringLiteral("Letöltés..."), QStringLiteral("Mégsem"), 0, 0, this);
        shown.setWindowModality(Qt::ApplicationModal);
        shown.setMinimumDuration(0);
        shown.setAutoClose(false);
        shown.setAutoReset(false);
        shown.show();
        if (updateProgressShown)
            updateProgressShown(shown);
        HttpLimits cancellable = limits;
        cancellable.input = PumpInput::Handle;
        cancellable.cancelled = [&shown, closed = limits.cancelled] { return shown.wasCanceled() || closed(); };
        return httpGetToStream(QUrl(base + name), out, cancellable, [&](qint64 received) {
            shown.setLabelText(QStringLiteral("Letöltés... ") + QLocale().formattedDataSize(received));
            progress(received);
        });
    };
    const QString current = versionView->infoText();
    const std::optional<QString> offered = findUpdateOffer(fetch, updateLimits, BTSerial, UpdateForAll, current);
    if (!offered || m_closed)
        return;
    if (showMessageDlg(MessageTable[MessageId::OfferUpdate], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes)
        return;
    const InstallResult result =
        installProgramUpdate(programFilePath(), {*offered, current}, UpdateKey, fetch, updateLimits, installSeams);
    switch (result.outcome) {
    case InstallOutcome::Installed:
        showMessageDlg(MessageTable[MessageId::UpdateInstalled], DialogType::Information, DialogButton::Ok);
        UpdateInstalled = true;
        UpdateRestart = true;
        closeMainWindow();
        break;
    case InstallOutcome::Refused:
        showMessageDlg(MessageTable[MessageId::UpdateFailed] + QLatin1Char('\n') + result.reason, DialogType::Information,
                       DialogButton::Ok);
        break;
    case InstallOutcome::RenameFailed:
        showMessageDlg(MessageTable[MessageId::UpdateFailed], DialogType::Information, DialogButton::Ok);
        break;
    case InstallOutcome::DownloadFailed:
    case InstallOutcome::BackupFailed:
        break;
    }
}

} // namespace sirmon
