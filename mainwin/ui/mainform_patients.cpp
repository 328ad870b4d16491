// The main window's patient part: it hands its list, fields and buttons to
// PatientPanel and answers the panel's questions about the window.
#include "mainwin/ui/mainform.h"
#include "mainwin/ui/mainform_device.h"

#include "core/dm1.h"
#include "recorder/recorderlink.h"

#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

namespace sirmon {

void TMainForm::createPatientPanel()
{
    Tdm1 *dm = dm1;
    if (!dm) {
        // Without a data module every read fails and is reported; the window
        // still gets its patient part so that nothing else has to ask.
        FNoDatabase = std::make_unique<Tdm1>();
        dm = FNoDatabase.get();
    }
    FPatients = new PatientPanel(*this, *dm, *this, this);
    FPatients->setObjectName(QStringLiteral("PatientPanel"));
    FPatients->PatListRefreshTimer.setObjectName(QStringLiteral("PatListRefreshTimer"));
    // One refresh timer: the window's name for it is the panel's.
    PatListRefreshTimer = &FPatients->PatListRefreshTimer;
    FPatients->ConnectWidgets();
}

void TMainForm::CreatePatientFilterDialog()
{
    FPatients->CreateFilterDialog();
}

int TMainForm::LoadPatientList(int Mode)
{
    return FPatients->LoadPatientList(Mode);
}

void TMainForm::PaciensLBClick()
{
    FPatients->PaciensLBClick();
}

void TMainForm::SelectFirstPatient()
{
    FPatients->SelectFirstPatient();
}

void TMainForm::ShowPatientFilter()
{
    FPatients->ShowPatientFilter();
}

void TMainForm::RefreshPatientList()
{
    FPatients->RefreshPatientList();
}

void TMainForm::PatListRefreshTimerTimer()
{
    FPatients->PatListRefreshTimerTimer();
}

bool TMainForm::LinkUp() const
{
    return recorderLink().LinkUp;
}

bool TMainForm::NewProtocol() const
{
    return FDevice && FDevice->opener().NewProtocol;
}

QString TMainForm::ParamFilePath() const
{
    return FArguments.isEmpty() ? QString() : QFileInfo(FArguments.first()).absoluteFilePath();
}

bool TMainForm::MainWindowActive() const
{
    return isActiveWindow();
}

void TMainForm::CloseMainWindow()
{
    close();
}

} // namespace sirmon
