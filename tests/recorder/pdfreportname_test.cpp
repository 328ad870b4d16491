// The PDF report's proposed file name: folded letters, and nothing of a
// patient's name that could leave the PDF folder.
#include "core/globals.h"
#include "recorder/pdfreportname.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(PdfReportName, ProposedNames)
{
    const QDateTime at(QDate(2024, 5, 6), QTime(7, 8, 59));
    struct Case
    {
        const char *family, *first, *expected;
    };
    const Case cases[] = {
        {"Kovács", "Ödön ", "Kovacs_Odon202405060708"},
        {"A:B", "x", "A_B_x202405060708"},
        {"../../etc", "x", "_.._etc_x202405060708"},
        {"a\\b<c>d", "e\"f*g?h[i]j|k", "a_b_c_d_e_f_g_h_i_j_k202405060708"},
        {"Tab\tNew\nLine", "\x01", "Tab_New_Line__202405060708"},
        {"...", "", "_202405060708"},
        {"Őrző Úrnő", "Éva", "Orzo_Urno_Eva202405060708"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(defaultPdfReportName(QString::fromUtf8(c.family), QString::fromUtf8(c.first), at),
                  QString::fromUtf8(c.expected))
            << c.family;
}
