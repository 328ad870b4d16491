#include "core/components/xlsinstances.h"

namespace sirmon {

namespace {

TCellFormat &addFormat(TXLSWrite &w, bool bold, TTextFormat text, TExcelColor colour, TCellVertAlignment vert)
{
    TCellFormat &f = w.Formats.Add();
    if (bold)
        f.Font.Style += xfsBold;
    f.TextFormat = text;
    f.CellColor = colour;
    f.VertAlignment = vert;
    return f;
}

std::unique_ptr<TXLSWrite> makeWriter(TXLSVersion version)
{
    auto w = std::make_unique<TXLSWrite>();
    w->setXLSVersion(version);
    return w;
}

} // namespace

std::unique_ptr<TXLSWrite> makeScreeningXlsWriter()
{
    auto w = makeWriter(xls50);
    addFormat(*w, false, tfDate, xcNoColor, cvaTop);
    addFormat(*w, true, tfGeneral, xcNoColor, cvaTop);
    addFormat(*w, false, tfGeneral, xcNoColor, cvaTop);
    return w;
}

std::unique_ptr<TXLSWrite> makeViewerXlsWriter()
{
    auto w = makeWriter(xls97);
    addFormat(*w, true, tfGeneral, xcWhite, cvaBottom);
    for (int i = 1; i <= 3; ++i)
        addFormat(*w, false, tfGeneral, xcWhite, cvaBottom);
    return w;
}

std::unique_ptr<TXLSWrite> makeStressReviewXlsWriter()
{
    auto w = makeWriter(xls97);
    addFormat(*w, true, tfGeneral, xc31, cvaBottom);
    addFormat(*w, false, tfGeneral, xcWhite, cvaBottom);
    addFormat(*w, false, tfGeneral, xcWhite, cvaBottom);
    addFormat(*w, false, tfUser, xcWhite, cvaBottom).TextFormatUser = QStringLiteral(" MM:SS");
    return w;
}

} // namespace sirmon
