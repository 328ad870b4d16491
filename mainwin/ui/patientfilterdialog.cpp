#include "mainwin/ui/patientfilterdialog.h"
#include "core/ui/decimalspinbox.h"
#include "forms/ui/named.h"
#include "mainwin/ui/nullabledate.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sirmon {

namespace {

QDateEdit *dateEdit(QWidget *parent, const char *name)
{
    auto *e = named(new QDateEdit(parent), name);
    e->setCalendarPopup(true);
    MakeDateEditNullable(e);
    return e;
}

QHBoxLayout *pair(QWidget *a, QWidget *b)
{
    auto *row = new QHBoxLayout;
    row->addWidget(a);
    row->addWidget(new QLabel(QStringLiteral("-")));
    row->addWidget(b);
    return row;
}

} // namespace

PatientFilterDialog::PatientFilterDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetPatientFilterdlg"));
    setWindowTitle(QStringLiteral("Szűrés"));
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;

    filter_birth_from = dateEdit(this, "filter_birth_from");
    filter_birth_to = dateEdit(this, "filter_birth_to");
    form->addRow(QStringLiteral("Született"), pair(filter_birth_from, filter_birth_to));

    filter_sex = named(new QComboBox(this), "filter_sex", "TRxDBComboBox");
    filter_sex->addItems({QStringLiteral("Férfi"), QStringLiteral("Nő")});
    form->addRow(QStringLiteral("Neme"), filter_sex);

    filter_height_from = named(new QSpinBox(this), "filter_height_from");
    filter_height_to = named(new QSpinBox(this), "filter_height_to");
    for (QSpinBox *s : {filter_height_from, filter_height_to})
        s->setRange(0, 300);
    form->addRow(QStringLiteral("Magasság"), pair(filter_height_from, filter_height_to));

    filter_weight_from = named(new DecimalSpinBox(this), "filter_weight_from");
    filter_weight_to = named(new DecimalSpinBox(this), "filter_weight_to");
    for (QDoubleSpinBox *s : {filter_weight_from, filter_weight_to}) {
        s->setRange(0, 500);
        s->setDecimals(2);
    }
    form->addRow(QStringLiteral("Súly"), pair(filter_weight_from, filter_weight_to));

    filter_orvos = named(new QLineEdit(this), "filter_orvos");
    form->addRow(QStringLiteral("Orvos"), filter_orvos);
    filter_anamnezis = named(new QLineEdit(this), "filter_anamnezis");
    form->addRow(QStringLiteral("Anamnezis"), filter_anamnezis);

    // Tag filters the form carries but the list does not use.
    auto addUnused = [&](QComboBox *&combo, const char *name, const QString &label) {
        combo = named(new QComboBox(this), name);
        auto *l = new QLabel(label, this);
        unusedLabels << l;
        form->addRow(l, combo);
    };
    filter_code_from = named(new QComboBox(this), "filter_code_from");
    code_dash = named(new QLabel(QStringLiteral("-"), this), "code_dash");
    filter_code_to = named(new QComboBox(this), "filter_code_to");
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(filter_code_from);
    codeRow->addWidget(code_dash);
    codeRow->addWidget(filter_code_to);
    auto *codeLabel = new QLabel(QStringLiteral("Kód"), this);
    unusedLabels << codeLabel;
    form->addRow(codeLabel, codeRow);
    addUnused(filter_sport, "filter_sport", QStringLiteral("Sportág"));
    addUnused(filter_panasz, "filter_panasz", QStringLiteral("Panasz"));
    outer->addLayout(form);

    EkgGroup = named(new QGroupBox(QStringLiteral("EKG felvétel adatai alapján (Lassú lehet!)"), this), "EkgGroup", "TGroupBox");
    auto *ekgForm = new QFormLayout(EkgGroup);
    filter_diagnosis = named(new QLineEdit(EkgGroup), "filter_diagnosis");
    ekgForm->addRow(QStringLiteral("Diagnózis"), filter_diagnosis);
    filter_datefrom = dateEdit(EkgGroup, "filter_datefrom");
    filter_dateto = dateEdit(EkgGroup, "filter_dateto");
    ekgForm->addRow(QStringLiteral("Felvétel dátuma"), pair(filter_datefrom, filter_dateto));
    Button1 = named(new QPushButton(QStringLiteral("Mai felvételek"), EkgGroup), "Button1", "TButton");
    ekgForm->addRow(QString(), Button1);
    auto addUnusedEkg = [&](QComboBox *&combo, const char *name, const QString &label) {
        combo = named(new QComboBox(EkgGroup), name);
        auto *l = new QLabel(label, EkgGroup);
        unusedLabels << l;
        ekgForm->addRow(l, combo);
    };
    addUnusedEkg(filter_dgritmus, "filter_dgritmus", QStringLiteral("Ritmus"));
    addUnusedEkg(filter_dgdepol, "filter_dgdepol", QStringLiteral("Depolarizáció"));
    addUnusedEkg(filter_dgrepol, "filter_dgrepol", QStringLiteral("Repolarizáció"));
    outer->addWidget(EkgGroup);

    auto *buttons = new QHBoxLayout;
    ClearBtn = named(new QPushButton(QStringLiteral("Szűrőfeltételek törlése"), this), "ClearBtn", "TBitBtn");
    OkBtn = named(new QPushButton(QStringLiteral("  OK"), this), "OkBtn", "TBitBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Mégsem"), this), "CancelBtn", "TBitBtn");
    OkBtn->setDefault(true);
    buttons->addWidget(ClearBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    outer->addLayout(buttons);
    // The row captions are translated as the labels Label1, Label2, ...
    int labelNo = 0;
    for (QFormLayout *f : {form, ekgForm})
        for (int row = 0; row < f->rowCount(); ++row)
            if (QLayoutItem *item = f->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                setComponentClass(item->widget(), "TLabel", ("Label" + QByteArray::number(++labelNo)).constData());

    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ClearBtn, &QPushButton::clicked, this, &PatientFilterDialog::ClearFilter);
    connect(Button1, &QPushButton::clicked, this, &PatientFilterDialog::Button1Click);

    FormCreate();
    ClearFilter();
}

void PatientFilterDialog::FormCreate()
{
    for (QWidget *w : std::initializer_list<QWidget *>{filter_code_from, code_dash, filter_code_to, filter_sport,
                                                       filter_panasz, filter_dgritmus, filter_dgdepol,
                                                       filter_dgrepol})
        w->hide();
    for (QLabel *l : unusedLabels)
        l->hide();
}

PatientFilterValues PatientFilterDialog::Values() const
{
    PatientFilterValues v;
    v.birthFrom = NullableDate(filter_birth_from);
    v.birthTo = NullableDate(filter_birth_to);
    v.sexIndex = filter_sex->currentIndex();
    v.heightFrom = filter_height_from->value();
    v.heightTo = filter_height_to->value();
    v.weightFrom = filter_weight_from->value();
    v.weightTo = filter_weight_to->value();
    v.doctor = filter_orvos->text();
    v.anamnesis = filter_anamnezis->text();
    v.diagnosis = filter_diagnosis->text();
    v.ekgFrom = NullableDate(filter_datefrom);
    v.ekgTo = NullableDate(filter_dateto);
    return v;
}

void PatientFilterDialog::ClearFilter()
{
    for (QDateEdit *e : {filter_birth_from, filter_birth_to, filter_datefrom, filter_dateto})
        SetNullableDate(e, {});
    filter_sex->setCurrentIndex(-1);
    filter_anamnezis->clear();
    filter_diagnosis->clear();
    filter_height_from->setValue(0);
    filter_height_to->setValue(0);
    filter_weight_from->setValue(0);
    filter_weight_to->setValue(0);
    filter_orvos->clear();
}

void PatientFilterDialog::Button1Click()
{
    const QDate today = QDate::currentDate();
    SetNullableDate(filter_datefrom, today);
    SetNullableDate(filter_dateto, today);
}

void PatientFilterDialog::showEvent(QShowEvent *e)
{
    applyLanguage(this);
    QDialog::showEvent(e);
}

} // namespace sirmon
