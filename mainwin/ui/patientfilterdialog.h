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

    PatientFilterValues values() const;

    // Empties every filter control.
    void clearFilter();
    // "Mai felvételek": today in both recording dates.
    void showTodaysRecordings();

    QDateEdit *bornFromEdit = nullptr;
    QDateEdit *bornToEdit = nullptr;
    QComboBox *sexCombo = nullptr;
    QSpinBox *heightFromSpin = nullptr;
    QSpinBox *heightToSpin = nullptr;
    QDoubleSpinBox *weightFromSpin = nullptr;
    QDoubleSpinBox *weightToSpin = nullptr;
    QLineEdit *doctorEdit = nullptr;
    QLineEdit *anamnesisEdit = nullptr;
    QLineEdit *diagnosisEdit = nullptr;
    QGroupBox *recordingGroup = nullptr;
    QDateEdit *recordedFromEdit = nullptr;
    QDateEdit *recordedToEdit = nullptr;
    QPushButton *okButton = nullptr;      // "  OK"
    QPushButton *cancelButton = nullptr;  // "Mégsem"
    QPushButton *clearButton = nullptr;   // "Szűrőfeltételek törlése"
    QPushButton *todayButton = nullptr;   // "Mai felvételek"

    // Present on the form but taking no part in the filter; hidden at creation.
    QComboBox *codeFromCombo = nullptr;
    QLabel *codeDashLabel = nullptr;         // "-"
    QComboBox *codeToCombo = nullptr;
    QComboBox *sportCombo = nullptr;
    QComboBox *complaintCombo = nullptr;
    QComboBox *rhythmDiagnosisCombo = nullptr;
    QComboBox *depolDiagnosisCombo = nullptr;
    QComboBox *repolDiagnosisCombo = nullptr;
    QList<QLabel *> unusedLabels;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void hideUnusedControls();
};

} // namespace sirmon
