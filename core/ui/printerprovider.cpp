/*
 * Chooses the printer a report goes to. When the testPrinter seam is set, open() takes its
 * printer. Otherwise it resolves the index against the printer list in two attempts and keeps the
 * first printer that accepts the name. If neither attempt saw any printer or default, the user
 * gets Qt's print dialog preset to a new PDF file, and cancelling throws a cancelled PrinterError.
 */
#include "core/ui/printerprovider.h"

#include "core/debuglog.h"
#include "core/settingsglobals.h"
#include "core/textutil.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

namespace sirmon {

std::function<QList<QPrinterInfo>()> PrinterProvider::printerList;
std::function<std::unique_ptr<QPrinter>(int index)> PrinterProvider::testPrinter;
std::function<bool(QPrinter &)> PrinterProvider::printDialog;

namespace {

// Where no printer is installed, a file is what a print can become: Qt's
// print dialog shows its PDF output, preset to a new file the user may rename.
std::unique_ptr<QPrinter> chosenPdfOutput(const QString &documentName)
{
    // The PDF folder is used only when it names an existing directory.
    const QString folder = !PDFDir.isEmpty() && QFileInfo(PDFDir).isDir() ? PDFDir : QDir::homePath();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(PrinterProvider::proposedPdfFile(folder, documentName));
    printer->setDocName(documentName);
    bool accepted = false;
    if (PrinterProvider::printDialog) {
        accepted = PrinterProvider::printDialog(*printer);
    } else {
        QPrintDialog dialog(printer.get(), QApplication::activeWindow());
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        throw PrinterError(true);
    return printer;
}

} // namespace

QString PrinterProvider::nameOf(int index, const QList<QPrinterInfo> &printers, const QPrinterInfo &defaultPrinter)
{
    // -1 means the default printer; a null default gives an empty name, as an out-of-range index
    // does.
    if (index == -1)
        return defaultPrinter.isNull() ? QString() : defaultPrinter.printerName();
    if (index < 0 || index >= printers.size())
        return {};
    return printers.at(index).printerName();
}

// Example: with "Report.pdf" and "Report (2).pdf" taken, the result is "Report (3).pdf". After
// "(999)" the search stops and returns that path whether or not it exists.
QString PrinterProvider::proposedPdfFile(const QString &folder, const QString &documentName)
{
    QString base = safeFileName(documentName);
    if (base.isEmpty())
        base = QStringLiteral("Vistu");
    const QDir dir(folder);
    QString path = dir.filePath(base + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
    return path;
}

std::unique_ptr<QPrinter> PrinterProvider::open(int index, const QString &documentName)
{
    if (testPrinter) {
        if (auto p = testPrinter(index))
            return p;
        // A test seam that returns no printer counts as an ordinary, not cancelled, error.
        throw PrinterError();
    }
    // A printer that has just been added or woken may be missing from the
    // first list; one second look before the error.
    bool nonePresent = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QList<QPrinterInfo> printers = printerList ? printerList() : QPrinterInfo::availablePrinters();
        // With the list seam set, its first printer stands in for the system default.
        const QPrinterInfo def = printerList ? (printers.isEmpty() ? QPrinterInfo() : printers.first())
                                             : QPrinterInfo::defaultPrinter();
        // Stays true only if every attempt found an empty list and a null default.
        nonePresent = nonePresent && printers.isEmpty() && def.isNull();
        const QString name = nameOf(index, printers, def);
        if (name.isEmpty())
            continue;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setPrinterName(name);
        // The name is read back so that only the printer actually named is accepted.
        if (printer->isValid() && printer->printerName() == name)
            return printer;
    }
    if (nonePresent)
        return chosenPdfOutput(documentName);
    writeDebugLog(QStringLiteral("printer %1 not available").arg(index));
    throw PrinterError();
}

} // namespace sirmon
