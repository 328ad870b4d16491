/*
 * Builds the patient filter form in code. It has a top form of birth-date, sex, height, weight,
 * doctor and anamnesis rows, a recording group with diagnosis and recording-date rows, and a row
 * of buttons. values() gathers the visible controls into a PatientFilterValues, and clearFilter()
 * and showTodaysRecordings() write into the same controls. OK closes the dialog only once typed
 * dates are committed. The constructor also adds combo boxes and labels that it hides at once, and
 * numbers every row caption for applyLanguage, which runs on each show.
 */
#include "mainwin/ui/patientfilterdialog.h"
#include "core/ui/decimalspinbox.h"
#include "core/ui/named.h"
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

// Gives a calendar-popup date edit that can hold no date. The dialog reads and writes these edits
// only through nullableDate and setNullableDate.
QDateEdit *dateEdit(QWidget *parent, const char *name)
{
    auto *e = named(new QDateEdit(parent), name);
    e->setCalendarPopup(true);
    makeDateEditNullable(e);
    return e;
}

// Builds a "from - to" row. The layout has no parent yet; the form row it is passed to adopts it,
// and with it both widgets and the dash label.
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

    bornFromEdit = dateEdit(this, "filter_birth_from");
    bornToEdit = dateEdit(this, "filter_birth_to");
    form->addRow(QStringLiteral("Született"), pair(bornFromEdit, bornToEdit));

    // Index 0 is Férfi and 1 is Nő. values() passes the raw index on, and clearFilter sets -1 so
    // that no sex is chosen.
    sexCombo = named(new QComboBox(this), "filter_sex", "TRxDBComboBox");
    sexCombo->addItems({QStringLiteral("Férfi"), QStringLiteral("Nő")});
    form->addRow(QStringLiteral("Neme"), sexCombo);

    heightFromSpin = named(new QSpinBox(this), "filter_height_from");
    heightToSpin = named(new QSpinBox(this), "filter_height_to");
    // Heights are whole numbers from 0 to 300. clearFilter puts both bounds back at 0, the lowest
    // value.
    for (QSpinBox *s : {heightFromSpin, heightToSpin})
        s->setRange(0, 300);
    form->addRow(QStringLiteral("Magasság"), pair(heightFromSpin, heightToSpin));

    weightFromSpin = named(new DecimalSpinBox(this), "filter_weight_from");
    weightToSpin = named(new DecimalSpinBox(this), "filter_weight_to");
    // Weights run from 0 to 500 with two decimals, for example 72.35. The DecimalSpinBox members
    // are handled through their QDoubleSpinBox interface here and in values().
    for (QDoubleSpinBox *s : {weightFromSpin, weightToSpin}) {
        s->setRange(0, 500);
        s->setDecimals(2);
    }
    form->addRow(QStringLiteral("Súly"), pair(weightFromSpin, weightToSpin));

    doctorEdit = named(new QLineEdit(this), "filter_orvos");
    form->addRow(QStringLiteral("Orvos"), doctorEdit);
    anamnesisEdit = named(new QLineEdit(this), "filter_anamnezis");
    form->addRow(QStringLiteral("Anamnezis"), anamnesisEdit);

    // Tag filters the form carries but the list does not use.
    auto addUnused = [&](QComboBox *&combo, const char *name, const QString &label) {
        // The combo is assigned through the reference, so the member pointer itself is set. Its
        // label goes into unusedLabels so that hideUnusedControls can hide it together with the
        // combo.
        combo = named(new QComboBox(this), name);
        auto *l = new QLabel(label, this);
        unusedLabels << l;
        form->addRow(l, combo);
    };
    // The code range row is built by hand because its dash is a named member that gets hidden,
    // unlike the anonymous dash that pair() makes.
    codeFromCombo = named(new QComboBox(this), "filter_code_from");
    codeDashLabel = named(new QLabel(QStringLiteral("-"), this), "code_dash");
    codeToCombo = named(new QComboBox(this), "filter_code_to");
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(codeFromCombo);
    codeRow->addWidget(codeDashLabel);
    codeRow->addWidget(codeToCombo);
    auto *codeLabel = new QLabel(QStringLiteral("Kód"), this);
    unusedLabels << codeLabel;
    form->addRow(codeLabel, codeRow);
    addUnused(sportCombo, "filter_sport", QStringLiteral("Sportág"));
    addUnused(complaintCombo, "filter_panasz", QStringLiteral("Panasz"));
    outer->addLayout(form);

    recordingGroup = named(new QGroupBox(QStringLiteral("EKG felvétel adatai alapján (Lassú lehet!)"), this),
                           "EkgGroup", "TGroupBox");
    auto *ekgForm = new QFormLayout(recordingGroup);
    diagnosisEdit = named(new QLineEdit(recordingGroup), "filter_diagnosis");
    ekgForm->addRow(QStringLiteral("Diagnózis"), diagnosisEdit);
    recordedFromEdit = dateEdit(recordingGroup, "filter_datefrom");
    recordedToEdit = dateEdit(recordingGroup, "filter_dateto");
    ekgForm->addRow(QStringLiteral("Felvétel dátuma"), pair(recordedFromEdit, recordedToEdit));
    todayButton = named(new QPushButton(QStringLiteral("Mai felvételek"), recordingGroup), "Button1", "TButton");
    ekgForm->addRow(QString(), todayButton);
    auto addUnusedEkg = [&](QComboBox *&combo, const char *name, const QString &label) {
        combo = named(new QComboBox(recordingGroup), name);
        auto *l = new QLabel(label, recordingGroup);
        unusedLabels << l;
        ekgForm->addRow(l, combo);
    };
    addUnusedEkg(rhythmDiagnosisCombo, "filter_dgritmus", QStringLiteral("Ritmus"));
    addUnusedEkg(depolDiagnosisCombo, "filter_dgdepol", QStringLiteral("Depolarizáció"));
    addUnusedEkg(repolDiagnosisCombo, "filter_dgrepol", QStringLiteral("Repolarizáció"));
    outer->addWidget(recordingGroup);

    auto *buttons = new QHBoxLayout;
    clearButton = named(new QPushButton(QStringLiteral("Szűrőfeltételek törlése"), this), "ClearBtn", "TBitBtn");
    okButton = named(new QPushButton(QStringLiteral("  OK"), this), "OkBtn", "TBitBtn");
    cancelButton = named(new QPushButton(QStringLiteral("Mégsem"), this), "CancelBtn", "TBitBtn");
    // Enter in any field presses OK, which goes through the same typed-date check as a click.
    okButton->setDefault(true);
    buttons->addWidget(clearButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);
    // The row captions are translated as the labels Label1, Label2, ...
    int labelNo = 0;
    // Captions are numbered across both forms in row order, hidden rows included. Született is
    // Label1, Neme Label2, Anamnezis Label6, Kód Label7, Panasz Label9 and Diagnózis Label10.
    // Adding or moving a row renumbers every caption after it.
    for (QFormLayout *f : {form, ekgForm})
        for (int row = 0; row < f->rowCount(); ++row)
            if (QLayoutItem *item = f->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                setComponentClass(item->widget(), "TLabel", ("Label" + QByteArray::number(++labelNo)).constData());

    connect(okButton, &QPushButton::clicked, this, [this] {
        // A date typed and refused keeps the dialog open for it.
        if (commitTypedDates(this))
            accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(clearButton, &QPushButton::clicked, this, &PatientFilterDialog::clearFilter);
    connect(todayButton, &QPushButton::clicked, this, &PatientFilterDialog::showTodaysRecordings);

    // Runs after the layout is complete. The hidden widgets stay in their rows, so their captions
    // keep their Label numbers.
    hideUnusedControls();
    // Starts with every filter empty. After that, only an explicit clearFilter empties the
    // controls again.
    clearFilter();
}

void PatientFilterDialog::hideUnusedControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{codeFromCombo, codeDashLabel, codeToCombo, sportCombo,
                                                       complaintCombo, rhythmDiagnosisCombo, depolDiagnosisCombo,
                                                       repolDiagnosisCombo})
        w->hide();
    for (QLabel *l : unusedLabels)
        l->hide();
}

// Reads the controls as they stand. From and to bounds are passed on as read, without being
// compared with each other.
PatientFilterValues PatientFilterDialog::values() const
{
    PatientFilterValues v;
    v.birthFrom = nullableDate(bornFromEdit);
    v.birthTo = nullableDate(bornToEdit);
    v.sexIndex = sexCombo->currentIndex();
    v.heightFrom = heightFromSpin->value();
    v.heightTo = heightToSpin->value();
    v.weightFrom = weightFromSpin->value();
    v.weightTo = weightToSpin->value();
    v.doctor = doctorEdit->text();
    v.anamnesis = anamnesisEdit->text();
    v.diagnosis = diagnosisEdit->text();
    v.ekgFrom = nullableDate(recordedFromEdit);
    v.ekgTo = nullableDate(recordedToEdit);
    return v;
}

// Resets only the controls that values() reads; the hidden combos are left as they are.
void PatientFilterDialog::clearFilter()
{
    for (QDateEdit *e : {bornFromEdit, bornToEdit, recordedFromEdit, recordedToEdit})
        setNullableDate(e, {});
    sexCombo->setCurrentIndex(-1);
    anamnesisEdit->clear();
    diagnosisEdit->clear();
    heightFromSpin->setValue(0);
    heightToSpin->setValue(0);
    weightFromSpin->setValue(0);
    weightToSpin->setValue(0);
    doctorEdit->clear();
}

// Changes only the recording-date bounds; the birth dates and all other filters keep their values.
void PatientFilterDialog::showTodaysRecordings()
{
    const QDate today = QDate::currentDate();
    setNullableDate(recordedFromEdit, today);
    setNullableDate(recordedToEdit, today);
}

void PatientFilterDialog::showEvent(QShowEvent *e)
{
    // Runs on every show, before the base class shows the dialog, because the single instance is
    // reused from one use to the next.
    applyLanguage(this);
    QDialog::showEvent(e);
}

} // namespace sirmon
