// "Szerver mérés indítása": before a server measurement the patient is found
// by the TAJ number, at the measurement server and in the local database,
// selected in the main window and, when the server does not know them yet,
// registered there. A number the local database does not know is recorded as
// a new patient first: no measurement starts for nobody.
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

    QLineEdit *tajEdit = nullptr;
    QPushButton *searchButton = nullptr;            // "Keress"
    QPushButton *startMeasurementButton = nullptr;  // "Mérés indítása", result 1
    QPushButton *closeButton = nullptr;             // "Bezár", result 2
    QLineEdit *nameEdit = nullptr;
    QLineEdit *firstNameEdit = nullptr;
    QLineEdit *motherEdit = nullptr;
    QLineEdit *bornEdit = nullptr;
    QPlainTextEdit *serverReplyEdit = nullptr;
    QStatusBar *statusBar = nullptr;

    void checkTaj();
    void handleTajKey(int key);
    void searchPatient();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString taj() const;
    void setStatus(const QString &text);
    void addPatientAtServer();

    MainWindow &m_main;
    QDate m_birth;   // the date bornEdit shows
};

} // namespace sirmon
