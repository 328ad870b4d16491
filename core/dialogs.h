// The one dialog layer: every message dialog of the program passes through here,
// so that tests can record what would be shown and answer it.
#pragma once
#include <QString>
#include <functional>

namespace sirmon {

enum class DialogType { Warning, Error, Information, Confirmation, Custom };

// Buttons, combinable: DialogButton::Yes | DialogButton::No. A set travels as
// its bits (the recorded dialogs write that number), so the values stay.
namespace DialogButton {
enum Button : unsigned {
    Yes = 1u << 0, No = 1u << 1, Ok = 1u << 2, Cancel = 1u << 3, Abort = 1u << 4,
    Retry = 1u << 5, Ignore = 1u << 6, All = 1u << 7, NoToAll = 1u << 8,
    YesToAll = 1u << 9, Help = 1u << 10
};
} // namespace DialogButton

// What a dialog answers. Handlers and callers pass it on as an int, so the
// numbers stay as they are.
namespace DialogResult {
enum Result : int {
    None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5,
    Yes = 6, No = 7, All = 8, NoToAll = 9, YesToAll = 10
};
} // namespace DialogResult

struct DialogRequest
{
    QString text;
    DialogType type = DialogType::Information;
    unsigned buttons = DialogButton::Ok;
    int helpCtx = 0;
    int seconds = 0;      // > 0: closes itself with DialogResult::No after that long
    bool timed = false;   // timedMessageDlg rather than showMessageDlg
    unsigned defaultButton = 0;  // the button Enter presses; 0: the first
};

// Shows a request and returns its modal result.
using DialogHandler = std::function<int(const DialogRequest &)>;

// Replaces the handler (the widget dialogs at program start, a recorder in
// tests); returns the previous one. Without any handler a dialog is logged and
// answers DialogResult::None.
DialogHandler setDialogHandler(DialogHandler handler);

// A handler that shows nothing: it appends one line per request to `path`
// (kind "show"/"timed", type, buttons, seconds, text; TAB-separated, UTF-8)
// and answers as a user who leaves the dialog alone: a timed dialog with
// DialogResult::No, any other with its first button's result. The program
// installs it when SIRMON_DIALOG_RECORD names a file, so tests of the built
// program can see its dialogs without a display.
DialogHandler recordingDialogHandler(const QString &path);

// The modal result a button gives; the first button of a set, in the order of
// DialogButton::Button, is what a dialog left alone would answer.
int resultOfButton(DialogButton::Button button);
int firstButtonResult(unsigned buttons);

// Sets ModalDialogActive while the dialog is shown, dispatches pending events
// once after it closed, then clears ModalDialogActive and sets DialogJustClosed.
int showMessageDlg(const QString &msg, DialogType type, unsigned buttons, int helpCtx = 0);
// The same with Enter on `defaultButton` (one of `buttons`), for a question
// whose careless answer must be the harmless one.
int showMessageDlgDefault(const QString &msg, DialogType type, unsigned buttons, DialogButton::Button defaultButton);
// Closes itself after `seconds` (> 0) with DialogResult::No, whatever its
// buttons are; `helpCtx` is accepted and unused. Does not touch ModalDialogActive.
int timedMessageDlg(const QString &msg, DialogType type, unsigned buttons, int helpCtx, int seconds);

} // namespace sirmon
