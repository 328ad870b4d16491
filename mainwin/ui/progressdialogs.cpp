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

void ProgressDialog::Start(int total)
{
    TotalPg->setRange(0, qMax(0, total));
    TotalPg->setValue(0);
    CurrentPb->setRange(0, 100);
    CurrentPb->setValue(0);
    show();
}

void ProgressDialog::SetOverall(int position)
{
    TotalPg->setValue(qBound(0, position, TotalPg->maximum()));
}

void ProgressDialog::SetCurrent(int percent)
{
    moveForward(CurrentPb, percent);
}

void SmallProgressDialog::Start()
{
    CurrentPb->setValue(0);
    adjustSize();
    if (QWidget *p = parentWidget())
        move(p->geometry().center() - rect().center());
    show();
}

void SmallProgressDialog::SetCurrent(int percent)
{
    moveForward(CurrentPb, percent);
}

ProgressDialog::ProgressDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Letöltés folyamatban"));
    Animate1 = new StepAnimation(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    TotalPg = bar("TotalPg");
    CurrentPb = bar("CurrentPb");
    QFormLayout *form = besideAnimation(this, Animate1);
    form->addRow(QStringLiteral("Teljes letöltés"), TotalPg);
    form->addRow(QStringLiteral("Aktuális felvétel"), CurrentPb);
    setComponentClass(form->labelForField(TotalPg), "TLabel", "Label1");
    setComponentClass(form->labelForField(CurrentPb), "TLabel", "Label2");
}

SmallProgressDialog::SmallProgressDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm_small"));
    setWindowTitle(QStringLiteral("Letöltés folyamatban"));
    Animate1 = new StepAnimation(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    CurrentPb = bar("CurrentPb");
    QFormLayout *form = besideAnimation(this, Animate1);
    form->addRow(QStringLiteral("Aktuális felvétel"), CurrentPb);
    setComponentClass(form->labelForField(CurrentPb), "TLabel", "Label2");
}

UploadProgressDialog::UploadProgressDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("UploadProgressForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    Animate1 = new StepAnimation(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setFrames(2);
    auto *label = new QLabel(QStringLiteral("Feltöltés..."), this);
    label->setObjectName(QStringLiteral("Label1"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Animate1);
    layout->addWidget(label);
    setFixedSize(qMax(139, layout->sizeHint().width()), qMax(94, layout->sizeHint().height()));
}

} // namespace sirmon
