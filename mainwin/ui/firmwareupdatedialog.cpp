#include "mainwin/ui/firmwareupdatedialog.h"

#include "core/dialogstart.h"
#include "core/windowmessages.h"
#include "forms/ui/named.h"

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace sirmon {

namespace {
constexpr int RawTextRole = Qt::UserRole;

// The log's markup: "<b>" bold, "<c:red>" red; the tags are not shown.
void applyMarkup(QListWidgetItem *item)
{
    const QString raw = item->data(RawTextRole).toString();
    QString shown = raw;
    shown.remove(QRegularExpression(QStringLiteral("</?b>|<c:[a-z]+>")));
    item->setText(shown);
    QFont f = item->font();
    f.setBold(raw.contains(QLatin1String("<b>")));
    item->setFont(f);
    if (raw.contains(QLatin1String("<c:red>")))
        item->setForeground(Qt::red);
}
} // namespace

FirmwareUpdateDialog::FirmwareUpdateDialog(LinkOpener &opener, QWidget *parent) : SmallDialog(parent), update_(opener, *this)
{
    setObjectName(QStringLiteral("WriteFlashForm"));
    setWindowTitle(QStringLiteral("Vistu szoftverfrissítés"));
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    OpenBtn = named(new QPushButton(QStringLiteral("Programfrissítés file megnyitása"), this), "OpenBtn", "TButton");
    WriteBtn = named(new QPushButton(QStringLiteral("Frissítés indítása"), this), "WriteBtn", "TButton");
    ExitBtn = named(new QPushButton(QStringLiteral("Kilépés"), this), "ExitBtn", "TButton");
    buttons->addWidget(OpenBtn);
    buttons->addWidget(WriteBtn);
    buttons->addWidget(ExitBtn);
    outer->addLayout(buttons);
    outer->addWidget(named(new QLabel(QStringLiteral("Frissítendő modulok"), this), "Label1", "TLabel"));
    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    outer->addWidget(Memo1);
    auto *group = named(new QGroupBox(QStringLiteral("Frissítés folyamata"), this), "GroupBox1", "TGroupBox");
    auto *g = new QVBoxLayout(group);
    g->addWidget(named(new QLabel(QStringLiteral("Aktuális modul"), group), "Label2", "TLabel"));
    PB_current = named(new QProgressBar(group), "PB_current");
    g->addWidget(PB_current);
    g->addWidget(named(new QLabel(QStringLiteral("Teljes frissítés"), group), "Label3", "TLabel"));
    PB_ALL = named(new QProgressBar(group), "PB_ALL");
    g->addWidget(PB_ALL);
    outer->addWidget(group);
    loglist = named(new QListWidget(this), "loglist");
    outer->addWidget(loglist, 1);
    PB_current->setRange(0, 100);
    PB_current->setValue(0);
    PB_ALL->setRange(0, 100);
    PB_ALL->setValue(0);
    resize(520, 480);
    keepPositionIn(QStringLiteral("flash"));

    connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
    connect(WriteBtn, &QPushButton::clicked, this, [this] { WriteBtnClick(); });
    connect(ExitBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void FirmwareUpdateDialog::OpenBtnClick()
{
    QStringList files;
    if (OpenDialog1) {
        files = OpenDialog1();
    } else {
        files = QFileDialog::getOpenFileNames(
            this, QString(), DialogStart(QString()),
            QStringLiteral("Vistu programfrissítés modul (*.bin);;Vistu programfrissítés csomag (*.cfl)"));
    }
    if (files.isEmpty())
        return;
    Memo1->setPlainText(files.join(QLatin1Char('\n')));
}

void FirmwareUpdateDialog::WriteBtnClick()
{
    QStringList modules;
    for (const QString &line : Memo1->toPlainText().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            modules << line.trimmed();
    WriteBtn->setEnabled(false);
    leaveAfterUpdate_ = false;
    update_.Run(modules);
    WriteBtn->setEnabled(true);
    if (leaveAfterUpdate_)
        SmallDialog::done(mrCancel);
}

void FirmwareUpdateDialog::done(int r)
{
    if (update_.Running()) {
        update_.RequestStop();
        leaveAfterUpdate_ = true;
        return;
    }
    SmallDialog::done(r);
}

void FirmwareUpdateDialog::WMFlashProgress(int percent)
{
    if (PB_current->value() < percent) {
        PB_current->setValue(PB_current->value() + 1);
        PB_ALL->setValue(PB_ALL->value() + 1);
    }
}

bool FirmwareUpdateDialog::event(QEvent *e)
{
    if (int(e->type()) == WM_FLASHPROGRESS) {
        WMFlashProgress(int(static_cast<WindowMessageEvent *>(e)->wParam));
        return true;
    }
    return SmallDialog::event(e);
}

QStringList FirmwareUpdateDialog::logLines() const
{
    QStringList lines;
    for (int i = 0; i < loglist->count(); ++i)
        lines << loglist->item(i)->data(RawTextRole).toString();
    return lines;
}

void FirmwareUpdateDialog::logAdd(const QString &line)
{
    auto *item = new QListWidgetItem(loglist);
    item->setData(RawTextRole, line);
    applyMarkup(item);
    loglist->setCurrentItem(item);
}

void FirmwareUpdateDialog::logBoldLast()
{
    if (QListWidgetItem *item = loglist->item(loglist->count() - 1)) {
        item->setData(RawTextRole, QStringLiteral("<b>") + item->data(RawTextRole).toString());
        applyMarkup(item);
    }
}

void FirmwareUpdateDialog::logRedLast()
{
    if (QListWidgetItem *item = loglist->item(loglist->count() - 1)) {
        item->setData(RawTextRole, QStringLiteral("<c:red>") + item->data(RawTextRole).toString());
        applyMarkup(item);
    }
}

void FirmwareUpdateDialog::logClear()
{
    loglist->clear();
}

void FirmwareUpdateDialog::barsStart(int modules)
{
    PB_ALL->setRange(0, 100 * modules);
    PB_ALL->setValue(0);
    PB_current->setValue(0);
}

void FirmwareUpdateDialog::currentBarReset()
{
    PB_current->setValue(0);
}

void FirmwareUpdateDialog::postProgress(int percent)
{
    postWindowMessage(this, WM_FLASHPROGRESS, percent);
}

void FirmwareUpdateDialog::setBusyCursor(bool busy)
{
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace sirmon
