// The main window's patient part: it hands its list, fields and buttons to
// PatientPanel and answers the panel's questions about the window.
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"

#include "core/database.h"
#include "recorder/recorderlink.h"

#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

namespace sirmon {

void MainWindow::createPatientPanel()
{
    Database *dm = appDatabase;
    if (!dm) {
        // Without a data module every read fails and is reported; the window
        // still gets its patient part so that nothing else has to ask.
        FNoDatabase = std::make_unique<Database>();
        dm = FNoDatabase.get();
    }
    FPatients = new PatientPanel(*this, *dm, *this, this);
    FPatients->setObjectName(QStringLiteral("PatientPanel"));
    FPatients->PatListRefreshTimer.setObjectName(QStringLiteral("PatListRefreshTimer"));
    // One refresh timer: the window's name for it is the panel's.
    PatListRefreshTimer = &FPatients->PatListRefreshTimer;
    FPatients->ConnectWidgets();
}

void MainWindow::CreatePatientFilterDialog()
{
    FPatients->CreateFilterDialog();
}

int MainWindow::LoadPatientList(int Mode)
{
    return FPatients->LoadPatientList(Mode);
}

void MainWindow::PaciensLBClick()
{
    FPatients->PaciensLBClick();
}

void MainWindow::SelectFirstPatient()
{
    FPatients->SelectFirstPatient();
}

void MainWindow::ShowPatientFilter()
{
    FPatients->ShowPatientFilter();
}

void MainWindow::RefreshPatientList()
{
    FPatients->RefreshPatientList();
}

void MainWindow::PatListRefreshTimerTimer()
{
    FPatients->PatListRefreshTimerTimer();
}

bool MainWindow::LinkUp() const
{
    return recorderLink().LinkUp;
}

bool MainWindow::NewProtocol() const
{
    return FDevice && FDevice->opener().NewProtocol;
}

QString MainWindow::ParamFilePath() const
{
    return FArguments.isEmpty() ? QString() : QFileInfo(FArguments.first()).absoluteFilePath();
}

bool MainWindow::MainWindowActive() const
{
    return isActiveWindow();
}

void MainWindow::CloseMainWindow()
{
    close();
}

} // namespace sirmon
