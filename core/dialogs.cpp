#include "core/dialogs.h"
#include "core/debuglog.h"
#include "core/globals.h"
#include "core/pumpwait.h"

#include <QCoreApplication>
#include <QFile>

namespace sirmon {

namespace {
DialogHandler &handler()
{
    static DialogHandler h;
    return h;
}

int dispatch(const DialogRequest &r)
{
    // Nobody is there to answer while the session ends the program: the
    // answer of a box closed unread, so no question keeps it from ending.
    if (programEnding()) {
        writeDebugLog(QStringLiteral("not shown, the program is ending: ") + r.text);
        return mrCancel;
    }
    if (handler())
        return handler()(r);
    writeDebugLog(QStringLiteral("dialog without a handler: ") + r.text);
    return mrNone;
}

const char *typeName(MsgDlgType t)
{
    switch (t) {
    case MsgDlgType::Warning: return "warning";
    case MsgDlgType::Error: return "error";
    case MsgDlgType::Information: return "information";
    case MsgDlgType::Confirmation: return "confirmation";
    case MsgDlgType::Custom: return "custom";
    }
    return "?";
}

int showModal(const DialogRequest &request)
{
    ModalDialogActive = true;
    const int result = dispatch(request);
    // Key-ups and repaints queued while the dialog was up are handled while the
    // flag still tells key handlers to ignore them.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    ModalDialogActive = false;
    DialogJustClosed = true;
    return result;
}
} // namespace

DialogHandler setDialogHandler(DialogHandler h)
{
    DialogHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

int resultOfButton(MsgDlgButton button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

int firstButtonResult(unsigned buttons)
{
    for (unsigned bit = 1; bit <= mbHelp; bit <<= 1)
        if (buttons & bit)
            return resultOfButton(MsgDlgButton(bit));
    return mrNone;
}

DialogHandler recordingDialogHandler(const QString &path)
{
    return [path](const DialogRequest &r) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                                     .arg(r.timed ? QStringLiteral("timed") : QStringLiteral("show"))
                                     .arg(QLatin1String(typeName(r.type)))
                                     .arg(r.buttons)
                                     .arg(r.seconds)
                                     .arg(r.text);
            f.write(line.toUtf8());
        }
        return r.timed && r.seconds > 0 ? int(mrNo) : firstButtonResult(r.buttons);
    };
}

int showMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx)
{
    return showModal({msg, type, buttons, helpCtx, 0, false});
}

int showMessageDlgDefault(const QString &msg, MsgDlgType type, unsigned buttons, MsgDlgButton defaultButton)
{
    return showModal({msg, type, buttons, 0, 0, false, defaultButton});
}

int timedMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx, int seconds)
{
    return dispatch({msg, type, buttons, helpCtx, seconds, true});
}

} // namespace sirmon
