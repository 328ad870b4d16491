// The review window's reports: what it shows gathered for the printout and
// the ST list file.
#include "stress/ui/viewergoform.h"

#include "core/dberror.h"
#include "core/dialogs.h"
#include "core/settingsglobals.h"
#include "core/ui/ecdatagrid.h"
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
StListTable gridTable(const TECDataGrid *grid)
{
    // Both the printout and the ST list file get the same table built here, so what they show
    // always matches the grid on screen.
    StListTable t;
    for (int c = 0; c < grid->ColCount(); ++c)
        t.titles << grid->Cells(c, 0);
    // A grid holding only its title row gives an empty rows list, and each row gets ColCount
    // cells, so titles and rows stay the same width.
    for (int r = 1; r < grid->RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->ColCount(); ++c)
            row << grid->Cells(c, r);
        t.rows.push_back(row);
    }
    return t;
}

// Tells the printer how to draw the time graph's series number `index`, by the series' object
// name: "load" and "recovery" get their own roles, and any other name is drawn as heart rate. That
// includes an index past the end, whose name reads empty.
GraphSeriesRole timeGraphRole(const QChart &chart, int index)
{
    const QString name = chart.series().value(index) ? chart.series().value(index)->objectName() : QString();
    if (name == QLatin1String("load"))
        return GraphSeriesRole::Load;
    if (name == QLatin1String("recovery"))
        return GraphSeriesRole::RecoveryMark;
    return GraphSeriesRole::HeartRate;
}

// The printer [Main] Printer names, for the error dialog.
QString configuredPrinterName()
{
    // With a PrinterList hook set, its list is used and its first entry stands as the default, or
    // a null printer if the list is empty. Without the hook, the system's printers and its default
    // printer are used.
    const QList<QPrinterInfo> printers =
        PrinterProvider::PrinterList ? PrinterProvider::PrinterList() : QPrinterInfo::availablePrinters();
    const QPrinterInfo def = PrinterProvider::PrinterList ? (printers.isEmpty() ? QPrinterInfo() : printers.first())
                                                          : QPrinterInfo::defaultPrinter();
    return PrinterProvider::NameOf(PrinterIndex, printers, def);
}

} // namespace

void TViewErgoForm::printReport()
{
    // Everything the report needs is gathered before printing starts: patient and doctor come from
    // the host, date and opinion from the database, then the results panel and both grids.
    StressReportData d;
    d.familyName = m_host.patientName();
    d.givenName = m_host.patientFirstName();
    // An invalid birth date is carried as a null QDateTime; a valid one is carried as its
    // midnight.
    const QDate birth = m_host.patientBirthDate();
    d.birthDate = birth.isValid() ? QDateTime(birth, QTime(0, 0)) : QDateTime();
    d.doctor = m_host.doctorName();
    d.doctorAddress = m_host.doctorAddress();
    d.diagnosis = m_host.diagnosis();
    // The date and opinion are read from the stored row of the viewed ECG rather than from the
    // window. A DbError shows its message and nothing is printed.
    try {
        d.testDate = ReadTestDate(m_host.database(), m_host.viewedEcgCode());
        d.opinion = ReadTestOpinion(m_host.database(), m_host.viewedEcgCode());
    } catch (const DbError &e) {
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
        return;
    }
    // The results panel as it reads.
    StressReviewResults shown;
    // Each value is copied as its label reads, so the printout shows exactly what the panel shows,
    // blank labels included.
    shown.e_program = e_program->text();
    shown.l_startw = l_startw->text();
    shown.l_maxw = l_maxw->text();
    shown.l_interval = l_interval->text();
    shown.l_incw = l_incw->text();
    shown.l_handincw = l_handincw->text();
    shown.l_recW = l_recW->text();
    shown.l_recint = l_recint->text();
    shown.st_label = st_label->text();
    // l_cont has no value of its own; its state is whether it is shown. isHidden reads only the
    // label's own hidden flag, so the answer does not depend on whether the window is visible at
    // the moment.
    shown.l_cont = !l_cont->isHidden();
    shown.l_elvartHR = l_elvartHR->text();
    shown.l_tenymaxw = l_tenymaxw->text();
    shown.l_MET = l_MET->text();
    shown.l_maxhr = l_maxhr->text();
    shown.l_startrec = l_startrec->text();
    shown.VisszaallasHrLabel = VisszaallasHrLabel->text();
    shown.VisszaAllasTimeLabel = VisszaAllasTimeLabel->text();
    // The captions as they read too: the language file may have changed them.
    StressResultCaptions captions;
    // Each value label is paired with the caption field it fills; m_captionOf leads from the value
    // label to the caption label beside it.
    const std::pair<const QLabel *, QString *> captionOf[] = {
        {e_program, &captions.program},       {l_startw, &captions.startW},
        {l_maxw, &captions.maxW},             {l_incw, &captions.incW},
        {l_handincw, &captions.handIncW},     {l_interval, &captions.interval},
        {l_recW, &captions.recW},             {l_recint, &captions.recInterval},
        {st_label, &captions.stPosition},     {l_elvartHR, &captions.expectedHr},
        {l_maxhr, &captions.maxHr},           {l_tenymaxw, &captions.maxLoad},
        {l_MET, &captions.met},               {l_startrec, &captions.recoveryStart},
        {VisszaallasHrLabel, &captions.recoveryHr}, {VisszaAllasTimeLabel, &captions.recoveryTime},
    };
    // A value with no caption in m_captionOf leaves its caption field as StressResultCaptions
    // starts it.
    for (const auto &[value, caption] : captionOf)
        if (const QLabel *c = m_captionOf.value(value))
            *caption = c->text();
    // The continuous-test mark has no separate caption, so its own label text serves as the
    // caption.
    captions.continuous = l_cont->text();
    captions.resultsTitle = EredmenyLabel->text();
    SetReportResults(d, shown, captions);
    d.st = gridTable(stgrid);
    d.bp = gridTable(bpgrid);

    // The three check boxes choose the three fixed parts of the report.
    StressPrintChoice choice;
    choice.trends = cb_elsolap->isChecked();
    choice.stPicture = cb_masodiklap->isChecked();
    choice.tables = cb_harmadiklap->isChecked();
    // Each checked row of lb_time adds one snapshot, given by its row index and its text as
    // listed.
    for (int i = 0; i < lb_time->count(); ++i)
        if (lb_time->item(i)->checkState() == Qt::Checked)
            choice.snapshots.push_back({i, lb_time->item(i)->text()});

    StressPrintSources src;
    src.review = &review;
    src.layout = layout;
    src.left = layout.FLeft;
    // The ST picture is printed at the size it was last drawn at for the screen.
    src.stPictureSize = st_imgImage.size();
    src.filters = pressedFilters();
    // The charts are rendered only when printing calls for them. Both charts get the same 1.25
    // passed to RenderChartForPrint.
    src.timeGraph = [this] {
        QChart &chart = *TerhelesGraph->chart();
        return RenderChartForPrint(chart, 1.25, [&chart](int i) { return timeGraphRole(chart, i); });
    };
    // Every series of the heart-rate-over-load graph is drawn in the load role.
    src.loadGraph = [this] {
        return RenderChartForPrint(*hr_terhgraph->chart(), 1.25, [](int) { return GraphSeriesRole::Load; });
    };
    // Only schedules a repaint of both charts' viewports, for after they have been rendered for
    // print.
    src.restoreScreen = [this] {
        TerhelesGraph->viewport()->update();
        hr_terhgraph->viewport()->update();
    };
    PrintStressReport(d, choice, src, PrinterIndex, configuredPrinterName());
}

void TViewErgoForm::saveStList()
{
    // The ST grid is taken as it reads at the moment of saving, with the patient's names and the
    // viewed code passed beside it.
    SaveStListInteractive(this, m_host.database(), m_host.viewedEcgCode(), m_host.patientName(),
                          m_host.patientFirstName(), gridTable(stgrid), stListSeams);
}

} // namespace sirmon
