// Choice of where a measurement comes from: a new recording or a stored one.
#pragma once
#include "mainwin/ui/smalldialog.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace sirmon {

class MeasurementSourceDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit MeasurementSourceDialog(QWidget *parent = nullptr);

    QGroupBox *sourceGroup = nullptr;               // "Felvétel forrása"
    QRadioButton *newRecordingButton = nullptr;     // "Új felvétel", checked at first
    QRadioButton *storedRecordingButton = nullptr;  // "Tárolt felvétel"
    QPushButton *okButton = nullptr;

    // 0 for a new recording, 1 for a stored one.
    int itemIndex() const;
};

} // namespace sirmon
