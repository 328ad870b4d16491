// The review window's reports: what it shows gathered for the printout and
// the ST list file.
#include "stress/ui/stressreviewwindow.h"

#include "core/dberror.h"
#include "core/dialogs.h"
#include "core/settingsglobals.h"
#include "core/ui/datagrid.h"
#include "core/ui/printerprovider.h"
#include "stress/ui/stressprint.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPrinterInfo>
#include <QTableWidget>

namespace sirmon {

namespace {

// A grid's title row and the rows below it, as their cells read.
// The grid as printed and exported: the column titles, then rows 1 on.
StListTable gridTable(const DataGrid *grid)
{
    // Column titles come from row 0, and data rows from row 1 on, read column by column through
    // cells(c, r); a grid holding only its title row gives titles and no rows.
    StListTable t;
    for (int c = 0; c < grid->colCount(); ++c)
        t.titles << grid->cells(c, 0);
    // For example, with colCount 2 and rowCount 3 this yields two titles and two rows of two cells
    // each.
    for (int r = 1; r < grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->colCount(); ++c)
            row << grid->cells(c, r);
        t.rows.push_back(row);
    }
    return t;
}

// The printer [Main] Printer names, for the error dialog.
QString configuredPrinterName()
{
    // When PrinterProvider::printerList is set, its list stands in for the system's and its first
    // entry counts as the default (a null QPrinterInfo if the list is empty); otherwise Qt's
    // available and default printers are used.
    const QList<QPrinterInfo> printers =
        PrinterProvider::printerList ? PrinterProvider::printerList() : QPrinterInfo::availablePrinters();
    const QPrinterInfo def = PrinterProvider::printerList ? (printers.isEmpty() ? QPrinterInfo() : printers.first())
                                                          : QPrinterInfo::defaultPrinter();
    return PrinterProvider::nameOf(PrinterIndex, printers, def);
}

} // namespace

// Gathers the patient and doctor from the host, the test date and opinion from the database, the
// results panel and grids as shown, and the print checkboxes, then hands all of it to
// printStressReport.
void StressReviewWindow::printReport()
{
    StressReportData d;
    d.familyName = m_host.patientName();
    d.givenName = m_host.patientFirstName();
    const QDate birth = m_host.patientBirthDate();
    // An invalid birth date becomes a null QDateTime instead of midnight on an invalid day.
    d.birthDate = birth.isValid() ? QDateTime(birth, QTime(0, 0)) : QDateTime();
    d.doctor = m_host.doctorName();
    d.doctorAddress = m_host.doctorAddress();
    d.diagnosis = m_host.diagnosis();
    // A database failure shows its message and ends the print before anything is sent.
    try {
        d.testDate = readTestDate(m_host.database(), m_host.viewedEcgCode());
        d.opinion = readTestOpinion(m_host.database(), m_host.viewedEcgCode());
    } catch (const DbError &e) {
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return;
    }
    // The results panel as it reads.
    StressReviewResults shown;
    shown.program = programLabel->text();
    shown.startW = startWLabel->text();
    shown.maxW = maxWLabel->text();
    shown.interval = intervalLabel->text();
    shown.incW = incWLabel->text();
    shown.handIncW = handIncWLabel->text();
    shown.recW = recWLabel->text();
    shown.recInterval = recIntervalLabel->text();
    shown.stPosition = stPositionLabel->text();
    // The continuous flag is read from whether its label is hidden, not from its text.
    shown.continuous = !continuousLabel->isHidden();
    shown.expectedHr = expectedHrLabel->text();
    shown.maxLoad = maxLoadLabel->text();
    shown.met = metLabel->text();
    shown.maxHr = maxHrLabel->text();
    shown.recoveryStart = recoveryStartLabel->text();
    shown.recoveryHr = recoveryHrLabel->text();
    shown.recoveryTime = recoveryTimeLabel->text();
    // The captions as they read too: the language file may have changed them.
    StressResultCaptions captions;
    const std::pair<const QLabel *, QString *> captionOf[] = {
        {programLabel, &captions.program},       {startWLabel, &captions.startW},
        {maxWLabel, &captions.maxW},             {incWLabel, &captions.incW},
        {handIncWLabel, &captions.handIncW},     {intervalLabel, &captions.interval},
        {recWLabel, &captions.recW},             {recIntervalLabel, &captions.recInterval},
        {stPositionLabel, &captions.stPosition},     {expectedHrLabel, &captions.expectedHr},
        {maxHrLabel, &captions.maxHr},           {maxLoadLabel, &captions.maxLoad},
        {metLabel, &captions.met},               {recoveryStartLabel, &captions.recoveryStart},
        {recoveryHrLabel, &captions.recoveryHr}, {recoveryTimeLabel, &captions.recoveryTime},
    };
    // Each caption is found through m_captionOf; a value label with no caption entry leaves that
    // caption field as constructed.
    for (const auto &[value, caption] : captionOf)
        if (const QLabel *c = m_captionOf.value(value))
            *caption = c->text();
    // The continuous label and the results title have no separate caption, so their own text is
    // the caption.
    captions.continuous = continuousLabel->text();
    captions.resultsTitle = resultsTitleLabel->text();
    setReportResults(d, shown, captions);
    d.st = gridTable(stGrid);
    d.bp = gridTable(bpGrid);

    StressPrintChoice choice;
    choice.trends = printTrendsCheck->isChecked();
    choice.stPicture = printStCheck->isChecked();
    choice.tables = printTablesCheck->isChecked();
    // Only rows checked in the raw snapshot list are printed, each passed with its row index and
    // list text.
    for (int i = 0; i < rawSnapshotList->count(); ++i)
        if (rawSnapshotList->item(i)->checkState() == Qt::Checked)
            choice.snapshots.push_back({i, rawSnapshotList->item(i)->text()});

    StressPrintSources src;
    src.review = &review;
    src.layout = layout;
    src.left = layout.left;
    src.stPictureSize = stTrendImage.size();
    src.filters = pressedFilters();
    // The time graph is rendered at 1.25 scale only when the printout asks for it; its series are
    // told apart by pointer, so only m_loadLine and m_recoveryLine get their own roles and every
    // other series prints as heart rate.
    src.timeGraph = [this] {
        QChart &chart = *loadGraph->chart();
        return renderChartForPrint(chart, 1.25, [this, &chart](int i) {
            const QAbstractSeries *s = chart.series().value(i);
            if (s && s == m_loadLine)
                return GraphSeriesRole::Load;
            if (s && s == m_recoveryLine)
                return GraphSeriesRole::RecoveryMark;
            return GraphSeriesRole::HeartRate;
        });
    };
    src.loadGraph = [this] {
        // Every series of the heart-rate-over-load graph prints in the load role.
        return renderChartForPrint(*hrLoadGraph->chart(), 1.25, [](int) { return GraphSeriesRole::Load; });
    };
    // Repaints both chart viewports after they have been rendered for print.
    src.restoreScreen = [this] {
        loadGraph->viewport()->update();
        hrLoadGraph->viewport()->update();
    };
    // The configured printer's name is passed along for the error dialog.
    printStressReport(d, choice, src, PrinterIndex, configuredPrinterName());
}

void StressReviewWindow::saveStList()
{
    // The ST grid goes out in the same title-plus-rows form as the printout; stListSeams supply
    // the file name and spreadsheet writer.
    saveStListInteractive(this, m_host.database(), m_host.viewedEcgCode(), m_host.patientName(),
                          m_host.patientFirstName(), gridTable(stGrid), stListSeams);
}

} // namespace sirmon
