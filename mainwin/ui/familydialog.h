// The family warning: the recorder still holds recordings; the user goes on,
// stops, or takes them for the second user.
#pragma once
#include "mainwin/ui/smalldialog.h"

class QLabel;
class QPushButton;

namespace sirmon {

// Modal result of "2. felhasználó".
inline constexpr int mrSecondUser = 5;

class FamilyDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit FamilyDialog(QWidget *parent = nullptr);

    QLabel *questionLabel = nullptr;          // "Vistu nem üres! Folytatja?"
    QPushButton *noButton = nullptr;          // DialogResult::No
    QPushButton *yesButton = nullptr;         // DialogResult::Yes
    QPushButton *secondUserButton = nullptr;  // mrSecondUser
};

} // namespace sirmon
