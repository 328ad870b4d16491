// The patient filter dialog: created once, it keeps its values from one use to
// the next, so a filter stays in force until its fields are cleared.
#pragma once
#include "mainwin/patientfilter.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace sirmon {

class PatientFilterDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PatientFilterDialog(QWidget *parent = nullptr);

    PatientFilterValues Values() const;

    // Empties every filter control.
    void ClearFilter();
    // "Mai felvételek": today in both recording dates.
    void Button1Click();

    QDateEdit *filter_birth_from = nullptr;
    QDateEdit *filter_birth_to = nullptr;
    QComboBox *filter_sex = nullptr;
    QSpinBox *filter_height_from = nullptr;
    QSpinBox *filter_height_to = nullptr;
    QDoubleSpinBox *filter_weight_from = nullptr;
    QDoubleSpinBox *filter_weight_to = nullptr;
    QLineEdit *filter_orvos = nullptr;
    QLineEdit *filter_anamnezis = nullptr;
    QLineEdit *filter_diagnosis = nullptr;
    QGroupBox *EkgGroup = nullptr;
    QDateEdit *filter_datefrom = nullptr;
    QDateEdit *filter_dateto = nullptr;
    QPushButton *OkBtn = nullptr;        // "  OK"
    QPushButton *CancelBtn = nullptr;    // "Mégsem"
    QPushButton *ClearBtn = nullptr;     // "Szűrőfeltételek törlése"
    QPushButton *Button1 = nullptr;      // "Mai felvételek"

    // Present on the form but taking no part in the filter; hidden at creation.
    QComboBox *filter_code_from = nullptr;
    QLabel *code_dash = nullptr;         // "-"
    QComboBox *filter_code_to = nullptr;
    QComboBox *filter_sport = nullptr;
    QComboBox *filter_panasz = nullptr;
    QComboBox *filter_dgritmus = nullptr;
    QComboBox *filter_dgdepol = nullptr;
    QComboBox *filter_dgrepol = nullptr;
    QList<QLabel *> unusedLabels;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void FormCreate();
};

} // namespace sirmon
