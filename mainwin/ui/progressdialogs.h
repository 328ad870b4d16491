// The progress windows: the download's full one with the total and the
// current recording, its small one with the current recording only, and the
// upload's.
#pragma once
#include "mainwin/ui/smalldialog.h"

class QProgressBar;

namespace sirmon {

class StepAnimation;

class ProgressDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget *parent = nullptr);

    // Shown without blocking: overall bar 0..total at 0, current bar at 0.
    void Start(int total);
    void SetOverall(int position);
    // The current bar never moves back while the window is up.
    void SetCurrent(int percent);

    QProgressBar *TotalPg = nullptr;     // "Teljes letöltés"
    QProgressBar *CurrentPb = nullptr;   // "Aktuális felvétel"
    StepAnimation *Animate1 = nullptr;
};

class SmallProgressDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit SmallProgressDialog(QWidget *parent = nullptr);

    // Centred on its parent, at 0, shown without blocking.
    void Start();
    void SetCurrent(int percent);

    QProgressBar *CurrentPb = nullptr;   // "Aktuális felvétel"
    StepAnimation *Animate1 = nullptr;
};

// The upload's busy window: stays on top, centred on its parent, nothing
// but an animation and "Feltöltés...".
class UploadProgressDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit UploadProgressDialog(QWidget *parent = nullptr);

    StepAnimation *Animate1 = nullptr;
};

} // namespace sirmon
