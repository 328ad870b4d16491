// The download progress windows: the full one with the total and the current
// recording, the small one with the current recording only.
#pragma once
#include "mainwin/ui/smalldialog.h"

class QProgressBar;

namespace sirmon {

class StepAnimation;

class TProgressForm : public SmallDialog
{
    Q_OBJECT
public:
    explicit TProgressForm(QWidget *parent = nullptr);

    QProgressBar *TotalPg = nullptr;     // "Teljes letöltés"
    QProgressBar *CurrentPb = nullptr;   // "Aktuális felvétel"
    StepAnimation *Animate1 = nullptr;
};

class TProgressForm_small : public SmallDialog
{
    Q_OBJECT
public:
    explicit TProgressForm_small(QWidget *parent = nullptr);

    QProgressBar *CurrentPb = nullptr;   // "Aktuális felvétel"
    StepAnimation *Animate1 = nullptr;
};

} // namespace sirmon
