#include "core/dialogs.h"
#include "core/debuglog.h"
#include "core/globals.h"

namespace sirmon {

namespace {
DialogHandler &handler()
{
    static DialogHandler h;
    return h;
}

int dispatch(const DialogRequest &r)
{
    if (handler())
        return handler()(r);
    WriteDebugLog(QStringLiteral("dialog without a handler: ") + r.text);
    return mrNone;
}
} // namespace

DialogHandler setDialogHandler(DialogHandler h)
{
    DialogHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

int ShowMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx)
{
    ModalDialogActive = true;
    const int result = dispatch({msg, type, buttons, helpCtx, 0, false});
    ModalDialogActive = false;
    DialogJustClosed = true;
    return result;
}

int TimedMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx, int seconds)
{
    return dispatch({msg, type, buttons, helpCtx, seconds, true});
}

} // namespace sirmon
