/*
 * Builds a choice between a new and a stored recording: two radio buttons in a group, and an OK
 * button that ends the dialog with Ok. The caller then reads itemIndex.
 */
#include "mainwin/ui/measurementsourcedialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace sirmon {

MeasurementSourceDialog::MeasurementSourceDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("MeasSourceForm"));
    setWindowTitle(QStringLiteral("Válasszon..."));

    sourceGroup = new QGroupBox(QStringLiteral("Felvétel forrása"), this);
    sourceGroup->setObjectName(QStringLiteral("RadioGroup1"));
    setComponentClass(sourceGroup, "TRadioGroup");
    newRecordingButton = new QRadioButton(QStringLiteral("Új felvétel"), sourceGroup);
    newRecordingButton->setObjectName(QStringLiteral("NewRecording"));
    // Checked from the start, so OK without a choice yields index 0.
    newRecordingButton->setChecked(true);
    storedRecordingButton = new QRadioButton(QStringLiteral("Tárolt felvétel"), sourceGroup);
    storedRecordingButton->setObjectName(QStringLiteral("StoredRecording"));
    auto *options = new QVBoxLayout(sourceGroup);
    options->addWidget(newRecordingButton);
    options->addWidget(storedRecordingButton);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("OkBtn"));
    setComponentClass(okButton, "TBitBtn");
    okButton->setDefault(true);
    // There is no cancel button; OK is the default button, so Enter also accepts.
    connect(okButton, &QPushButton::clicked, this, [this] { done(DialogResult::Ok); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sourceGroup);
    layout->addLayout(buttons);
}

int MeasurementSourceDialog::itemIndex() const
{
    // The two buttons share a group, so only one is checked; anything but the stored one gives 0.
    return storedRecordingButton->isChecked() ? 1 : 0;
}

} // namespace sirmon
