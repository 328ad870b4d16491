// Where no printer is installed, printing offers Qt's PDF output in its own
// print dialog; a cancelled dialog prints nothing and says nothing.
#include "core/settingsglobals.h"
#include "core/ui/printerprovider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// The provider is made to see no installed printer: there is no test printer, the printer list is
// empty, and the PDF folder is a temporary directory. TearDown clears the list hook and the folder
// so that later tests see the real ones.
class NoPrinterInstalled : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        PrinterProvider::testPrinter = nullptr;
        PrinterProvider::printerList = [] { return QList<QPrinterInfo>(); };
        PDFDir = dir.path();
    }
    void TearDown() override
    {
        PrinterProvider::printerList = nullptr;
        PDFDir.clear();
    }

    // Opens the printer while Qt's print dialog is answered from inside its
    // modal loop; the output the dialog offered is kept in `format` and `file`.
    std::unique_ptr<QPrinter> openAnswering(bool accept, QPrinter::OutputFormat &format, QString &file, int &shown)
    {
        // Polling every 20 ms finds the print dialog once it is visible, and each sighting is
        // counted and answered, so a shown count of 1 means the dialog opened exactly once.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            ++shown;
            format = d->printer()->outputFormat();
            file = d->printer()->outputFileName();
            accept ? d->accept() : d->reject();
        });
        poll.start();
        // The dialog never answered would hang the test: a bounded guard.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "the print dialog was still open after 10 s";
                w->close();
            }
        });
        guard.start(10000);
        // open blocks in the dialog's modal loop, where both timers run; the timers are destroyed
        // only after it returns.
        return PrinterProvider::open(-1, QStringLiteral("Vistu Kovács Éva"));
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(NoPrinterInstalled, QtsPrintDialogOffersANewPdfFileInThePdfFolder)
{
    // A file of that name is there already: the offer does not overwrite it.
    QFile taken(dir.filePath(QStringLiteral("VistuKovacsEva.pdf")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("mine");
    taken.close();

    QPrinter::OutputFormat format = QPrinter::NativeFormat;
    QString offered;
    int shown = 0;
    std::unique_ptr<QPrinter> printer = openAnswering(true, format, offered, shown);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(format, QPrinter::PdfFormat);
    // The name is the document name with spaces and accents dropped, and (2) is added because the
    // plain name is already taken.
    const QString expected = dir.filePath(QStringLiteral("VistuKovacsEva (2).pdf"));
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(printer->outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer->outputFileName(), expected);
    {
        // The painter writes the PDF while it draws and finishes it when it is destroyed at the
        // end of the block, before the file is read.
        QPainter p(printer.get());
        p.drawText(100, 100, QStringLiteral("ÉS TÖBB"));
    }
    QFile pdf(expected);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    QFile mine(dir.filePath(QStringLiteral("VistuKovacsEva.pdf")));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("mine"));
}

TEST_F(NoPrinterInstalled, CancelledDialogIsACancelNotAnError)
{
    QPrinter::OutputFormat format = QPrinter::NativeFormat;
    QString offered;
    int shown = 0;
    // A cancelled dialog makes open throw PrinterError, and its cancelled() tells a cancel apart
    // from a failure.
    try {
        openAnswering(false, format, offered, shown);
        ADD_FAILURE() << "a cancelled print dialog gave a printer";
    } catch (const PrinterError &e) {
        EXPECT_TRUE(e.cancelled());
    }
    EXPECT_EQ(shown, 1);
    // The cancelled dialog left no file in the folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(PrinterProviderFiles, ProposedPdfFileIsAPlainNameInItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case { const char *document; const char *file; };
    // Colons and spaces are dropped and accents made plain; dots and path separators are removed
    // so the file cannot leave its folder, and a name with nothing usable left falls back to a
    // fixed default.
    for (const Case c : {Case{"Vistu: Őri Ádám", "VistuOriAdam.pdf"}, Case{"../../etc/passwd", "etcpasswd.pdf"},
                         Case{"", "Vistu.pdf"}, Case{"*?:", "Vistu.pdf"}}) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(PrinterProvider::proposedPdfFile(dir.path(), QString::fromUtf8(c.document)),
                  dir.filePath(QString::fromLatin1(c.file)));
    }
}
