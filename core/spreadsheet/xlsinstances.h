// The program's three spreadsheet writers, configured as their windows use them.
#pragma once
#include "core/spreadsheet/xlswrite.h"

#include <memory>

namespace sirmon {

// Screening statistics of the main window (BIFF5): 0 date, 1 bold, 2 plain.
std::unique_ptr<XlsWriter> makeScreeningXlsWriter();
// Viewer reports (BIFF8): 0 bold, 1 to 3 plain, on white.
std::unique_ptr<XlsWriter> makeViewerXlsWriter();
// Stress review lists (BIFF8): 0 bold on grey, 1 and 2 plain, 3 " MM:SS".
std::unique_ptr<XlsWriter> makeStressReviewXlsWriter();

} // namespace sirmon
