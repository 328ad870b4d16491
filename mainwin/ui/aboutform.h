// The about box: product name and version; any click closes it.
#pragma once
#include "mainwin/ui/smalldialog.h"

class QFrame;
class QLabel;

namespace sirmon {

class StepAnimation;

class TAboutForm : public SmallDialog
{
    Q_OBJECT
public:
    // `version` defaults to the application's version.
    explicit TAboutForm(QWidget *parent = nullptr, const QString &version = QString());

    QFrame *Panel1 = nullptr;
    StepAnimation *Animate1 = nullptr;
    QLabel *ProductName = nullptr;   // "VISTU Kezelőprogram"
    QLabel *Version = nullptr;       // "Verzió: " + version
    QLabel *Author = nullptr;
    QLabel *Company = nullptr;

    void Panel1Click() { done(mrOk); }
};

// The "Névjegy" menu: nothing while a patient is being edited, else the box
// modally. True when the box was shown.
bool showAboutBox(QWidget *parent, bool patientBeingEdited);

} // namespace sirmon
