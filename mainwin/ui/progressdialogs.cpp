#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/stepanimation.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace sirmon {

namespace {

QProgressBar *bar(const char *name)
{
    auto *b = new QProgressBar;
    b->setObjectName(QLatin1String(name));
    b->setRange(0, 100);
    b->setValue(0);
    b->setMinimumWidth(260);
    return b;
}

QFormLayout *besideAnimation(QDialog *dialog, StepAnimation *animation)
{
    auto *form = new QFormLayout;
    auto *layout = new QHBoxLayout(dialog);
    layout->addWidget(animation, 0, Qt::AlignTop);
    layout->addLayout(form);
    return form;
}

void moveForward(QProgressBar *bar, int value)
{
    if (value > bar->value())
        bar->setValue(qMin(value, bar->maximum()));
}

} // namespace

void ProgressDialog::start(int total)
{
    totalBar->setRange(0, qMax(0, total));
    totalBar->setValue(0);
    currentBar->setRange(0, 100);
    currentBar->setValue(0);
    show();
}

void ProgressDialog::setOverall(int position)
{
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
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    animation = new StepAnimation(this);
    animation->setObjectName(QStringLiteral("Animate1"));
    animation->setFrames(2);
    auto *label = new QLabel(QStringLiteral("Feltöltés..."), this);
    label->setObjectName(QStringLiteral("Label1"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(animation);
    layout->addWidget(label);
    setFixedSize(qMax(139, layout->sizeHint().width()), qMax(94, layout->sizeHint().height()));
}

} // namespace sirmon
