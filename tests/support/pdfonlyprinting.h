// A machine without printers: the printer provider offers its PDF output
// through a print dialog the test answers, and the offered files are kept.
#pragma once
#include "core/settingsglobals.h"
#include "core/ui/printerprovider.h"

#include <QDir>
#include <QPrinter>
#include <QStringList>
#include <gtest/gtest.h>

namespace testenv {

class PdfOnlyPrinting
{
public:
    // PDF files go to `pdfFolder` (made here), the configured PDF folder.
    explicit PdfOnlyPrinting(const QString &pdfFolder)
    {
        using sirmon::PrinterProvider;
        PrinterProvider::testPrinter = nullptr;
        PrinterProvider::printerList = [] { return QList<QPrinterInfo>(); };
        sirmon::PDFDir = pdfFolder;
        EXPECT_TRUE(QDir().mkpath(pdfFolder));
        PrinterProvider::printDialog = [this](QPrinter &p) {
            EXPECT_EQ(p.outputFormat(), QPrinter::PdfFormat);
            offered << p.outputFileName();
            return accept;
        };
    }
    ~PdfOnlyPrinting()
    {
        sirmon::PrinterProvider::printDialog = nullptr;
        sirmon::PrinterProvider::printerList = nullptr;
    }
    PdfOnlyPrinting(const PdfOnlyPrinting &) = delete;
    PdfOnlyPrinting &operator=(const PdfOnlyPrinting &) = delete;

    bool accept = false;   // the dialog's answer
    QStringList offered;   // the files the dialog proposed, in order
};

} // namespace testenv
