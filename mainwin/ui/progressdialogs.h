// The progress windows: the download's full one with the total and the
// current recording, its small one with the current recording only, and the
// upload's.
#pragma once
#include "core/httpget.h"
#include "mainwin/ui/smalldialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace sirmon {

class StepAnimation;

class ProgressDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget *parent = nullptr);

    // Shown without blocking: overall bar 0..total at 0, current bar at 0.
    void start(int total);
    void setOverall(int position);
    // The current bar never moves back while the window is up.
    void setCurrent(int percent);

    QProgressBar *totalBar = nullptr;    // "Teljes letöltés"
    QProgressBar *currentBar = nullptr;  // "Aktuális felvétel"
    StepAnimation *animation = nullptr;
};

class SmallProgressDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit SmallProgressDialog(QWidget *parent = nullptr);

    // Centred on its parent, at 0, shown without blocking.
    void start();
    void setCurrent(int percent);

    QProgressBar *currentBar = nullptr;   // "Aktuális felvétel"
    StepAnimation *animation = nullptr;
};

// The busy window of a web request: stays on top, centred on its parent, an
// animation, what is under way ("Feltöltés...") and a cancel button. While it
// is up the rest of the program waits; its cancel, Escape and the title bar's
// close all end the request.
class UploadProgressDialog : public SmallDialog
{
    Q_OBJECT
public:
    explicit UploadProgressDialog(QWidget *parent = nullptr);

    // Shown over `over` with `text`, not cancelled yet. It blocks no window
    // itself: the request's wait holds the rest of the program's input, and a
    // close from the window system still reaches the main window. Over a
    // modal window it is modal too, above that window's own hold.
    void start(QWidget *over, const QString &text);
    void finish();
    bool cancelled() const { return m_cancelled; }
    void reject() override;
    // Cancelled and gone at once, while its request still ends.
    void endNow();
    // The window system's input for `receiver` is this window's.
    bool takesInput(const QObject *receiver) const;

    StepAnimation *animation = nullptr;
    QLabel *textLabel = nullptr;
    QPushButton *cancelButton = nullptr;   // "Mégsem"

private:
    bool m_cancelled = false;
};

// One web request under the busy window: up over the window in front (a
// modal one, else `mainWindow`) saying `text` from construction to
// destruction. The request's wait holds the rest of the program's input and
// ends on the window's cancel.
class BusyRequest
{
public:
    BusyRequest(UploadProgressDialog &window, QWidget *mainWindow, const QString &text);
    ~BusyRequest();
    BusyRequest(const BusyRequest &) = delete;
    BusyRequest &operator=(const BusyRequest &) = delete;

    // `given` with the wait's input and cancel of this window.
    HttpLimits limits(HttpLimits given) const;
    UploadProgressDialog &window;

private:
    bool m_arrowCursor = false;
};

} // namespace sirmon
