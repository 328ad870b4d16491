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
#include "mainwin/ui/progressdialogs.h"
#include "update/programupdate.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QLabel>
#include <QLocale>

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
        // Each request under the busy window: its cancel ends it, and the
        // rest of the program waits meanwhile. The program file says how far
        // it got. A window closed meanwhile waits for no server.
        const BusyRequest busy(uploadProgressDialog(), this,
                               progress ? QStringLiteral("Letöltés...") : QStringLiteral("Programfrissítés keresése..."));
        HttpLimits limits = busy.limits(given);
        limits.cancelled = [this, cancelled = limits.cancelled] { return m_closed || cancelled(); };
        std::function<void(qint64)> shown;
        if (progress)
            shown = [&](qint64 received) {
                busy.window.textLabel->setText(QStringLiteral("Letöltés... ") + QLocale().formattedDataSize(received));
                progress(received);
            };
        return httpGetToStream(QUrl(base + name), out, limits, shown);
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
        // The new program is in place: however this one ends from now on
        // (also a close while the notice is up), its close starts it.
        UpdateInstalled = true;
        UpdateRestart = true;
        showMessageDlg(MessageTable[MessageId::UpdateInstalled], DialogType::Information, DialogButton::Ok);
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
