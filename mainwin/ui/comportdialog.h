// The serial port of the debug upload: the system's ports, or any path (a
// Bluetooth serial line bound by the desktop's tools, a pseudo-terminal).
#pragma once
#include "mainwin/ui/smalldialog.h"

class QComboBox;

namespace sirmon {

class ComPortDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit ComPortDialog(const QString &last, QWidget *parent = nullptr);
    QString chosen() const;
    QComboBox *portBox = nullptr;
};

// The port the user chooses, "" when cancelled.
QString chooseSerialPort(QWidget *parent, const QString &last);

} // namespace sirmon
