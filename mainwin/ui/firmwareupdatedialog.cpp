/*
 * Runs the firmware update window. The user picks module files into a text box, and the write
 * button hands its non-blank lines to the update object built from the opener and this window.
 * Progress arrives as posted FlashProgress events, and event() turns each one into a step of both
 * bars. Log lines keep their markup as raw text, and what is shown is derived from it. A close
 * request during a running update only asks it to stop; the window then closes once run returns.
 */
#include "mainwin/ui/firmwareupdatedialog.h"

#include "core/dialogstart.h"
#include "core/appevents.h"
#include "core/ui/named.h"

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
// Holds the raw log line with its tags; the shown text is derived from it, so logLines returns the
// markup too.
constexpr int RawTextRole = Qt::UserRole;

// The log's markup: "<b>" bold, "<c:red>" red; the tags are not shown.
void applyMarkup(QListWidgetItem *item)
{
    const QString raw = item->data(RawTextRole).toString();
    QString shown = raw;
    // Removes <b>, </b> and any <c:name> tag, so "<c:red><b>x" is shown as a bold red "x".
    shown.remove(QRegularExpression(QStringLiteral("</?b>|<c:[a-z]+>")));
    item->setText(shown);
    QFont f = item->font();
    f.setBold(raw.contains(QLatin1String("<b>")));
    item->setFont(f);
    // Red is the only colour applied; any other <c:...> tag is removed and has no effect.
    if (raw.contains(QLatin1String("<c:red>")))
        item->setForeground(Qt::red);
}
} // namespace

FirmwareUpdateDialog::FirmwareUpdateDialog(LinkOpener &opener, QWidget *parent)
    : SmallDialog(parent), m_update(opener, *this)
{
    setObjectName(QStringLiteral("WriteFlashForm"));
    setWindowTitle(QStringLiteral("Vistu szoftverfrissítés"));
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    openButton = named(new QPushButton(QStringLiteral("Programfrissítés file megnyitása"), this), "OpenBtn", "TButton");
    writeButton = named(new QPushButton(QStringLiteral("Frissítés indítása"), this), "WriteBtn", "TButton");
    exitButton = named(new QPushButton(QStringLiteral("Kilépés"), this), "ExitBtn", "TButton");
    buttons->addWidget(openButton);
    buttons->addWidget(writeButton);
    buttons->addWidget(exitButton);
    outer->addLayout(buttons);
    outer->addWidget(named(new QLabel(QStringLiteral("Frissítendő modulok"), this), "Label1", "TLabel"));
    modulesEdit = named(new QPlainTextEdit(this), "Memo1");
    outer->addWidget(modulesEdit);
    auto *group = named(new QGroupBox(QStringLiteral("Frissítés folyamata"), this), "GroupBox1", "TGroupBox");
    auto *g = new QVBoxLayout(group);
    g->addWidget(named(new QLabel(QStringLiteral("Aktuális modul"), group), "Label2", "TLabel"));
    currentBar = named(new QProgressBar(group), "PB_current");
    g->addWidget(currentBar);
    g->addWidget(named(new QLabel(QStringLiteral("Teljes frissítés"), group), "Label3", "TLabel"));
    totalBar = named(new QProgressBar(group), "PB_ALL");
    g->addWidget(totalBar);
    outer->addWidget(group);
    logList = named(new QListWidget(this), "loglist");
    outer->addWidget(logList, 1);
    // Both bars start at 0..100; barsStart later widens the total bar to 100 per module.
    currentBar->setRange(0, 100);
    currentBar->setValue(0);
    totalBar->setRange(0, 100);
    totalBar->setValue(0);
    resize(520, 480);
    keepPositionIn(QStringLiteral("flash"));

    connect(openButton, &QPushButton::clicked, this, [this] { chooseModules(); });
    connect(writeButton, &QPushButton::clicked, this, [this] { writeModules(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { done(DialogResult::Cancel); });
}

void FirmwareUpdateDialog::chooseModules()
{
    QStringList files;
    // When chooseModuleFiles is set, it supplies the list in place of the file dialog.
    if (chooseModuleFiles) {
        files = chooseModuleFiles();
    } else {
        files = QFileDialog::getOpenFileNames(
            this, QString(), dialogStart(QString()),
            QStringLiteral("Vistu programfrissítés modul (*.bin);;Vistu programfrissítés csomag (*.cfl)"));
    }
    // An empty choice, such as a cancelled dialog, keeps the earlier list.
    if (files.isEmpty())
        return;
    // One path per line; the user may still edit the box before writing.
    modulesEdit->setPlainText(files.join(QLatin1Char('\n')));
}

void FirmwareUpdateDialog::writeModules()
{
    QStringList modules;
    // Lines are trimmed and blank ones dropped, so "a.bin\n\n  b.cfl " gives two modules.
    for (const QString &line : modulesEdit->toPlainText().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            modules << line.trimmed();
    // Disabled while run is in progress, so the button cannot start a second update.
    writeButton->setEnabled(false);
    // Reset before each run, so a stop requested during an earlier run does not close the window
    // after this one.
    m_leaveAfterUpdate = false;
    m_update.run(modules);
    writeButton->setEnabled(true);
    // A close asked for during the run is carried out here with Cancel. It calls the base done,
    // since the update has ended.
    if (m_leaveAfterUpdate)
        SmallDialog::done(DialogResult::Cancel);
}

void FirmwareUpdateDialog::done(int r)
{
    // While an update runs, the close becomes a stop request: r is dropped, and writeModules later
    // closes the window with Cancel.
    if (m_update.isRunning()) {
        m_update.requestStop();
        m_leaveAfterUpdate = true;
        return;
    }
    SmallDialog::done(r);
}

void FirmwareUpdateDialog::showFlashProgress(int percent)
{
    // Moves one step per event rather than jumping to percent. With the current bar at 40, events
    // of 45 and then 47 move it to 41 and then 42. The total bar moves by the same step.
    if (currentBar->value() < percent) {
        currentBar->setValue(currentBar->value() + 1);
        totalBar->setValue(totalBar->value() + 1);
    }
}

bool FirmwareUpdateDialog::event(QEvent *e)
{
    // The event's value is narrowed to int before use.
    if (int(e->type()) == AppEvent::FlashProgress) {
        showFlashProgress(int(static_cast<ValueEvent *>(e)->value));
        return true;
    }
    return SmallDialog::event(e);
}

QStringList FirmwareUpdateDialog::logLines() const
{
    QStringList lines;
    for (int i = 0; i < logList->count(); ++i)
        lines << logList->item(i)->data(RawTextRole).toString();
    return lines;
}

void FirmwareUpdateDialog::logAdd(const QString &line)
{
    auto *item = new QListWidgetItem(logList);
    item->setData(RawTextRole, line);
    applyMarkup(item);
    logList->setCurrentItem(item);
}

void FirmwareUpdateDialog::logBoldLast()
{
    // On an empty list item(-1) returns null, so nothing is changed.
    if (QListWidgetItem *item = logList->item(logList->count() - 1)) {
        // The tag is put in front of the raw text, so earlier tags stay and bold and red can
        // combine.
        item->setData(RawTextRole, QStringLiteral("<b>") + item->data(RawTextRole).toString());
        applyMarkup(item);
    }
}

void FirmwareUpdateDialog::logRedLast()
{
    if (QListWidgetItem *item = logList->item(logList->count() - 1)) {
        item->setData(RawTextRole, QStringLiteral("<c:red>") + item->data(RawTextRole).toString());
        applyMarkup(item);
    }
}

void FirmwareUpdateDialog::logClear()
{
    logList->clear();
}

void FirmwareUpdateDialog::barsStart(int modules)
{
    // With 3 modules the total range is 0..300, and each module's current bar adds up to 100 to
    // it.
    totalBar->setRange(0, 100 * modules);
    totalBar->setValue(0);
    currentBar->setValue(0);
}

void FirmwareUpdateDialog::currentBarReset()
{
    currentBar->setValue(0);
}

void FirmwareUpdateDialog::postProgress(int percent)
{
    // Posted, not applied: the bars change only when the event is delivered to event().
    postAppEvent(this, AppEvent::FlashProgress, percent);
}

void FirmwareUpdateDialog::setBusyCursor(bool busy)
{
    // Guarded because QApplication stacks override cursors, so each restore must match exactly one
    // earlier set.
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace sirmon
