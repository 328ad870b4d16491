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

    CaptionBevel *firstUserGroup = nullptr;   // "Első felhasználó"
    CaptionBevel *secondUserGroup = nullptr;  // "Második felhasználó"
    QLabel *firstUserModeLabel = nullptr;
    QLabel *firstUserCountLabel = nullptr;
    QLabel *secondUserModeLabel = nullptr;
    QLabel *secondUserCountLabel = nullptr;
    QLineEdit *rawStatusEdit = nullptr;
    QPushButton *exitButton = nullptr;

    void closeStatus() { done(DialogResult::Ok); }
    // Both users' mode and count ("-" for 255); the raw reply only in debug mode.
    void showUserState(const LegacyUserState &state, bool debugMode);
};

} // namespace sirmon
