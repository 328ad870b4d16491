// "Program inicializálása": the seven-page setup wizard. Nothing opens it
// but the main window's hidden "light" button; the language template makes
// it for its texts. Its choices are kept by no one: it writes no setting.
#pragma once
#include "mainwin/firstrunflow.h"
#include "mainwin/ui/smalldialog.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace sirmon {

class MainWindow;

class FirstRunWizard : public SmallDialog
{
    Q_OBJECT
public:
    explicit FirstRunWizard(MainWindow &main, QWidget *parent = nullptr);

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet[FirstRunFlow::PageCount] = {};
    QToolButton *nyelvbtn = nullptr;    // hint "Nyelv kiválasztása", the chosen flag
    QMenu *PU_nyelv = nullptr;
    QComboBox *cb_dateformat = nullptr;
    QComboBox *cb_device_type = nullptr;
    QLineEdit *Edit1 = nullptr;         // "Vistu központ"
    QLabel *OKlabel = nullptr;          // "Vistu kapcsolódás sikeres."
    QLabel *hibalabel = nullptr;        // "Vistu kapcsolódás sikertelen!"
    QProgressBar *gauge1 = nullptr;
    QPushButton *BitBtn1 = nullptr;     // "Kilép"
    QPushButton *BitBtn2 = nullptr;     // "Vissza"
    QPushButton *BitBtn3 = nullptr;     // "Tovább"
    QPushButton *BitBtn4 = nullptr;     // "Befejez"

    // The language index the wizard shows.
    int ChosenLanguage = 0;

    void FormCreate();
    void MenuItem1Click(QAction *Sender);
    static int PU_nyelvGetImageIndex(const QAction *Item);
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

private:
    void buildPages();
    void applyLanguageIndex(int index);
    void runConnectionTest();
    void showFlow();

    MainWindow &m_main;
    FirstRunFlow m_flow;
    bool m_testing = false;
};

} // namespace sirmon
