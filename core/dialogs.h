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
    bool timed = false;   // TimedMessageDlg rather than ShowMessageDlg
};

// Shows a request and returns its modal result.
using DialogHandler = std::function<int(const DialogRequest &)>;

// Replaces the handler (the widget dialogs at program start, a recorder in
// tests); returns the previous one. Without any handler a dialog is logged and
// answers mrNone.
DialogHandler setDialogHandler(DialogHandler handler);

int ShowMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx = 0);
int TimedMessageDlg(const QString &msg, MsgDlgType type, unsigned buttons, int helpCtx, int seconds);

} // namespace sirmon
