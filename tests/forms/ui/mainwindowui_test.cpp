#include "forms/ui/mainwindowui.h"

#include <QFrame>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace sirmon;

TEST(MainWindowUi, RightHandButtonsFollowThePanelWidth)
{
    QMainWindow w;
    MainWindowUi ui;
    ui.setupUi(&w);
    ui.Panel1->resize(800, ui.Panel1->height());
    ui.layoutPanel1();
    EXPECT_EQ(ui.ExitBtn->x(), 740);
    EXPECT_EQ(ui.DelBtn->x(), 550);
    EXPECT_EQ(ui.EditBtn->x(), 596);
    EXPECT_EQ(ui.InsertBtn->x(), 642);
    EXPECT_EQ(ui.OkBtn->x(), 596);
    EXPECT_EQ(ui.CancelBtn->x(), 642);

    ui.Panel8->resize(500, ui.Panel8->height());
    ui.layoutPanel8();
    EXPECT_EQ(ui.dbe_doktor->width(), 400);
    EXPECT_EQ(ui.dbe_diagnozis->width(), 400);
    EXPECT_EQ(ui.dbe_comment->width(), 400);
}

TEST(MainWindowUi, ControlsCarryTheirNames)
{
    QMainWindow w;
    MainWindowUi ui;
    ui.setupUi(&w);
    for (const char *name : {"PaciensLB", "EkgLB", "realtimebtn", "GrabDataBtn", "TerhBtn", "Memo1",
                             "DBE_name", "dbe_header", "Pciensek1", "Kikapcsols1", "Aprogramhasznlata1"})
        EXPECT_NE(w.findChild<QObject *>(QLatin1String(name)), nullptr) << name;
}
