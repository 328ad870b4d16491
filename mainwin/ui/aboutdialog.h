// The about box: product name and version; any click closes it.
#pragma once
#include "mainwin/ui/smalldialog.h"

class QFrame;
class QLabel;

namespace sirmon {

class StepAnimation;
class VersionView;

class AboutDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    QFrame *panel = nullptr;
    StepAnimation *animation = nullptr;
    QLabel *productNameLabel = nullptr;  // "VISTU Kezelőprogram"
    VersionView *versionView = nullptr;  // "Verzió: " and the running version
    QLabel *authorLabel = nullptr;
    QLabel *companyLabel = nullptr;

    void closeByClick() { done(DialogResult::Ok); }
};

// The "Névjegy" menu: nothing while a patient is being edited, else the box
// modally. True when the box was shown.
bool showAboutBox(QWidget *parent, bool patientBeingEdited);

} // namespace sirmon
