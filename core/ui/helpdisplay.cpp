/*
 * Shows help through one process-wide handler that can be swapped out. By default the handler
 * opens the help file with the desktop's associated program, and it reports a missing file in the
 * debug log and in a dialog.
 */
#include "core/ui/helpdisplay.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/globals.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace sirmon {

namespace {

bool openWithDesktop(const QString &file, int topic)
{
    if (!QFileInfo(file).isFile()) {
        // The topic only appears in the log. The desktop handler opens the whole file and does not
        // jump to the topic.
        writeDebugLog(QStringLiteral("help file missing: %1 (topic %2)").arg(file).arg(topic));
        // The user learns where the help was looked for, so it can be put there.
        showMessageDlg(QStringLiteral("A súgó nem található: %1").arg(QDir::toNativeSeparators(file)),
                       DialogType::Information, DialogButton::Ok);
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

HelpHandler &handler()
{
    // The static is created on first use, so the default handler is in place before any call to
    // setHelpHandler.
    static HelpHandler h = openWithDesktop;
    return h;
}

} // namespace

HelpHandler setHelpHandler(HelpHandler h)
{
    HelpHandler old = std::move(handler());
    // Passing an empty handler restores the default instead of leaving nothing to call.
    handler() = h ? std::move(h) : HelpHandler(openWithDesktop);
    return old;
}

QString applicationHelpFile()
{
    if (HelpFileName.isEmpty() || QDir::isAbsolutePath(HelpFileName))
        return HelpFileName;
    // A relative name is joined to ProgramDir as it stands, with no separator added.
    return ProgramDir + HelpFileName;
}

bool showHelpTopic(const QString &file, int topic)
{
    return handler()(file, topic);
}

} // namespace sirmon
