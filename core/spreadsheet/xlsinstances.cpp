/*
 * Builds the three ready-configured spreadsheet writers. Each writer gets its BIFF version first,
 * then its cell formats appended in order, so a format's position is the formatIndex the windows
 * pass when writing cells. addFormat changes only boldness, text format, cell colour and vertical
 * alignment from a fresh format. The writers come back unopened: fileName and sheets must be set
 * before openFile.
 */
#include "core/spreadsheet/xlsinstances.h"

namespace sirmon {

namespace {

XlsCellFormat &addFormat(XlsWriter &w, bool bold, XlsTextFormat text, XlsColor colour, XlsVAlignment vert)
{
    XlsCellFormat &f = w.formats.add();
    if (bold)
        f.font.style += XlsFontStyle::Bold;
    f.textFormat = text;
    f.cellColor = colour;
    f.vertAlignment = vert;
    return f;
}

std::unique_ptr<XlsWriter> makeWriter(XlsVersion version)
{
    auto w = std::make_unique<XlsWriter>();
    w->setXlsVersion(version);
    return w;
}

} // namespace

std::unique_ptr<XlsWriter> makeScreeningXlsWriter()
{
    auto w = makeWriter(XlsVersion::Biff5);
    addFormat(*w, false, XlsTextFormat::Date, XlsColor::NoColor, XlsVAlignment::Top);
    addFormat(*w, true, XlsTextFormat::General, XlsColor::NoColor, XlsVAlignment::Top);
    addFormat(*w, false, XlsTextFormat::General, XlsColor::NoColor, XlsVAlignment::Top);
    return w;
}

std::unique_ptr<XlsWriter> makeViewerXlsWriter()
{
    auto w = makeWriter(XlsVersion::Biff8);
    addFormat(*w, true, XlsTextFormat::General, XlsColor::White, XlsVAlignment::Bottom);
    for (int i = 1; i <= 3; ++i)
        addFormat(*w, false, XlsTextFormat::General, XlsColor::White, XlsVAlignment::Bottom);
    return w;
}

std::unique_ptr<XlsWriter> makeStressReviewXlsWriter()
{
    auto w = makeWriter(XlsVersion::Biff8);
    addFormat(*w, true, XlsTextFormat::General, XlsColor::Color31, XlsVAlignment::Bottom);
    addFormat(*w, false, XlsTextFormat::General, XlsColor::White, XlsVAlignment::Bottom);
    addFormat(*w, false, XlsTextFormat::General, XlsColor::White, XlsVAlignment::Bottom);
    // A user-defined format: writeFormats writes this text as number format 59 + 3 = 62, which the
    // XF of format 3 points at.
    addFormat(*w, false, XlsTextFormat::UserDefined, XlsColor::White, XlsVAlignment::Bottom).textFormatUser = QStringLiteral(" MM:SS");
    return w;
}

} // namespace sirmon
