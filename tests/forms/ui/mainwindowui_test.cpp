/*
 * Builds the main window with MainWindowUi::setupUi and checks its hand-placed geometry and names.
 * After a resize, layoutToolBar puts the right-hand buttons at fixed distances from the 800-pixel
 * toolbar's right edge, and save and cancel take the places of edit and new patient.
 * layoutPatientFields widens three edits to 100 pixels less than the panel. The second test finds
 * each control by its object name.
 */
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
    ui.toolBar->resize(800, ui.toolBar->height());
    ui.layoutToolBar();
    EXPECT_EQ(ui.exitButton->x(), 740);
    EXPECT_EQ(ui.deleteButton->x(), 550);
    EXPECT_EQ(ui.editButton->x(), 596);
    EXPECT_EQ(ui.newPatientButton->x(), 642);
    EXPECT_EQ(ui.saveButton->x(), 596);
    EXPECT_EQ(ui.cancelButton->x(), 642);

    ui.patientFields->resize(500, ui.patientFields->height());
    ui.layoutPatientFields();
    EXPECT_EQ(ui.doctorEdit->width(), 400);
    EXPECT_EQ(ui.anamnesisEdit->width(), 400);
    EXPECT_EQ(ui.opinionEdit->width(), 400);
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
