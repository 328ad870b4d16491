// The printer a report goes to: the one `PrinterIndex` names in the system's
// printer list, or the system's default for -1; with no printer installed,
// Qt's print dialog with its PDF output. The main window's settings read pass
// resolves the index by the same rule.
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
    // `cancelled`: the user closed the print dialog; nothing to tell.
    explicit PrinterError(bool cancelled = false)
        : std::runtime_error("Error loading printer driver!"), m_cancelled(cancelled) {}
    QString message() const { return QStringLiteral("Error loading printer driver!"); }
    bool cancelled() const { return m_cancelled; }

private:
    bool m_cancelled;
};

class PrinterProvider
{
public:
    // The printer of `index` (-1: the default) in high resolution. Looked up
    // twice before giving up; then PrinterError, before anything is drawn.
    // Where no printer is installed at all, the print dialog offers a PDF file
    // named after `documentName` in the PDF folder or the home folder.
    static std::unique_ptr<QPrinter> open(int index, const QString &documentName = QString());

    // The printer name of `index` in `printers`, empty when there is none:
    // -1 takes the default printer's name.
    static QString nameOf(int index, const QList<QPrinterInfo> &printers, const QPrinterInfo &defaultPrinter);

    // A file for the PDF output that overwrites nothing: `documentName`
    // (characters a file name cannot hold replaced) + ".pdf" in `folder`,
    // numbered when taken.
    static QString proposedPdfFile(const QString &folder, const QString &documentName);

    // Seams: the printer list the lookup sees, a printer given instead of
    // the system's (a PDF printer in tests), and the print dialog's run
    // (unset: Qt's print dialog; true when accepted).
    static std::function<QList<QPrinterInfo>()> printerList;
    static std::function<std::unique_ptr<QPrinter>(int index)> testPrinter;
    static std::function<bool(QPrinter &)> printDialog;
};

} // namespace sirmon
