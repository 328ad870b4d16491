/*
 * Builds three spreadsheet writers, each with a file version and a fixed list of cell formats. A
 * caller picks a format by its index in that list, so the order of the addFormat calls fixes the
 * meaning of the numbers 0, 1, 2 and 3.
 */
#include "core/components/xlsinstances.h"

namespace sirmon {

namespace {

// Appends a format and returns it so that a caller can set more fields. Use the reference before
// the next add, because the list is a vector.
XlsCellFormat &addFormat(XlsWriter &w, bool bold, TTextFormat text, TExcelColor colour, TCellVertAlignment vert)
{
    XlsCellFormat &f = w.formats.add();
    if (bold)
        f.font.style += xfsBold;
    f.textFormat = text;
    f.cellColor = colour;
    f.vertAlignment = vert;
    return f;
}

std::unique_ptr<XlsWriter> makeWriter(TXLSVersion version)
{
    auto w = std::make_unique<XlsWriter>();
    w->setXLSVersion(version);
    return w;
}

} // namespace

std::unique_ptr<XlsWriter> makeScreeningXlsWriter()
{
    auto w = makeWriter(xls50);
    addFormat(*w, false, tfDate, xcNoColor, cvaTop);
    addFormat(*w, true, tfGeneral, xcNoColor, cvaTop);
    addFormat(*w, false, tfGeneral, xcNoColor, cvaTop);
    return w;
}

std::unique_ptr<XlsWriter> makeViewerXlsWriter()
{
    auto w = makeWriter(xls97);
    addFormat(*w, true, tfGeneral, xcWhite, cvaBottom);
    for (int i = 1; i <= 3; ++i)
        addFormat(*w, false, tfGeneral, xcWhite, cvaBottom);
    return w;
}

std::unique_ptr<XlsWriter> makeStressReviewXlsWriter()
{
    auto w = makeWriter(xls97);
    addFormat(*w, true, tfGeneral, xc31, cvaBottom);
    addFormat(*w, false, tfGeneral, xcWhite, cvaBottom);
    addFormat(*w, false, tfGeneral, xcWhite, cvaBottom);
    // The returned reference is used at once to give this tfUser format its format text.
    addFormat(*w, false, tfUser, xcWhite, cvaBottom).textFormatUser = QStringLiteral(" MM:SS");
    return w;
}

} // namespace sirmon
