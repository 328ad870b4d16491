// The stress window's side of blood-pressure readings: the entry box's mask,
// the poll timer, the reading's bar and panel, the notice before the start.
#include "core/pumpwait.h"
#include "stress/bloodpressure.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresstestwindow.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>

namespace sirmon {

void StressTestWindow::connectBloodPressure()
{
    connect(measureBpButton, &QPushButton::clicked, this, [this] { m_bp.startNow(); });
    // The text is read before the box is cleared, so storeManual gets what was typed rather than
    // an empty string.
    connect(storeBpButton, &QPushButton::clicked, this, [this] {
        const QString text = bpEdit->text();
        bpEdit->clear();
        m_bp.storeManual(text);
    });
    connect(bpPollTimer, &QTimer::timeout, this, [this] { m_bp.pollBloodPressure(); });
    // m_bp gets this window and the engine only after the buttons and the timer are wired to it.
    m_bp.attach(*this, m_engine);
}

bool StressTestWindow::bpEntryKeyEvent(QKeyEvent *k)
{
    // On key release only Backspace is handled: bpEntryBackspace rebuilds the text and the cursor
    // goes to the end; every other release goes on to the box.
    if (k->type() == QEvent::KeyRelease) {
        if (k->key() != Qt::Key_Backspace)
            return false;
        bpEdit->setText(bpEntryBackspace(bpEdit->text()));
        bpEdit->end(false);
        return true;
    }
    // Returning false lets these keys through to the box, so they keep working as usual.
    switch (k->key()) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Escape:
        return false;   // the window's arrow keys and exit key
    default:
        break;
    }
    // Return or Enter stores the entry, exactly as a click on the store button would.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        storeBpButton->click();
        return true;
    }
    // Every other key is swallowed; a digit rebuilds the text.
    const QString typed = k->text();
    // Only a single character from '0' to '9' is taken; bpEntryKey builds the new text from the
    // old text and that digit.
    if (typed.size() == 1 && typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9')) {
        bpEdit->setText(bpEntryKey(bpEdit->text(), typed[0]));
        bpEdit->end(false);
    }
    return true;
}

void StressTestWindow::holdTestClock()
{
    m_startTick = now();
}

bool StressTestWindow::automaticWanted() const
{
    return autoBpCheck->isChecked();
}

void StressTestWindow::setAutomaticWanted(bool on)
{
    autoBpCheck->setChecked(on);
}

void StressTestWindow::setStartButtonEnabled(bool on)
{
    measureBpButton->setEnabled(on);
}

void StressTestWindow::startPollTimer()
{
    bpPollTimer->start();
}

void StressTestWindow::stopPollTimer()
{
    bpPollTimer->stop();
}

void StressTestWindow::showReading(int seconds, int systolic, int diastolic)
{
    // One series per reading on the BP axis: a vertical bar from diastolic to systolic.
    auto *bar = new QLineSeries(hrGraph->chart());
    bar->setObjectName(QStringLiteral("bpReading"));
    bar->setColor(QColor(0x00, 0x80, 0x00));
    bar->setPointsVisible(true);
    // The BP axis shares the heart-rate graph's time axis, which is in minutes: 90 s gives x =
    // 1.5.
    const double x = seconds / 60.0;
    // A value of zero or less adds no point, so a reading with only one value shows as a single
    // dot.
    if (systolic > 0)
        bar->append(x, systolic);
    if (diastolic > 0)
        bar->append(x, diastolic);
    hrGraph->chart()->addSeries(bar);
    // The bar is recorded in m_addedHrSeries along with the graph's other added series.
    m_addedHrSeries << bar;
    bar->attachAxis(hrX);
    bar->attachAxis(bpY);
    thresholdLabel->setText(QStringLiteral("BP: %1/%2").arg(systolic).arg(diastolic));
    // The label turns red only above either limit: 230/90 and 180/115 are red, while 220/110 is
    // not.
    const bool high = systolic > 220 || diastolic > 110;
    thresholdLabel->setStyleSheet(high ? QStringLiteral("color: red") : QString());
}

void StressTestWindow::showNotice()
{
    // The notice is created on first use and then reused on every later call.
    if (!m_bpNotice)
        m_bpNotice = new BloodPressureProgressDialog(this, m_deps.mainWindow);
    m_bpNotice->show();
}

void StressTestWindow::closeNotice()
{
    // The user may have closed it already.
    if (m_bpNotice)
        m_bpNotice->close();
}

bool StressTestWindow::pumpUntil(const std::function<bool()> &done, int ms)
{
    // This forwards to the namespace-level pumpUntil and returns its result unchanged.
    return sirmon::pumpUntil(done, ms);
}

} // namespace sirmon
