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

    QListWidget *PaciLista = nullptr;
    QPushButton *BitBtn1 = nullptr;   // refresh
    QPushButton *BitBtn2 = nullptr;   // close
    QPushButton *BitBtn3 = nullptr;   // select

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

private:
    void show(const SlotListing &listing);
    UserSlots &slots_;
};

// "Luzer of the day": patients of the database picked for the recorder.
class ComputerUserDialog : public SmallDialog
{
    Q_OBJECT
public:
    ComputerUserDialog(UserSlots &userSlots, Database &dm, QWidget *parent = nullptr);

    QLineEdit *e_searchuser = nullptr;
    QTimer *Timer1 = nullptr;
    QListWidget *LB_allusers = nullptr;
    QListWidget *lb_selectedUsers = nullptr;
    QLabel *l_name = nullptr;
    QLabel *l_keresztnev = nullptr;
    QLabel *l_born = nullptr;
    QLabel *l_sex = nullptr;
    QLabel *l_ssn = nullptr;
    QPushButton *BitBtn3 = nullptr;   // the recorder's list
    QPushButton *BitBtn2 = nullptr;   // to the recorder
    QPushButton *Button1 = nullptr;   // survey
    QPlainTextEdit *Memo1 = nullptr;

    // The main window's patient list: texts and codes.
    void FormCreate(const QListWidget &patients);
    void e_searchuserChange();
    void Timer1Timer();
    // A key typed in the patient list; true when it was taken.
    bool LB_allusersKeyPress(int key, const QString &text);
    void LB_allusersDblClick();
    void LB_allusersClick();
    void lb_selectedUsersDblClick();
    void lb_selectedUsersClick();
    void BitBtn3Click();
    void BitBtn2Click();
    void Button1Click();
    void ShowDetails(qint32 code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // "Upper-cased text not below the upper-cased key" in the Hungarian order.
    int compareUpper(const QString &a, const QString &b) const;
    UserSlots &slots_;
    Database &dm_;
    QCollator collator_;
};

} // namespace sirmon
