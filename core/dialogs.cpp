/*
 * Sends every message box through one replaceable handler, so the user interface or a test decides
 * how a request is answered. showModal wraps dispatch in the ModalDialogActive and
 * DialogJustClosed flags and an event pass, while timedMessageDlg calls dispatch directly. While
 * the program is ending no handler is asked. recordingDialogHandler appends each request to a file
 * and answers without a user.
 */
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
    // Empty until setDialogHandler fills it.
    static DialogHandler h;
    return h;
}

int dispatch(const DialogRequest &r)
{
    // Nobody is there to answer while the session ends the program: the
    // answer of a box closed unread, so no question keeps it from ending.
    if (programEnding()) {
        writeDebugLog(QStringLiteral("not shown, the program is ending: ") + r.text);
        return DialogResult::Cancel;
    }
    if (handler())
        return handler()(r);
    writeDebugLog(QStringLiteral("dialog without a handler: ") + r.text);
    // With no handler the request is logged and answered None.
    return DialogResult::None;
}

const char *typeName(DialogType t)
{
    switch (t) {
    case DialogType::Warning: return "warning";
    case DialogType::Error: return "error";
    case DialogType::Information: return "information";
    case DialogType::Confirmation: return "confirmation";
    case DialogType::Custom: return "custom";
    }
    return "?";
}

int showModal(const DialogRequest &request)
{
    // Set before the handler runs and cleared only after the event pass below.
    ModalDialogActive = true;
    const int result = dispatch(request);
    // Key-ups and repaints queued while the dialog was up are handled while the
    // flag still tells key handlers to ignore them. Nothing was shown while
    // the program ends, and its window system may be gone.
    if (QCoreApplication::instance() && !programEnding())
        QCoreApplication::processEvents();
    ModalDialogActive = false;
    DialogJustClosed = true;
    return result;
}
} // namespace

DialogHandler setDialogHandler(DialogHandler h)
{
    // Returns the handler it replaced, so a caller can put it back.
    DialogHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

int resultOfButton(DialogButton::Button button)
{
    switch (button) {
    case DialogButton::Yes: return DialogResult::Yes;
    case DialogButton::No: return DialogResult::No;
    case DialogButton::Ok: return DialogResult::Ok;
    case DialogButton::Cancel: return DialogResult::Cancel;
    case DialogButton::Abort: return DialogResult::Abort;
    case DialogButton::Retry: return DialogResult::Retry;
    case DialogButton::Ignore: return DialogResult::Ignore;
    case DialogButton::All: return DialogResult::All;
    case DialogButton::NoToAll: return DialogResult::NoToAll;
    case DialogButton::YesToAll: return DialogResult::YesToAll;
    case DialogButton::Help: return DialogResult::None;
    }
    return DialogResult::None;
}

int firstButtonResult(unsigned buttons)
{
    // The lowest set bit up to Help decides; bits above Help are ignored, and an empty mask gives
    // None.
    for (unsigned bit = 1; bit <= DialogButton::Help; bit <<= 1)
        if (buttons & bit)
            return resultOfButton(DialogButton::Button(bit));
    return DialogResult::None;
}

DialogHandler recordingDialogHandler(const QString &path)
{
    return [path](const DialogRequest &r) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            // Tab-separated as kind, type, button mask, seconds, text; the text comes last, so
            // tabs inside it shift no other field.
            const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                                     .arg(r.timed ? QStringLiteral("timed") : QStringLiteral("show"))
                                     .arg(QLatin1String(typeName(r.type)))
                                     .arg(r.buttons)
                                     .arg(r.seconds)
                                     .arg(r.text);
            f.write(line.toUtf8());
        }
        // The answer does not depend on the file: one that cannot be opened still yields No for a
        // timed box with positive seconds, else the first button's result.
        return r.timed && r.seconds > 0 ? int(DialogResult::No) : firstButtonResult(r.buttons);
    };
}

int showMessageDlg(const QString &msg, DialogType type, unsigned buttons, int helpCtx)
{
    return showModal({msg, type, buttons, helpCtx, 0, false});
}

int showMessageDlgDefault(const QString &msg, DialogType type, unsigned buttons, DialogButton::Button defaultButton)
{
    return showModal({msg, type, buttons, 0, 0, false, defaultButton});
}

int timedMessageDlg(const QString &msg, DialogType type, unsigned buttons, int helpCtx, int seconds)
{
    // Goes to dispatch directly, so neither the modal flags nor the event pass are touched.
    return dispatch({msg, type, buttons, helpCtx, seconds, true});
}

} // namespace sirmon
