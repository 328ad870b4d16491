/*
 * Builds the download progress windows, one with two bars and a smaller one with one, and the
 * upload wait window, each with a step animation beside its text. The download windows are started
 * and then fed positions, and their current bar only ever moves forward. BusyRequest shows the
 * upload window for the length of a request. Its cancel button only records the wish, and limits()
 * passes that flag and the window's input test on to the HTTP limits. BusyRequest's destructor
 * restores the cursor and hides the window.
 */
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/stepanimation.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace sirmon {

namespace {

// Every bar starts at 0 of a 0 to 100 range, with a minimum width.
QProgressBar *bar(const char *name)
{
    auto *b = new QProgressBar;
    b->setObjectName(QLatin1String(name));
    b->setRange(0, 100);
    b->setValue(0);
    b->setMinimumWidth(260);
    return b;
}

// The animation sits at the top left, with the returned form to its right; the dialog takes the
// outer layout.
QFormLayout *besideAnimation(QDialog *dialog, StepAnimation *animation)
{
    auto *form = new QFormLayout;
    auto *layout = new QHBoxLayout(dialog);
    layout->addWidget(animation, 0, Qt::AlignTop);
    layout->addLayout(form);
    return form;
}

// A value at or below the bar's own is ignored, and a higher one is capped at the maximum: with
// the bar at 40 of 100, 30 leaves 40 and 120 sets 100.
void moveForward(QProgressBar *bar, int value)
{
    if (value > bar->value())
        bar->setValue(qMin(value, bar->maximum()));
}

} // namespace

void ProgressDialog::start(int total)
{
    // A negative total gives a 0 to 0 range rather than an inverted one.
    totalBar->setRange(0, qMax(0, total));
    totalBar->setValue(0);
    currentBar->setRange(0, 100);
    currentBar->setValue(0);
    show();
}

void ProgressDialog::setOverall(int position)
{
    // This is clamped both ways, unlike setCurrent, so the overall bar may move back.
    totalBar->setValue(qBound(0, position, totalBar->maximum()));
}

void ProgressDialog::setCurrent(int percent)
{
    moveForward(currentBar, percent);
}

void SmallProgressDialog::start()
{
    currentBar->setValue(0);
    adjustSize();
    // It is centred on the parent's geometry only when there is a parent.
    if (QWidget *p = parentWidget())
        move(p->geometry().center() - rect().center());
    show();
}

void SmallProgressDialog::setCurrent(int percent)
{
    moveForward(currentBar, percent);
}

ProgressDialog::ProgressDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Letöltés folyamatban"));
    animation = new StepAnimation(this);
    animation->setObjectName(QStringLiteral("Animate1"));
    totalBar = bar("TotalPg");
    currentBar = bar("CurrentPb");
    QFormLayout *form = besideAnimation(this, animation);
    form->addRow(QStringLiteral("Teljes letöltés"), totalBar);
    form->addRow(QStringLiteral("Aktuális felvétel"), currentBar);
    setComponentClass(form->labelForField(totalBar), "TLabel", "Label1");
    setComponentClass(form->labelForField(currentBar), "TLabel", "Label2");
}

SmallProgressDialog::SmallProgressDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm_small"));
    setWindowTitle(QStringLiteral("Letöltés folyamatban"));
    animation = new StepAnimation(this);
    animation->setObjectName(QStringLiteral("Animate1"));
    currentBar = bar("CurrentPb");
    QFormLayout *form = besideAnimation(this, animation);
    form->addRow(QStringLiteral("Aktuális felvétel"), currentBar);
    setComponentClass(form->labelForField(currentBar), "TLabel", "Label2");
}

UploadProgressDialog::UploadProgressDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("UploadProgressForm"));
    // This replaces the window flags, so the window stays above the others.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    animation = new StepAnimation(this);
    animation->setObjectName(QStringLiteral("Animate1"));
    animation->setFrames(2);
    textLabel = new QLabel(QStringLiteral("Feltöltés..."), this);
    textLabel->setObjectName(QStringLiteral("Label1"));
    QFont bold = textLabel->font();
    bold.setBold(true);
    textLabel->setFont(bold);
    cancelButton = new QPushButton(QStringLiteral("Mégsem"), this);
    cancelButton->setObjectName(QStringLiteral("CancelBtn"));
    cancelButton->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(animation);
    row->addWidget(textLabel, 1);
    layout->addLayout(row);
    layout->addWidget(cancelButton, 0, Qt::AlignHCenter);
    // The click goes to the reject override below, which only notes the wish.
    connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
    setMinimumSize(139, 94);
}

void UploadProgressDialog::start(QWidget *over, const QString &text)
{
    m_cancelled = false;
    textLabel->setText(text);
    cancelButton->setEnabled(true);
    // The layout keeps the size of the text shown before until it is redone:
    // redone first, the window takes the size of this text, larger or smaller.
    layout()->activate();
    adjustSize();
    // It is application-modal only when shown over a modal window, so that it is not left
    // unreachable beneath that window.
    setWindowModality(over && over->isModal() ? Qt::ApplicationModal : Qt::NonModal);
    if (over)
        move(over->frameGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void UploadProgressDialog::finish()
{
    hide();
}

void UploadProgressDialog::reject()
{
    // The window stays until the request has ended; only the wish is noted.
    m_cancelled = true;
    cancelButton->setEnabled(false);
}

void UploadProgressDialog::endNow()
{
    // The wish is noted as with cancel, and the window also closes at once.
    reject();
    hide();
}

bool UploadProgressDialog::takesInput(const QObject *receiver) const
{
    const QObject *window = windowHandle();
    // Only events addressed to this window's own native window count; a null receiver never does.
    return receiver && receiver == window;
}

BusyRequest::BusyRequest(UploadProgressDialog &window, QWidget *mainWindow, const QString &text) : window(window)
{
    QWidget *modal = QApplication::activeModalWidget();
    // It is placed over the active modal widget unless that widget is this window itself;
    // otherwise it is placed over the main window.
    window.start(modal && modal != &window ? modal : mainWindow, text);
    // Its cancel is there to be clicked: no hourglass of a step under way over it.
    if (QApplication::overrideCursor()) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        m_arrowCursor = true;
    }
}

BusyRequest::~BusyRequest()
{
    if (m_arrowCursor)
        QApplication::restoreOverrideCursor();
    window.finish();
}

HttpLimits BusyRequest::limits(HttpLimits given) const
{
    // Input is held during the request except for this window. Cancellation is reported when the
    // window was cancelled or when the caller's own check, copied into the lambda, says so.
    given.input = PumpInput::Hold;
    given.takesInput = [w = &window](const QObject *receiver) { return w->takesInput(receiver); };
    given.cancelled = [w = &window, outer = given.cancelled] { return w->cancelled() || (outer && outer()); };
    return given;
}

} // namespace sirmon
