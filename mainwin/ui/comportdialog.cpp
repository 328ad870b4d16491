/*
 * Asks for a serial port. An editable combo lists each port the system reports, by its system
 * location, and also accepts any typed path. chooseSerialPort runs the window modally and returns
 * the trimmed text, or an empty string on cancel.
 */
#include "mainwin/ui/comportdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace sirmon {

ComPortDialog::ComPortDialog(const QString &last, QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("ComPortDialog"));
    setWindowTitle(QStringLiteral("Soros port"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Port:"), this));
    portBox = new QComboBox(this);
    portBox->setObjectName(QStringLiteral("PortBox"));
    portBox->setEditable(true);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        portBox->addItem(info.systemLocation());
    // An empty value leaves the first listed port current, if any. A non-empty one is shown even
    // when it is not among the listed ports, since the box is editable.
    if (!last.isEmpty())
        portBox->setCurrentText(last);
    layout->addWidget(portBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(DialogResult::Ok); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(DialogResult::Cancel); });
    layout->addWidget(buttons);
}

QString ComPortDialog::chosen() const
{
    // Leading and trailing spaces of a typed path are dropped.
    return portBox->currentText().trimmed();
}

QString chooseSerialPort(QWidget *parent, const QString &last)
{
    ComPortDialog d(last, parent);
    // Cancel, or closing the window any other way than OK, gives an empty QString.
    return d.exec() == DialogResult::Ok ? d.chosen() : QString();
}

} // namespace sirmon
