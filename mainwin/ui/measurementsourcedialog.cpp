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

    RadioGroup1 = new QGroupBox(QStringLiteral("Felvétel forrása"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    setComponentClass(RadioGroup1, "TRadioGroup");
    NewRecording = new QRadioButton(QStringLiteral("Új felvétel"), RadioGroup1);
    NewRecording->setObjectName(QStringLiteral("NewRecording"));
    NewRecording->setChecked(true);
    StoredRecording = new QRadioButton(QStringLiteral("Tárolt felvétel"), RadioGroup1);
    StoredRecording->setObjectName(QStringLiteral("StoredRecording"));
    auto *options = new QVBoxLayout(RadioGroup1);
    options->addWidget(NewRecording);
    options->addWidget(StoredRecording);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    setComponentClass(OkBtn, "TBitBtn");
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    layout->addLayout(buttons);
}

int MeasurementSourceDialog::itemIndex() const
{
    return StoredRecording->isChecked() ? 1 : 0;
}

} // namespace sirmon
