// The one dialog layer: every message dialog of the program passes through here,
// so that tests can record what would be shown and answer it.
#pragma once
#include <QString>
#include <functional>

namespace sirmon {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Buttons, combinable.
enum MsgDlgButton : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
    mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9, mbHelp = 1u << 10
};

// Modal results, numbered as the original class library numbers them.
enum ModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

struct DialogRequest
{
    QString text;
    MsgDlgType type = MsgDlgType::Information;
    unsigned buttons = mbOK;
    int helpCtx = 0;
    int seconds = 0;      // > 0: closes itself with mrNo after that many seconds
    bool timed = false;   // timedMessageDlg rather than showMessageDlg
    unsigned defaultButton = 0;  // the button Enter presses; 0: the first
};

// Shows a request and returns its modal result.
using DialogHandler = std::function<int(const DialogRequest &)>;

// Replaces the handler (the widget dialogs at program start, a recorder in
// tests); returns the previous one. Without any handler a dialog is logged and
// answers mrNone.
DialogHandler setDialogHandler(DialogHandler handler);

// A handler that shows nothing: it appends one line per request to `path`
// (kind "show"/"timed", type, buttons, seconds, text; TAB-separated, UTF-8)
// and answers as a user who leaves the dialog alone: a timed dialog with
// mrNo, any other with its first button's result. The program installs it
// when SIRMON_DIALOG_RECORD names a file, so tests of the built program can
// see its dialogs without a display.
DialogHandler recordingDialogHandler(const QString &path);

// The modal result a button gives; the first button of a set, in the order of
// MsgDlgButton, is what a dialog left alone would answer.
int resultOfButton(MsgDlgButton button);
int firstButtonResult(unsigned buttons);

// Sets ModalDialogActive while the dialog is shown, dispatches pending events
// once after it closed, then clears ModalDialogActive and sets DialogJustClosed.
int showMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx = 0);
// The same with Enter on `defaultButton` (one of `buttons`), for a question
// whose careless answer must be the harmless one.
int showMessageDlgDefault(const QString &msg, MsgDlgType type, unsigned buttons, MsgDlgButton defaultButton);
// Closes itself after `seconds` (> 0) with mrNo, whatever its buttons are;
// `helpCtx` is accepted and unused. Does not touch ModalDialogActive.
int timedMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx, int seconds);

} // namespace sirmon
