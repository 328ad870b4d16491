#include "mainwin/ui/firstrunwizard.h"

#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/textutil.h"
#include "core/ui/language.h"
#include "forms/ui/named.h"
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
    buildPages();
    FormCreate();
}

void FirstRunWizard::buildPages()
{
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    for (int i = 0; i < FirstRunFlow::PageCount; ++i) {
        TabSheet[i] = new QWidget(PageControl1);
        TabSheet[i]->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        PageControl1->addTab(TabSheet[i], TabSheet[i]->objectName());
    }
    {
        QWidget *p = TabSheet[0];
        auto *f = new QFormLayout(p);
        nyelvbtn = named(new QToolButton(p), "nyelvbtn", "TSpeedButton");
        nyelvbtn->setToolTip(QStringLiteral("Nyelv kiválasztása"));
        nyelvbtn->setPopupMode(QToolButton::InstantPopup);
        nyelvbtn->setIconSize(QSize(16, 11));
        PU_nyelv = MakeLanguageMenu(this, {});
        for (QAction *item : PU_nyelv->actions())
            connect(item, &QAction::triggered, this, [this, item] { MenuItem1Click(item); });
        nyelvbtn->setMenu(PU_nyelv);
        cb_dateformat = named(new QComboBox(p), "cb_dateformat");
        cb_dateformat->addItems({QStringLiteral("HU (yyyy-mm-dd)"), QStringLiteral("EN (dd-mm-yyyy)"),
                                 QStringLiteral("DE (dd.mm.yyyy)")});
        cb_dateformat->setCurrentIndex(-1);
        f->addRow(label(p, QStringLiteral("Program nyelve"), "Label1"), nyelvbtn);
        f->addRow(label(p, QStringLiteral("Dátum formátum"), "Label2"), cb_dateformat);
    }
    {
        QWidget *p = TabSheet[1];
        auto *v = new QVBoxLayout(p);
        v->addWidget(label(p, QStringLiteral("Jelölje meg a kommunikációs eszközt"), "Label3"));
        cb_device_type = named(new QComboBox(p), "cb_device_type");
        cb_device_type->addItems({QStringLiteral("IR - InfraRed"), QStringLiteral("BT - Bluetooth")});
        cb_device_type->setCurrentIndex(0);
        v->addWidget(cb_device_type);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(TabSheet[2]);
        v->addWidget(label(TabSheet[2],
                           QStringLiteral("Csatlakoztassa a mellékelt infra/bluetooth egységet a PC-hez. Várja meg, "
                                          "míg a Windows felismeri az új hardvert és automatikusan telepíti a "
                                          "meghajtót. "),
                           "Label4"));
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(TabSheet[3]);
        v->addWidget(label(TabSheet[3],
                           QStringLiteral("Kapcsolja be a Vistu-t és helyezze az infra elé. A Windows felismeri a "
                                          "Vistu-t és felajánlja modem meghajtó telepítését. Fogadja el!"),
                           "Label5"));
        v->addStretch();
    }
    {
        QWidget *p = TabSheet[4];
        auto *v = new QVBoxLayout(p);
        v->addWidget(label(p, QStringLiteral("Adja meg a küldési e-mail címet"), "Label6"));
        Edit1 = named(new QLineEdit(QStringLiteral("Vistu központ"), p), "Edit1");
        v->addWidget(Edit1);
        v->addStretch();
    }
    {
        auto *v = new QVBoxLayout(TabSheet[5]);
        v->addWidget(label(TabSheet[5], QStringLiteral("Kapcsolódás a Vistu-hoz"), "Label7"));
        v->addStretch();
    }
    {
        QWidget *p = TabSheet[6];
        auto *v = new QVBoxLayout(p);
        OKlabel = label(p, QStringLiteral("Vistu kapcsolódás sikeres."), "OKlabel");
        hibalabel = label(p, QStringLiteral("Vistu kapcsolódás sikertelen!"), "hibalabel");
        OKlabel->hide();
        hibalabel->hide();
        v->addWidget(OKlabel);
        v->addWidget(hibalabel);
        v->addStretch();
    }

    gauge1 = named(new QProgressBar(this), "gauge1");
    gauge1->setMinimum(0);
    gauge1->setValue(0);
    BitBtn1 = named(new QPushButton(QStringLiteral("Kilép"), this), "BitBtn1", "TBitBtn");
    BitBtn2 = named(new QPushButton(QStringLiteral("Vissza"), this), "BitBtn2", "TBitBtn");
    BitBtn3 = named(new QPushButton(QStringLiteral("Tovább"), this), "BitBtn3", "TBitBtn");
    BitBtn4 = named(new QPushButton(QStringLiteral("Befejez"), this), "BitBtn4", "TBitBtn");
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        b->setAutoDefault(false);
    BitBtn2->setEnabled(false);
    BitBtn4->setEnabled(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn4);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(gauge1);
    layout->addLayout(buttons);
}

void FirstRunWizard::FormCreate()
{
    for (int i = 0; i < FirstRunFlow::PageCount; ++i)
        PageControl1->setTabVisible(i, false);
    PageControl1->tabBar()->hide();
    PageControl1->setCurrentIndex(0);
    ChosenLanguage = LanguageIndex;
    applyLanguageIndex(ChosenLanguage);
    gauge1->setMaximum(FirstRunFlow::PageCount - 1);
}

void FirstRunWizard::applyLanguageIndex(int index)
{
    nyelvbtn->setIcon(LanguageFlag(index));
    m_main.loadLanguage(index);
    const QString path = LanguageFileName(index);
    if (QFileInfo(path).isFile())
        LanguageTexts::LoadTexts(this, path);
}

void FirstRunWizard::MenuItem1Click(QAction *Sender)
{
    if (!Sender)
        return;
    ChosenLanguage = Sender->data().toInt() / LanguageTagStep;
    applyLanguageIndex(ChosenLanguage);
}

int FirstRunWizard::PU_nyelvGetImageIndex(const QAction *Item)
{
    return Item ? Item->data().toInt() / LanguageTagStep : -1;
}

void FirstRunWizard::BitBtn1Click()
{
    done(mrOk);
}

void FirstRunWizard::BitBtn2Click()
{
    m_flow.back();
    showFlow();
}

void FirstRunWizard::BitBtn3Click()
{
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
    m_flow.connectionStarted();
    showFlow();
    QPointer<FirstRunWizard> self(this);
    MainWindow &main = m_main;
    const bool connected = RunConnectionTest({
        [](int ms) { pumpFor(ms); },
        [&main] { main.ConnectDevice(); },
        [] { return recorderLink().RecorderStatus.Connected != 0; },
    });
    if (!self)
        return;
    m_testing = false;
    m_flow.connectionResult(connected);
    showFlow();
}

void FirstRunWizard::showFlow()
{
    PageControl1->setCurrentIndex(m_flow.page());
    gauge1->setValue(m_flow.gauge());
    BitBtn2->setEnabled(m_flow.backEnabled());
    BitBtn3->setEnabled(m_flow.nextEnabled());
    BitBtn4->setEnabled(m_flow.finishEnabled());
    OKlabel->setVisible(m_flow.okShown());
    hibalabel->setVisible(m_flow.errorShown());
}

} // namespace sirmon
