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

    QTabWidget *pages = nullptr;
    QWidget *pageWidgets[FirstRunFlow::PageCount] = {};
    QToolButton *languageButton = nullptr;    // hint "Nyelv kiválasztása", the chosen flag
    QMenu *languageMenu = nullptr;
    QComboBox *dateFormatCombo = nullptr;
    QComboBox *deviceTypeCombo = nullptr;
    QLineEdit *centreNameEdit = nullptr;      // "Vistu központ"
    QLabel *connectedLabel = nullptr;         // "Vistu kapcsolódás sikeres."
    QLabel *connectionFailedLabel = nullptr;  // "Vistu kapcsolódás sikertelen!"
    QProgressBar *progressBar = nullptr;
    QPushButton *quitButton = nullptr;    // "Kilép"
    QPushButton *backButton = nullptr;    // "Vissza"
    QPushButton *nextButton = nullptr;    // "Tovább"
    QPushButton *finishButton = nullptr;  // "Befejez"

    // The language index the wizard shows.
    int chosenLanguage = 0;

    void startOnFirstPage();
    void chooseLanguage(QAction *item);
    static int languageOfItem(const QAction *item);
    void quit();
    void goBack();
    void goForward();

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
