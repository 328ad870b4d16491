// "Szerver mérés indítása": before a server measurement the patient is found
// by the TAJ number, at the measurement server and in the local database,
// selected in the main window and, when the server does not know them yet,
// registered there.
#pragma once
#include <QDate>
#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace sirmon {

class MainWindow;

class ServerMeasurementDialog : public QDialog
{
    Q_OBJECT
public:
    ServerMeasurementDialog(MainWindow &main, QWidget *parent = nullptr);

    QLineEdit *TajEdit = nullptr;
    QPushButton *KeressBtn = nullptr;   // "Keress"
    QPushButton *MeresBtn = nullptr;    // "Mérés indítása", result 1
    QPushButton *CancelBtn = nullptr;   // "Bezár", result 2
    QLineEdit *e_name = nullptr;
    QLineEdit *e_kername = nullptr;
    QLineEdit *E_mother = nullptr;
    QLineEdit *szulido = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    void FormCreate() {}
    void TajEditChange();
    void TajEditKeyDown(int key);
    void KeressBtnClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString taj() const;
    void setStatus(const QString &text);
    void addPatientAtServer();

    MainWindow &m_main;
    QDate m_birth;   // the date szulido shows
};

} // namespace sirmon
