// The recorder status window: mode and number of recordings of both users,
// and the raw status line; the download code fills it.
#pragma once
#include "mainwin/ui/smalldialog.h"
#include "recorder/legacyuserstate.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace sirmon {

class CaptionBevel;

class RecorderStatusDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit RecorderStatusDialog(QWidget *parent = nullptr);

    CaptionBevel *HNBevel1 = nullptr;     // "Első felhasználó"
    CaptionBevel *HNBevel2 = nullptr;     // "Második felhasználó"
    QLabel *U1Mode = nullptr;
    QLabel *U1DB = nullptr;
    QLabel *u2mode = nullptr;
    QLabel *u2db = nullptr;
    QLineEdit *dump = nullptr;
    QPushButton *ExitBtn = nullptr;

    void ExitBtnClick() { done(mrOk); }
    // Both users' mode and count ("-" for 255); the raw reply only in debug mode.
    void ShowUserState(const LegacyUserState &state, bool debugMode);
};

} // namespace sirmon
