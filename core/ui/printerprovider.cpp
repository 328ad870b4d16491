#include "core/ui/printerprovider.h"

#include "core/debuglog.h"

#include <QPrinter>

namespace sirmon {

std::function<QList<QPrinterInfo>()> PrinterProvider::PrinterList;
std::function<std::unique_ptr<QPrinter>(int index)> PrinterProvider::TestPrinter;

QString PrinterProvider::NameOf(int index, const QList<QPrinterInfo> &printers, const QPrinterInfo &defaultPrinter)
{
    if (index == -1)
        return defaultPrinter.isNull() ? QString() : defaultPrinter.printerName();
    if (index < 0 || index >= printers.size())
        return {};
    return printers.at(index).printerName();
}

std::unique_ptr<QPrinter> PrinterProvider::Open(int index)
{
    if (TestPrinter) {
        if (auto p = TestPrinter(index))
            return p;
        throw PrinterError();
    }
    // A printer that has just been added or woken may be missing from the
    // first list; one second look before the error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QList<QPrinterInfo> printers = PrinterList ? PrinterList() : QPrinterInfo::availablePrinters();
        const QPrinterInfo def = PrinterList ? (printers.isEmpty() ? QPrinterInfo() : printers.first())
                                             : QPrinterInfo::defaultPrinter();
        const QString name = NameOf(index, printers, def);
        if (name.isEmpty())
            continue;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setPrinterName(name);
        if (printer->isValid() && printer->printerName() == name)
            return printer;
    }
    WriteDebugLog(QStringLiteral("printer %1 not available").arg(index));
    throw PrinterError();
}

} // namespace sirmon
