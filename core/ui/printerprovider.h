// The printer a report goes to: the one `PrinterIndex` names in the system's
// printer list, or the system's default for -1. The main window's settings
// read pass resolves the index by the same rule.
#pragma once
#include <QList>
#include <QPrinterInfo>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QPrinter;

namespace sirmon {

class PrinterError : public std::runtime_error
{
public:
    PrinterError() : std::runtime_error("Error loading printer driver!") {}
    QString message() const { return QStringLiteral("Error loading printer driver!"); }
};

class PrinterProvider
{
public:
    // The printer of `index` (-1: the default) in high resolution. Looked up
    // twice before giving up; then PrinterError, before anything is drawn.
    static std::unique_ptr<QPrinter> Open(int index);

    // The printer name of `index` in `printers`, empty when there is none:
    // -1 takes the default printer's name.
    static QString NameOf(int index, const QList<QPrinterInfo> &printers, const QPrinterInfo &defaultPrinter);

    // Seams: the printer list the lookup sees, and a printer given instead of
    // the system's (a PDF printer in tests).
    static std::function<QList<QPrinterInfo>()> PrinterList;
    static std::function<std::unique_ptr<QPrinter>(int index)> TestPrinter;
};

} // namespace sirmon
