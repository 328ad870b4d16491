/*
 * Builds the setup wizard as a tab widget whose tabs are hidden, then drives everything it shows
 * from the FirstRunFlow state. The buttons move the flow, and each move ends in showFlow, which
 * sets the page, gauge, buttons and result labels from the flow. When a forward step makes the
 * flow return true, the recorder connection test runs. Its waits pump messages, and its result
 * goes back into the flow. Choices from the flag menu load the main window's language and, when
 * the language file exists, this dialog's texts.
 */
#include "mainwin/ui/firstrunwizard.h"

#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/textutil.h"
#include "core/ui/language.h"
#include "core/ui/named.h"
#include "mainwin/ui/languageflags.h"
#include "mainwin/ui/mainwindow.h"
#include "recorder/recorderlink.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sirmon {

namespace {

QLabel *label(QWidget *parent, const QString &text, const char *name)
{
    QLabel *l = named(new QLabel(text, parent), name, "TLabel");
    l->setWordWrap(true);
    return l;
}

} // namespace

FirstRunWizard::FirstRunWizard(MainWindow &main, QWidget *parent) : SmallDialog(parent), m_main(main)
{
    setObjectName(QStringLiteral("FirstWizardForm"));
    setWindowTitle(QStringLiteral("Program inicializálása"));
    // buildPages must come first: startOnFirstPage uses pages, languageButton and progressBar,
    // which it creates.
    buildPages();
    startOnFirstPage();
}

void FirstRunWizard::buildPages()
{
    pages = named(new QTabWidget(this), "PageControl1");
    // One plain widget per flow page. Its tab text is its object name (TabSheet1, TabSheet2, ...),
    // which never shows because startOnFirstPage hides the tabs and the bar.
    for (int i = 0; i < FirstRunFlow::PageCount; ++i) {
        pageWidgets[i] = new QWidget(pages);
        pageWidgets[i]->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        pages->addTab(pageWidgets[i], pageWidgets[i]->objectName());
    }
    {
        QWidget *p = pageWidgets[0];
        auto *f = new QFormLayout(p);
        languageButton = named(new QToolButton(p), "nyelvbtn", "TSpeedButton");
        languageButton->setToolTip(QStringLiteral("Nyelv kiválasztása"));
        languageButton->setPopupMode(QToolButton::InstantPopup);
        languageButton->setIconSize(QSize(16, 11));
        // The menu is made with an empty callback, so its own item handlers do nothing; each item
        // is connected again here to chooseLanguage, which reads the index from the item's data.
        languageMenu = makeLanguageMenu(this, {});
        for (QAction *item : languageMenu->actions())
            connect(item, &QAction::triggered, this, [this, item] { chooseLanguage(item); });
        languageButton->setMenu(languageMenu);
        dateFormatCombo = named(new QComboBox(p), "cb_dateformat");
        dateFormatCombo->addItems({QStringLiteral("HU (yyyy-mm-dd)"), QStringLiteral("EN (dd-mm-yyyy)"),
                                 QStringLiteral("DE (dd.mm.yyyy)")});
        // Index -1 leaves no date format selected at the start.
        dateFormatCombo->setCurrentIndex(-1);
        f->addRow(label(p, QStringLiteral("Program nyelve"), "Label1"), languageButton);
        f->addRow(label(p, QStringLiteral("Dátum formátum"), "Label2"), dateFormatCombo);
    }
    {
        QWidget *p = pageWidgets[1];
        auto *v = new QVBoxLayout(p);
        v->addWidget(label(p, QStringLiteral("Jelölje meg a kommunikációs eszközt"), "Label3"));
        deviceTypeCombo = named(new QComboBox(p), "cb_device_type");
        deviceTypeCombo->addItems({QStringLiteral("IR - InfraRed"), QStringLiteral("BT - Bluetooth")});
        deviceTypeCombo->setCurrentIndex(0);
        v->addWidget(deviceTypeCombo);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(pageWidgets[2]);
        v->addWidget(label(pageWidgets[2],
                           QStringLiteral("Csatlakoztassa a mellékelt infra/bluetooth egységet a PC-hez. Várja meg, "
                                          "míg a Windows felismeri az új hardvert és automatikusan telepíti a "
                                          "meghajtót. "),
                           "Label4"));
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(pageWidgets[3]);
        v->addWidget(label(pageWidgets[3],
                           QStringLiteral("Kapcsolja be a Vistu-t és helyezze az infra elé. A Windows felismeri a "
                                          "Vistu-t és felajánlja modem meghajtó telepítését. Fogadja el!"),
                           "Label5"));
        v->addStretch();
    }
    {
        QWidget *p = pageWidgets[4];
        auto *v = new QVBoxLayout(p);
        v->addWidget(label(p, QStringLiteral("Adja meg a küldési e-mail címet"), "Label6"));
        centreNameEdit = named(new QLineEdit(QStringLiteral("Vistu központ"), p), "Edit1");
        v->addWidget(centreNameEdit);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(pageWidgets[5]);
        v->addWidget(label(pageWidgets[5], QStringLiteral("Kapcsolódás a Vistu-hoz"), "Label7"));
        v->addStretch();
    }
    {
        QWidget *p = pageWidgets[6];
        auto *v = new QVBoxLayout(p);
        connectedLabel = label(p, QStringLiteral("Vistu kapcsolódás sikeres."), "OKlabel");
        connectionFailedLabel = label(p, QStringLiteral("Vistu kapcsolódás sikertelen!"), "hibalabel");
        // Both results stay hidden until the flow's okShown or errorShown says otherwise.
        connectedLabel->hide();
        connectionFailedLabel->hide();
        v->addWidget(connectedLabel);
        v->addWidget(connectionFailedLabel);
        v->addStretch();
    }

    progressBar = named(new QProgressBar(this), "gauge1");
    progressBar->setMinimum(0);
    progressBar->setValue(0);
    quitButton = named(new QPushButton(QStringLiteral("Kilép"), this), "BitBtn1", "TBitBtn");
    backButton = named(new QPushButton(QStringLiteral("Vissza"), this), "BitBtn2", "TBitBtn");
    nextButton = named(new QPushButton(QStringLiteral("Tovább"), this), "BitBtn3", "TBitBtn");
    finishButton = named(new QPushButton(QStringLiteral("Befejez"), this), "BitBtn4", "TBitBtn");
    // With autoDefault off, no button becomes the default on focus, so Enter in a field presses
    // none of them.
    for (QPushButton *b : {quitButton, backButton, nextButton, finishButton})
        b->setAutoDefault(false);
    // The state before the first showFlow: nothing to go back to, and no finish yet.
    backButton->setEnabled(false);
    finishButton->setEnabled(false);
    connect(quitButton, &QPushButton::clicked, this, [this] { quit(); });
    connect(backButton, &QPushButton::clicked, this, [this] { goBack(); });
    connect(nextButton, &QPushButton::clicked, this, [this] { goForward(); });
    // Finish and next both step forward; the flow alone decides what that step means on its last
    // page.
    connect(finishButton, &QPushButton::clicked, this, [this] { goForward(); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(quitButton);
    buttons->addStretch();
    buttons->addWidget(backButton);
    buttons->addWidget(nextButton);
    buttons->addWidget(finishButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addWidget(progressBar);
    layout->addLayout(buttons);
}

void FirstRunWizard::startOnFirstPage()
{
    // With every tab and the tab bar hidden, the page changes only through the buttons and
    // setCurrentIndex.
    for (int i = 0; i < FirstRunFlow::PageCount; ++i)
        pages->setTabVisible(i, false);
    pages->tabBar()->hide();
    pages->setCurrentIndex(0);
    // The wizard starts from the program's current language index in LanguageIndex.
    chosenLanguage = LanguageIndex;
    applyLanguageIndex(chosenLanguage);
    progressBar->setMaximum(FirstRunFlow::PageCount - 1);
}

void FirstRunWizard::applyLanguageIndex(int index)
{
    // The flag follows the chosen language at once. The dialog's texts change only if a file for
    // that language is present; otherwise the current texts stay.
    languageButton->setIcon(languageFlag(index));
    m_main.loadLanguage(index);
    const QString path = languageFileName(index);
    if (QFileInfo(path).isFile())
        LanguageTexts::loadTexts(this, path);
}

void FirstRunWizard::chooseLanguage(QAction *item)
{
    if (!item)
        return;
    // The item's data is its index times LanguageTagStep (65536): the Deutsch item holds 131072,
    // which divides back to 2.
    chosenLanguage = item->data().toInt() / LanguageTagStep;
    applyLanguageIndex(chosenLanguage);
}

int FirstRunWizard::languageOfItem(const QAction *item)
{
    // Same division as chooseLanguage; a null item gives -1.
    return item ? item->data().toInt() / LanguageTagStep : -1;
}

void FirstRunWizard::quit()
{
    // Leaving ends the dialog with result Ok.
    done(DialogResult::Ok);
}

void FirstRunWizard::goBack()
{
    m_flow.back();
    showFlow();
}

void FirstRunWizard::goForward()
{
    // The flow moves first and the new page is shown before the test starts, because the test
    // blocks in its waits.
    const bool test = m_flow.forward();
    showFlow();
    if (test)
        runConnectionTest();
}

void FirstRunWizard::runConnectionTest()
{
    // The waits handle clicks: "Vissza" and "Tovább" could reach this page
    // again while the recorder is still being opened.
    if (m_testing)
        return;
    m_testing = true;
    // The flow learns that the test started and is shown, so the connecting state is visible while
    // the waits run.
    m_flow.connectionStarted();
    showFlow();
    // The waits pump messages, so the dialog may be deleted meanwhile; self is then null and no
    // member is touched again.
    QPointer<FirstRunWizard> self(this);
    // The connect step captures this reference, not the dialog.
    MainWindow &main = m_main;
    // Three steps are passed: a wait that pumps messages for the given milliseconds, the main
    // window's device connect, and a check of the recorder status's connected field; the call
    // returns whether it connected.
    const bool connected = runConnectionTestSteps({
        [](int ms) { pumpFor(ms); },
        [&main] { main.connectDevice(); },
        [] { return recorderLink().recorderStatus.connected != 0; },
    });
    if (!self)
        return;
    m_testing = false;
    // The result decides through the flow which label shows and which buttons are enabled.
    m_flow.connectionResult(connected);
    showFlow();
}

void FirstRunWizard::showFlow()
{
    // Every widget state here comes from the flow, so each change to the flow is followed by this
    // call.
    pages->setCurrentIndex(m_flow.page());
    progressBar->setValue(m_flow.gauge());
    backButton->setEnabled(m_flow.backEnabled());
    nextButton->setEnabled(m_flow.nextEnabled());
    finishButton->setEnabled(m_flow.finishEnabled());
    connectedLabel->setVisible(m_flow.okShown());
    connectionFailedLabel->setVisible(m_flow.errorShown());
}

} // namespace sirmon
