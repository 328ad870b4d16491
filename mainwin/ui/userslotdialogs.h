// The recorder's patient slots: the slot window that selects one on the
// recorder, and the patient-pick window beside the recorder's list. The
// link work is UserSlots.
#pragma once
#include "core/database.h"
#include "mainwin/ui/smalldialog.h"
#include "recorder/userslots.h"

#include <QCollator>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace sirmon {

// "Készülékfelhasználó választása".
class RecorderUserDialog : public SmallDialog
{
    Q_OBJECT
public:
    RecorderUserDialog(UserSlots &userSlots, QWidget *parent = nullptr);

    QListWidget *slotList = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *selectButton = nullptr;

    void refreshSlots();
    void finish();
    void selectSlot();

private:
    void showListing(const SlotListing &listing);
    UserSlots &m_slots;
};

// "Luzer of the day": patients of the database picked for the recorder.
class ComputerUserDialog : public SmallDialog
{
    Q_OBJECT
public:
    ComputerUserDialog(UserSlots &userSlots, Database &dm, QWidget *parent = nullptr);

    QLineEdit *searchEdit = nullptr;
    QTimer *searchTimer = nullptr;
    QListWidget *allPatientsList = nullptr;
    QListWidget *chosenPatientsList = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *firstNameLabel = nullptr;
    QLabel *bornLabel = nullptr;
    QLabel *sexLabel = nullptr;
    QLabel *tajLabel = nullptr;
    QPushButton *readRecorderListButton = nullptr;  // the recorder's list
    QPushButton *sendToRecorderButton = nullptr;    // to the recorder
    QPushButton *surveyButton = nullptr;
    QPlainTextEdit *surveyLog = nullptr;

    // The main window's patient list: texts and codes.
    void fillPatients(const QListWidget &patients);
    void restartSearch();
    void findSearchedPatient();
    // A key typed in the patient list; true when it was taken.
    bool handlePatientListKey(int key, const QString &text);
    void choosePatient();
    void showListedPatient();
    void unchoosePatient();
    void showChosenPatient();
    void readRecorderList();
    void sendToRecorder();
    void surveyRecorder();
    void showDetails(qint32 code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // "Upper-cased text not below the upper-cased key" in the Hungarian order.
    int compareUpper(const QString &a, const QString &b) const;
    UserSlots &m_slots;
    Database &m_dm;
    QCollator m_collator;
};

} // namespace sirmon
