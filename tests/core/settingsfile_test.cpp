/*
 * Checks reading and writing of ekg_2.ini against a table of every key. For each key, keyTable
 * holds its section, type and default, whether the write pass saves it, a file value v1, a changed
 * value v2, and a Target naming the global it fills. globalText turns a global back into the
 * file's spelling, normalized turns expected text into that form, setGlobal assigns globals, and
 * iniBytes builds a CR LF Windows-1250 file. The SettingsFile fixture, built on SettingsScratch,
 * gives the file path and the dialogs list. Each test writes bytes, reads, checks globals and
 * dialogs, and often writes back and inspects the bytes.
 */
#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/filtercoeffs.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/scrambledint.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "tests/core/settingsscratch.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <cmath>
#include <locale>
#include <cstring>
#include <functional>
#include <map>
#include <unistd.h>
#include <atomic>
#include <variant>

using namespace sirmon;

// PrintTo lives in Qt's namespace, so googletest finds it through argument lookup and prints a
// failing QString as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// ---- every key of ekg_2.ini, from the file's description ----

enum class T { Int, Bool, Str, Real, Scrambled, Row, Address, None };
// No: read, and its line is left as found. Yes: written from its global. AsOne: written as 1
// whatever was read. Deleted: removed by the write pass.
enum class Saved { No, Yes, AsOne, Deleted };

// Digits sit at row[1] to row[digits]; row[0] is not part of the text.
struct RowRef { std::uint8_t *row; int digits; };
using Target = std::variant<std::monostate, int *, bool *, QString *, long double *, RowRef, std::atomic<int> *>;

// Integer globals: plain, or atomic where another thread reads them.
int intOf(const Target &t)
{
    // Globals read by another thread are std::atomic<int>, so both alternatives must be handled;
    // any other alternative makes std::get throw.
    if (const auto *a = std::get_if<std::atomic<int> *>(&t))
        return (*a)->load();
    return *std::get<int *>(t);
}

void setInt(const Target &t, int v)
{
    if (const auto *a = std::get_if<std::atomic<int> *>(&t))
        (*a)->store(v);
    else
        *std::get<int *>(t) = v;
}

struct Key
{
    QString section;
    QString key;
    T type;
    QString def;    // "<ProgramDir>" and "~/" stand for those folders
    Saved saved;
    QString v1;     // a value other than the default, in a prepared file
    QString v2;     // what the global is changed to before the write pass
    // monostate marks a key with no global to compare; BTaddr is still checked, through BTAddr and
    // addressText.
    Target target;
};

// Only the exact "<ProgramDir>" and a leading "~/" are replaced; any other text is returned
// unchanged.
QString expand(const QString &def)
{
    if (def == QLatin1String("<ProgramDir>"))
        return ProgramDir;
    if (def.startsWith(QLatin1String("~/")))
        return QDir::homePath() + def.mid(1);
    return def;
}

std::vector<Key> keyTable()
{
    const auto S = [](const char *s) { return QString::fromUtf8(s); };
    // Each row gives section, key, type, default, save rule, file value v1, write-pass value v2
    // (left empty for keys that are not saved) and target.
    std::vector<Key> k{
        {S("COM"), S("W4C"), T::Int, S("5000"), Saved::No, S("4000"), {}, &ComW4C},
        {S("COM"), S("W4C2"), T::Int, S("5000"), Saved::No, S("4500"), {}, &ComW4C2},
        {S("Main"), S("GDTDir"), T::Str, S("<ProgramDir>"), Saved::Yes, S("c:\\gdt\\in"), S("/srv/gdt"), &GDTDir},
        {S("Main"), S("GDTName"), T::Str, S("VST2"), Saved::Yes, S("VST9"), S("ABCD"), &GDTName},
        {S("Scale"), S("Dotted"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &ScaleDotted},
        {S("Printer"), S("FontSize"), T::Int, S("8"), Saved::Yes, S("10"), S("12"), &PrinterFontSize},
        {S("Main"), S("NeedMothersName"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &NeedMothersName},
        {S("Main"), S("DMPFileName"), T::Str, S("~/realtime.ekg"), Saved::Yes, S("d:\\x.ekg"), S("/tmp/y.ekg"), &DMPFileName},
        {S("Main"), S("AdvDB"), T::Bool, S("0"), Saved::Deleted, S("1"), {}, &AdvDB},
        {S("Scale"), S("ScaleColor"), T::Int, S("12632256"), Saved::Yes, S("255"), S("256"), &ScaleColor},
        {S("Scale"), S("BgColor"), T::Int, S("0"), Saved::Yes, S("1"), S("2"), &BgColor},
        {S("Scale"), S("DrawColor"), T::Int, S("65535"), Saved::Yes, S("3"), S("4"), &DrawColor},
        {S("Scale"), S("RefColor"), T::Int, S("65280"), Saved::Yes, S("5"), S("6"), &RefColor},
        {S("Scale"), S("TextColor"), T::Int, S("16777215"), Saved::Yes, S("7"), S("8"), &TextColor},
        {S("Scale"), S("Dot1mm"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &Dot1mm},
        {S("Scale"), S("Ln5mm"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &Ln5mm},
        {S("Scale"), S("POScaleColor"), T::Int, S("0"), Saved::Yes, S("255"), S("9"), &POScaleColor},
        {S("Scale"), S("UserSet"), T::Int, S("0"), Saved::AsOne, S("1"), {}, {}},
        {S("Scale"), S("POBgColor"), T::Int, S("16777215"), Saved::Yes, S("10"), S("11"), &POBgColor},
        {S("Scale"), S("PODrawColor"), T::Int, S("0"), Saved::Yes, S("12"), S("13"), &PODrawColor},
        {S("Scale"), S("PORefColor"), T::Int, S("0"), Saved::Yes, S("14"), S("15"), &PORefColor},
        {S("Scale"), S("POTextColor"), T::Int, S("0"), Saved::Yes, S("16"), S("17"), &POTextColor},
        {S("Offline"), S("Landscape"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &PrintLandscape},
        {S("Scale"), S("LineWidth"), T::Int, S("1"), Saved::Yes, S("2"), S("3"), &LineWidth},
        {S("Scale"), S("PDFScaleColor"), T::Int, S("12632256"), Saved::Yes, S("18"), S("19"), &PDFScaleColor},
        {S("Scale"), S("PDFBgColor"), T::Int, S("16777215"), Saved::Yes, S("20"), S("21"), &PDFBgColor},
        {S("Scale"), S("PDFDrawColor"), T::Int, S("0"), Saved::Yes, S("22"), S("23"), &PDFDrawColor},
        {S("Scale"), S("PDFRefColor"), T::Int, S("32768"), Saved::Yes, S("24"), S("25"), &PDFRefColor},
        {S("Scale"), S("PDFTextColor"), T::Int, S("16711680"), Saved::Yes, S("26"), S("27"), &PDFTextColor},
        {S("Main"), S("GDTTimeOut"), T::Int, S("5"), Saved::No, S("9"), {}, &GDTTimeOut},
        {S("Main"), S("GDT_Diag"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &GDT_Diag},
        {S("Main"), S("GDT_Param"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &GDT_Param},
        {S("Main"), S("GDT_Opinion"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &GDT_Opinion},
        {S("Main"), S("GDTAnswer"), T::Int, S("0"), Saved::Yes, S("2"), S("3"), &GDTAnswer},
        {S("Main"), S("PDFDir"), T::Str, S(""), Saved::Yes, S("c:\\pdf"), S("/home/pdf"), &PDFDir},
        {S("Main"), S("VISTA"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &VistaMode},
        {S("Main"), S("Filter35Hz"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &Filter35Hz},
        {S("Main"), S("Filter50Hz"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &Filter50Hz},
        {S("Main"), S("FilterHP"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &FilterHP},
        {S("Main"), S("TFilter35Hz"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &TFilter35Hz},
        {S("Main"), S("TFilter50Hz"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &TFilter50Hz},
        {S("Main"), S("TFilterHP"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &TFilterHP},
        {S("Main"), S("UseCNR"), T::Bool, S("1"), Saved::No, S("0"), {}, &UseCNR},
        {S("Main"), S("UseDUMCNR"), T::Bool, S("0"), Saved::No, S("1"), {}, &UseDUMCNR},
        {S("Main"), S("GIDA"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &GIDA},
        {S("Main"), S("ERGODEMO"), T::Bool, S("0"), Saved::No, S("1"), {}, &ErgoDemo},
        {S("Main"), S("Top"), T::Int, QString::number(MainWindowDesign::Top), Saved::Yes, S("31"), S("32"), &MainTop},
        {S("Main"), S("Left"), T::Int, QString::number(MainWindowDesign::Left), Saved::Yes, S("33"), S("34"), &MainLeft},
        {S("Main"), S("Width"), T::Int, QString::number(MainWindowDesign::Width), Saved::Yes, S("800"), S("801"), &MainWidth},
        {S("Main"), S("Height"), T::Int, QString::number(MainWindowDesign::Height), Saved::Yes, S("600"), S("601"), &MainHeight},
        {S("Main"), S("Split"), T::Int, QString::number(MainWindowDesign::Split), Saved::Yes, S("200"), S("201"), &MainSplit},
        {S("Main"), S("Split2"), T::Int, QString::number(MainWindowDesign::split2), Saved::Yes, S("300"), S("301"), &MainSplit2},
        {S("Main"), S("Printer"), T::Int, S("-1"), Saved::Yes, S("2"), S("0"), &PrinterIndex},
        {S("Main"), S("Joker2page"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &Joker2Page},
        {S("Orvos"), S("Nev"), T::Str, S(""), Saved::Yes, S("Dr. Kovács Őrs"), S("Dr. Űr Ödön"), &DoctorName},
        {S("Orvos"), S("Cim"), T::Str, S(""), Saved::Yes, S("Pécs"), S("Győr"), &DoctorAddress},
        {S("Email"), S("Email"), T::Str, S(""), Saved::Yes, S("a@b.hu"), S("c@d.hu"), &DoctorEmail},
        {S("Main"), S("PowerOff"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &AutoPowerOff},
        {S("Main"), S("Lang"), T::Int, S("1"), Saved::Yes, S("3"), S("4"), &LanguageIndex},
        {S("Main"), S("Type"), T::Int, S("0"), Saved::Yes, S("1"), S("0"), &TypeSwitch},
        {S("Main"), S("WSK"), T::Int, S("1"), Saved::Yes, S("2"), S("1"), &PaperSpeed},
        {S("Main"), S("Log"), T::Bool, S("0"), Saved::No, S("1"), {}, &LogEnabled},
        {S("Main"), S("NeedDMP"), T::Bool, S("0"), Saved::No, S("1"), {}, &NeedDMP},
        {S("Main"), S("LogLevel"), T::Int, S("0"), Saved::No, S("2"), {}, &LogLevel},
        {S("Main"), S("UpdateEnabled"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &UpdateEnabled},
        {S("Main"), S("Joker"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &Joker},
        {S("Main"), S("RPatInt"), T::Int, S("0"), Saved::Yes, S("30"), S("60"), &RPatInt},
        {S("Server"), S("Mode"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &ServerMode},
        {S("Server"), S("URL"), T::Str, S(""), Saved::Yes, S("http://a"), S("http://b"), &ServerURL},
        {S("Server"), S("URL2"), T::Str, S(""), Saved::Yes, S("http://c"), S("http://d"), &ServerURL2},
        {S("Server"), S("Korhaz"), T::Str, S(""), Saved::Yes, S("Kórház"), S("Klinika"), &ServerHospital},
        {S("Server"), S("Osztaly"), T::Str, S(""), Saved::Yes, S("Belgyógyászat"), S("Kardiológia"), &ServerDepartment},
        {S("Server"), S("Orvos"), T::Str, S(""), Saved::Yes, S("Dr. A"), S("Dr. B"), &ServerDoctor},
        {S("Main"), S("FBDB"), T::Str, S("~/vistu/ujdb"), Saved::No, S("c:\\vistu\\ujdb"), {}, &FBDB},
        {S("Main"), S("FBPassword"), T::Str, S("quillbox7"), Saved::No, S("other-pw"), {}, &FBPassword},
        {S("Main"), S("Gong"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &Gong},
        {S("Main"), S("KidLen"), T::Int, S("1"), Saved::Yes, S("3"), S("0"), &KidLen},
        {S("ERGO"), S("Type"), T::Int, S("0"), Saved::Yes, S("2"), S("3"), &ErgoType},
        {S("ERGO"), S("Port"), T::Int, S("1"), Saved::Yes, S("4"), S("5"), &ErgoPort},
        {S("ERGO"), S("ID"), T::Int, S("1"), Saved::Yes, S("6"), S("7"), &ErgoId},
    };

    // Coefficient groups: gain, b0..b8, a0..a7 as the real-time filters define them.
    struct Group { const char *section, *x, *y, *gain; FilterCoeffs *c; const char *def[18]; };
    // Each group lists 18 default texts: the gain, nine input coefficients x0-x8 (b), then eight
    // output coefficients y1-y8 (a).
    const Group groups[] = {
        {"Filter50", "zx", "zy", "GAIN", &Filter50Coeffs,
         {"1.06788827", "1", "-6.47418057", "19.7181303", "-36.3828773", "44.2990277", "-36.3828773",
          "19.7181303", "-6.47418057", "1", "-0.876896561", "5.77039425", "-17.8635102", "33.5040738",
          "-41.4682063", "34.6227035", "-19.0762731", "6.36788801"}},
        {"Filter35", "xv", "yv", "TBWGAIN", &Filter35Coeffs,
         {"23095.0363", "1", "8", "28", "56", "70", "56", "28", "8", "1", "-0.0144290733", "0.17735725",
          "-0.974784989", "3.13683988", "-6.48389874", "8.84848274", "-7.8227176", "4.12206591"}},
        {"FilterHP", "xv", "yv", "HPGAIN", &FilterHPCoeffs,
         {"1.01335797", "0", "0", "0", "0", "1", "-4", "6", "-4", "1", "0", "0", "0", "0",
          "-0.973785454", "3.9210588", "-5.92075948", "3.97348613"}},
    };
    // The values read make a working filter, each its own: any input
    // coefficients and gain, and output coefficients with all eight poles at
    // a radius of its own per group, (1 - r/z)^8.
    for (int gi = 0; gi < 3; ++gi) {
        const Group &g = groups[gi];
        // The pole radius is 1/4, 1/8 and 1/16 for the three groups, so each group's read values
        // differ from the others'.
        const long double r = std::ldexp(1.0L, -(gi + 2));
        for (int i = 0; i < 18; ++i) {
            // The key index maps as follows: 0 is the gain key, 1-9 are x0-x8, and 10-17 are
            // y1-y8, which fill a[0] to a[7].
            const QString key = i == 0 ? S(g.gain)
                              : i <= 9 ? S(g.x) + QString::number(i - 1) : S(g.y) + QString::number(i - 9);
            long double *t = i == 0 ? &g.c->gain : i <= 9 ? &g.c->b[size_t(i - 1)] : &g.c->a[size_t(i - 10)];
            // The gain and input coefficients read i+1.25, for example 1.25 for the gain and 2.25
            // for x0, which are exact in binary.
            QString read = QString::number(i + 1) + S(".25");
            if (i >= 10) {
                // j runs from 8 for y1 down to 1 for y8.
                const int j = 8 - (i - 10);   // the power of 1/z this value multiplies
                long double binom = 1;
                for (int m = 1; m <= j; ++m)
                    binom = binom * (8 - m + 1) / m;
                // a_j = -C(8,j)(-r)^j makes 1 - Σ a_j z^-j equal (1 - r/z)^8. For the first group,
                // where r = 1/4, y8 (j = 1) reads -8·(-1/4) = 2.
                read = formatExtended(-binom * std::pow(-r, j));
            }
            // v2 is -i.0625 (from -0.0625 to -17.0625), always different from v1.
            k.push_back({S(g.section), key, T::Real, S(g.def[i]), Saved::Yes, read,
                         S("-") + QString::number(i) + S(".0625"), t});
        }
    }
    k.push_back({S("Main"), S("T1koeff1"), T::Real, S("0.75"), Saved::No, S("0.5"), {}, &T1Koeff1});
    k.push_back({S("Main"), S("T1koeff2"), T::Real, S("0.9"), Saved::No, S("0.6"), {}, &T1Koeff2});
    k.push_back({S("Main"), S("T1koeff3"), T::Real, S("0.9"), Saved::No, S("0.7"), {}, &T1Koeff3});
    k.push_back({S("Main"), S("T1min"), T::Int, S("40"), Saved::No, S("50"), {}, &T1Min});
    const int rawOffsetDefaults[4] = {5, 8, 2, 3};
    int *const rawOffsets[4] = {&RawOffset1, &RawOffset2, &RawOffset3, &RawOffset4};
    for (int i = 0; i < 4; ++i)
        k.push_back({S("Main"), S("RawOffset") + QString::number(i + 1), T::Int,
                     QString::number(rawOffsetDefaults[i]), Saved::No, QString::number(20 + i), {}, rawOffsets[i]});
    k.push_back({S("Main"), S("RawFname"), T::Str, S(""), Saved::No, S("raw.dat"), {}, &RawFname});
    k.push_back({S("Main"), S("Configured"), T::Bool, S("1"), Saved::AsOne, S("0"), {}, &Configured});
    k.push_back({S("Main"), S("Debug"), T::Bool, S("0"), Saved::No, S("1"), {}, &DebugMode});
    // The 28 limits go to MeasCheckLimits[1] to [28]; index 0 gets no key.
    const char *meres[28] = {"I_R1_min", "I_R1_max", "II_R1_min", "II_R1_max", "V1_R1_min", "V1_R1_max",
        "V1_S_min", "V1_S_max", "V2_R1_min", "V2_R1_max", "V2_S_min", "V2_S_max", "V3_R1_min", "V3_R1_max",
        "V4_S_min", "V4_S_max", "V5_R1_min", "V5_R1_max", "V5_S_min", "V5_S_max", "V6_R1_min", "V6_R1_max",
        "V6_S_min", "V6_S_max", "QRS_min", "QRS_max", "PQ_min", "PQ_max"};
    for (int i = 0; i < 28; ++i)
        k.push_back({S("Meres"), S(meres[i]), T::Int, S("0"), Saved::No, QString::number(100 + i), {},
                     &MeasCheckLimits[size_t(i + 1)]});
    // The built-in weight rows: the three rhythm rows have 40 digits, and the depolarisation and
    // repolarisation rows have 50.
    const char *rows[9][2] = {
        {"RHYTM1", "0325044566478999985555581253334522450000"},
        {"RHYTM2", "0340066660500000006074400063340000040000"},
        {"RHYTM3", "0500000000778999087086070075000000060000"},
        {"DEPOL1", "05353223325454649867400498674449863333334443500000"},
        {"DEPOL2", "00303222223333027625200276252440043333334443300000"},
        {"DEPOL3", "04040004444444749807400498074009800000000000500000"},
        {"REPOL1", "08633863386332232231132032286232202120000000000000"},
        {"REPOL2", "05322532233234132132132132186232100010000000000000"},
        {"REPOL3", "08643864386400000000000000000000000000000000000000"}};
    for (int i = 0; i < 9; ++i) {
        // i%3+1 picks row level 1, 2 or 3 in each weight table; level 0 has no key.
        const size_t level = size_t(i % 3 + 1);
        std::uint8_t *row = i < 3 ? RhythmWeights[level].data() : i < 6 ? DepolWeights[level].data()
                                                                         : RepolWeights[level].data();
        const int digits = i < 3 ? 40 : 50;
        // v1 repeats one digit per row ('1'+i), so RHYTM1 reads all 1s and REPOL3 all 9s.
        k.push_back({S("Weights"), S(rows[i][0]), T::Row, S(rows[i][1]), Saved::No,
                     QString(digits, QLatin1Char('1' + char(i))), {}, RowRef{row, digits}});
    }
    k.push_back({S("Weights"), S("SHOW"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &ShowSeverity});
    k.push_back({S("Diags"), S("SHOW"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &ShowDiagnoses});
    // BTaddr has no target; its global is checked through BTAddr and addressText.
    k.push_back({S("Main"), S("BTaddr"), T::Address, S("000000000000"), Saved::Yes, S("0A1B2C3D4E5F"), S("112233445566"), {}});
    // In the file, BTSer holds writeScrambledInt text; fileText converts v1 and v2 into that form.
    k.push_back({S("Main"), S("BTSer"), T::Scrambled, S("0"), Saved::Yes, S("123456"), S("654321"), &BTSerial});
    k.push_back({S("Main"), S("BT"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &UseBluetooth});
    k.push_back({S("Main"), S("BTAutoSearch"), T::Bool, S("1"), Saved::Yes, S("0"), S("1"), &BTAutoSearch});
    k.push_back({S("Main"), S("PreferredVistu"), T::Str, S(""), Saved::Yes, S("VISTU-1"), S("VISTU-2"), &PreferredVistu});
    k.push_back({S("Main"), S("BTMode"), T::Int, S("0"), Saved::Yes, S("1"), S("2"), &BTMode});
    k.push_back({S("Main"), S("NewFW"), T::Bool, S("0"), Saved::Yes, S("1"), S("0"), &NewFW});
    k.push_back({S("Main"), S("ConvertSerial"), T::Int, S("0"), Saved::No, S("777"), {}, &ConvertedBTSerial});
    // Read and without effect.
    k.push_back({S("COM"), S("TDH"), T::None, S("20"), Saved::No, S("21"), {}, {}});
    k.push_back({S("COM"), S("MAXWAIT"), T::None, S("300"), Saved::No, S("301"), {}, {}});
    k.push_back({S("COM"), S("DTB"), T::None, S("20"), Saved::No, S("22"), {}, {}});
    return k;
}

// Only the first six entries of BTAddr make the text, each as two uppercase hex digits, for
// example 0x0A gives "0A".
QString addressText()
{
    QString t;
    for (int i = 0; i < 6; ++i)
        t += QStringLiteral("%1").arg(BTAddr[size_t(i)], 2, 16, QLatin1Char('0')).toUpper();
    return t;
}

// The global's value as the file spells it.
QString globalText(const Key &k)
{
    switch (k.type) {
    case T::Int: return QString::number(intOf(k.target));
    case T::Bool: return *std::get<bool *>(k.target) ? QStringLiteral("1") : QStringLiteral("0");
    case T::Str: return *std::get<QString *>(k.target);
    case T::Real: return formatExtended(*std::get<long double *>(k.target));
    case T::Scrambled: return QString::number(intOf(k.target));
    case T::Address: return addressText();
    case T::Row: {
        const RowRef r = std::get<RowRef>(k.target);
        QString t;
        // Each stored digit is a number from 0 to 9 and is turned back into its character.
        for (int p = 1; p <= r.digits; ++p)
            t += QChar(u'0' + r.row[p]);
        return t;
    }
    case T::None: break;
    }
    return QString();
}

// The expected global text for a file value.
QString normalized(const Key &k, const QString &text)
{
    // Real values are compared after a parse and format round trip, so two spellings of one number
    // compare equal.
    if (k.type == T::Real) {
        long double v = 0;
        EXPECT_TRUE(parseExtended(text, &v)) << k.key.toStdString();
        return formatExtended(v);
    }
    // The other types only need their folder placeholders expanded.
    return expand(text);
}

void setGlobal(const Key &k, const QString &text)
{
    switch (k.type) {
    // toInt gives 0 for text that does not parse.
    case T::Int: case T::Scrambled: setInt(k.target, text.toInt()); break;
    // Only the exact text "1" sets a Bool global.
    case T::Bool: *std::get<bool *>(k.target) = text == QLatin1String("1"); break;
    case T::Str: *std::get<QString *>(k.target) = text; break;
    case T::Real: parseExtended(text, std::get<long double *>(k.target)); break;
    case T::Address:
        for (int i = 0; i < 6; ++i)
            BTAddr[size_t(i)] = std::uint8_t(text.mid(2 * i, 2).toInt(nullptr, 16));
        break;
    default: break;
    }
}

QString fileText(const Key &k, const QString &value)
{
    // For scrambled keys the file holds the scrambled text of the number, not its digits.
    return k.type == T::Scrambled ? writeScrambledInt(value.toInt()) : value;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sections in one block each, in the order of first appearance.
QByteArray iniBytes(const std::vector<std::pair<QString, QString>> &lines)
{
    // Lines are grouped per section in order of first appearance, each section written once with
    // CR LF line ends and Windows-1250 bytes.
    QStringList order;
    std::map<QString, QStringList> body;
    for (const auto &[section, line] : lines) {
        if (!order.contains(section))
            order << section;
        body[section] << line;
    }
    QString text;
    for (const QString &s : order)
        text += QLatin1Char('[') + s + QStringLiteral("]\r\n") + body[s].join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return encodeText(text, CodePage::Windows1250);
}

class SettingsFile : public ::testing::Test, protected SettingsScratch
{
protected:
    // The write-fault hook is static, so it is cleared after each test; otherwise one failing test
    // would leave later writes failing.
    void TearDown() override { IniFile::setWriteFaultForTests({}); }
    QString path() const { return settingsFilePath(); }
    // The two arguments come back joined by a space as Main's PARAMS key.
    void read() { readSettingsFile({QStringLiteral("/opt/vistu/sirmon"), QStringLiteral("GDT")}); }
};

} // namespace

// ---- every key ----

TEST_F(SettingsFile, NoFileGivesDefaultsAndTheFirstCloseWritesEverySavedKey)
{
    // Configured is set true first, so its false value after read shows that a missing file clears
    // it.
    Configured = true;
    read();
    EXPECT_FALSE(Configured);
    EXPECT_EQ(GDTDir, ProgramDir);
    EXPECT_TRUE(dialogs.isEmpty());
    const std::vector<Key> keys = keyTable();
    for (const Key &k : keys) {
        // Keys with no effect and targetless keys other than BTaddr are skipped. Configured is
        // skipped because with no file it reads false, not its default.
        if (k.type == T::None || (std::holds_alternative<std::monostate>(k.target) && k.type != T::Address))
            continue;
        if (k.key == QLatin1String("Configured"))
            continue;
        EXPECT_EQ(globalText(k), normalized(k, k.def)) << k.section.toStdString() << " " << k.key.toStdString();
    }
    // RecordLength follows KidLen: the default 1 gives 30000.
    EXPECT_EQ(RecordLength, 30000);
    EXPECT_FALSE(BtAddressSet);
    EXPECT_EQ(BTAddr, (std::array<std::uint8_t, 7>{}));
    // Reading writes PARAMS right away, even when there was no file before.
    EXPECT_EQ(IniFile(path()).readString(u"Main", u"PARAMS", QString()), QStringLiteral("/opt/vistu/sirmon GDT"));

    ASSERT_TRUE(writeSettingsFile(QStringLiteral("Vistu - caption")).ok);
    const QByteArray bytes = testenv::fileBytes(path());
    EXPECT_FALSE(bytes.contains("\n\n")) << "CR LF for a new file";
    IniFile ini(path());
    for (const Key &k : keys) {
        const std::string name = k.section.toStdString() + " " + k.key.toStdString();
        switch (k.saved) {
        case Saved::Yes:
            // A scrambled key at 0 is written with an empty value.
            if (k.type == T::Scrambled)
                EXPECT_EQ(ini.readString(k.section, k.key, QStringLiteral("absent")), QString()) << name;
            else
                EXPECT_EQ(normalized(k, ini.readString(k.section, k.key, QStringLiteral("absent"))),
                          normalized(k, k.def)) << name;
            break;
        case Saved::AsOne: EXPECT_EQ(ini.readString(k.section, k.key, QString()), QStringLiteral("1")) << name; break;
        case Saved::No: case Saved::Deleted: EXPECT_FALSE(ini.valueExists(k.section, k.key)) << name; break;
        }
    }
    EXPECT_TRUE(ini.valueExists(u"Main", u"PARAMS"));
    // With no file, Date is HU, Title comes from the write's argument, and UpdateRestart is 0. SND
    // carries BTSerial in plain digits, 0 here.
    EXPECT_EQ(ini.readString(u"Main", u"Date", QString()), QStringLiteral("HU"));
    EXPECT_EQ(ini.readString(u"Main", u"Title", QString()), QStringLiteral("Vistu - caption"));
    EXPECT_EQ(ini.readString(u"Main", u"UpdateRestart", QString()), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(u"Main", u"SND", QString()), QStringLiteral("0"));
    // ConvertedBTSerial is left at its default 0 here, and no ConvertedBTSer key is written.
    EXPECT_FALSE(ini.valueExists(u"Main", u"ConvertedBTSer"));
    // Untouched coefficients are written in their built-in digits.
    EXPECT_EQ(ini.readString(u"Filter50", u"zy5", QString()), QStringLiteral("-41.4682063"));
    EXPECT_EQ(ini.readString(u"Filter35", u"TBWGAIN", QString()), QStringLiteral("23095.0363"));
    EXPECT_EQ(ini.readString(u"Filter50", u"GAIN", QString()), QStringLiteral("1.06788827"));
}

TEST_F(SettingsFile, EveryKeyIsReadAndOnlySavedKeysAreWrittenBack)
{
    const std::vector<Key> keys = keyTable();
    std::vector<std::pair<QString, QString>> lines;
    // Every key gets its v1; scrambled keys get their scrambled text.
    for (const Key &k : keys)
        lines.push_back({k.section, k.key + QLatin1Char('=') + fileText(k, k.v1)});
    // READ_ONLY and UP are keys outside the table; they must come back unchanged and in place.
    lines.push_back({QStringLiteral("Main"), QStringLiteral("READ_ONLY=0")});
    lines.push_back({QStringLiteral("Main"), QStringLiteral("UP=XY")});
    writeBytes(path(), iniBytes(lines));

    // UpdateRestart is set true so that its false value afterwards shows that read resets it.
    UpdateRestart = true;
    read();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
    EXPECT_FALSE(UpdateRestart);
    for (const Key &k : keys) {
        if (k.type == T::None || (std::holds_alternative<std::monostate>(k.target) && k.type != T::Address))
            continue;
        EXPECT_EQ(globalText(k), normalized(k, k.v1)) << k.section.toStdString() << " " << k.key.toStdString();
    }
    // KidLen's v1 of 3 gives 90000 (0 gives 8200, 1 gives 30000, 2 gives 60000).
    EXPECT_EQ(RecordLength, 90000);
    // The non-zero address sets BtAddressSet; BTAddr[6] lies outside the six-byte text and stays
    // 0.
    EXPECT_TRUE(BtAddressSet);
    EXPECT_EQ(BTAddr[6], 0);

    // Only keys saved from their global get v2, so the lines of No keys must come back exactly as
    // read.
    for (const Key &k : keys)
        if (k.saved == Saved::Yes)
            setGlobal(k, k.v2);
    ConvertedBTSerial = 4242;
    // DateFormatCode is changed for this write only and restored afterwards, because later tests
    // expect HU.
    DateFormatCode = QStringLiteral("EN");
    UpdateRestart = true;
    ASSERT_TRUE(writeSettingsFile().ok);
    DateFormatCode = QStringLiteral("HU");

    const QByteArray bytes = testenv::fileBytes(path());
    IniFile ini(path());
    for (const Key &k : keys) {
        const std::string name = k.section.toStdString() + " " + k.key.toStdString();
        const QString written = ini.readString(k.section, k.key, QStringLiteral("absent"));
        switch (k.saved) {
        case Saved::Yes:
            if (k.type == T::Scrambled)
                EXPECT_EQ(readScrambledInt(written), k.v2.toInt()) << name;
            else
                EXPECT_EQ(normalized(k, written), normalized(k, k.v2)) << name;
            break;
        case Saved::AsOne: EXPECT_EQ(written, QStringLiteral("1")) << name; break;
        case Saved::Deleted: EXPECT_FALSE(ini.valueExists(k.section, k.key)) << name; break;
        case Saved::No: {
            // The very line of the prepared file, unchanged.
            const QByteArray line = "\r\n" + encodeText(k.key + QLatin1Char('=') + fileText(k, k.v1),
                                                         CodePage::Windows1250) + "\r\n";
            EXPECT_TRUE(bytes.contains(line)) << name;
            break;
        }
        }
    }
    EXPECT_EQ(ini.readString(u"Main", u"Date", QString()), QStringLiteral("EN"));
    // With no argument, the write takes its Title from TitleText.
    EXPECT_EQ(ini.readString(u"Main", u"Title", QString()), TitleText);
    EXPECT_EQ(ini.readString(u"Main", u"UpdateRestart", QString()), QStringLiteral("1"));
    // SND now carries BTSer's v2 of 654321 in plain digits.
    EXPECT_EQ(ini.readString(u"Main", u"SND", QString()), QStringLiteral("654321"));
    EXPECT_EQ(readScrambledInt(ini.readString(u"Main", u"ConvertedBTSer", QString())), 4242);
    EXPECT_EQ(ini.readString(u"Main", u"BTaddr", QString()), QStringLiteral("112233445566"));
    EXPECT_TRUE(bytes.contains("\r\nREAD_ONLY=0\r\nUP=XY\r\n"));
    // The password key is not saved. Its value appears only once, in the line left where it was,
    // so no other key picked it up.
    EXPECT_EQ(bytes.count("other-pw"), 1) << "the password stays where it was, never written";
}

// ---- the file as others left it ----

TEST_F(SettingsFile, ForeignLinesKeepTheirBytesAndOrder)
{
    // The hand-written file uses lowercase section and key names and has a comment, a blank line,
    // and unknown keys and sections; all of it must survive.
    const QByteArray before = encodeText(QStringLiteral(
        "; written by hand\r\n"
        "[main]\r\n"
        "gdtdir=c:\\x\\y\r\n"
        "Unknown=keep me\r\n"
        "\r\n"
        "[Orvos]\r\n"
        "Nev=Dr. Kovács Őrs\r\n"
        "[ErgoPrg3]\r\n"
        "Name=Bruce\r\n"
        "Steps=1,2,3\r\n"
        "[Real]\r\n"
        "Top=10\r\n"
        "RBeep=1\r\n"
        "[Channel]\r\n"
        "cI=1\r\n"), CodePage::Windows1250);
    writeBytes(path(), before);
    read();
    EXPECT_TRUE(Configured);
    // Section and key names match without regard to case, so [main] gdtdir fills GDTDir.
    EXPECT_EQ(GDTDir, QStringLiteral("c:\\x\\y"));
    EXPECT_EQ(DoctorName, QStringLiteral("Dr. Kovács Őrs"));
    // Assigning the same doctor name shows that rewriting an unchanged accented value keeps its
    // Windows-1250 bytes, as checked below.
    DoctorName = QStringLiteral("Dr. Kovács Őrs");
    ASSERT_TRUE(writeSettingsFile().ok);
    const QByteArray after = testenv::fileBytes(path());

    // Every line that was there is there, in the same order, with the same bytes.
    const QList<QByteArray> old = before.split('\n');
    // Each old line must be found at or after the previous match, so order is kept while new keys
    // may come in between.
    qsizetype from = 0;
    for (const QByteArray &line : old) {
        if (line.isEmpty())
            continue;
        const qsizetype at = after.indexOf(line + '\n', from);
        EXPECT_GE(at, from) << line.toStdString();
        if (at >= 0)
            from = at + line.size();
    }
    EXPECT_TRUE(after.contains("\r\n[main]\r\ngdtdir=c:\\x\\y\r\nUnknown=keep me\r\n"));
    EXPECT_TRUE(after.contains("Nev=Dr. Kov\xE1" "cs \xD5" "rs\r\n"));
    // New Main keys go into the existing [main] section instead of a second one.
    EXPECT_FALSE(after.contains("\r\n[Main]\r\n")) << "no second Main section";
    EXPECT_EQ(after.count("\r\n") + (after.endsWith("\r\n") ? 0 : 1), after.count('\n'));
}

TEST_F(SettingsFile, CoefficientsKeepTheirDigitsWhateverTheLocale)
{
    // Comma gives the global C++ locale a comma decimal point, and Hungarian does the same for Qt,
    // so any locale-dependent formatting or parsing would show up.
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale oldStd = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const QLocale oldQt;
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));

    read();
    // 23095 + 1/3 has no short decimal form, so reading it back exactly shows that enough digits
    // are written.
    Filter35Coeffs.gain = 23095 + 1.0L / 3;
    const bool ok = writeSettingsFile().ok;
    IniFile ini(path());
    const QString third = ini.readString(u"Filter35", u"TBWGAIN", QString());
    // The globals are reset, so the value compared below can only come from the file.
    resetSettingsGlobals();
    read();
    const long double back = Filter35Coeffs.gain;

    // The locales are restored before the ASSERT, so a failure does not leave them set for later
    // tests.
    std::locale::global(oldStd);
    QLocale::setDefault(oldQt);
    ASSERT_TRUE(ok);
    const long double expected = 23095 + 1.0L / 3;
    // Only the first ten bytes are compared, the value bits of an 80-bit extended long double, so
    // padding bytes cannot differ.
    EXPECT_EQ(std::memcmp(&back, &expected, 10), 0) << third.toStdString();
    EXPECT_EQ(ini.readString(u"Filter50", u"zy5", QString()), QStringLiteral("-41.4682063"));
    EXPECT_EQ(ini.readString(u"Filter50", u"zx1", QString()), QStringLiteral("-6.47418057"));
    EXPECT_FALSE(testenv::fileBytes(path()).contains(','));
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(SettingsFile, BadCoefficientStopsItsGroupWithTheDialog)
{
    // In Filter50, the comma in zx3 fails: GAIN, zx0 and zx2 before it keep their read values,
    // while zx4 and zy8 after it are not taken. In Main, T1koeff2=abc fails: T1koeff1 keeps 0.5,
    // while T1koeff3 and T1min stay at their defaults.
    writeBytes(path(), "[Filter50]\r\nGAIN=2.5\r\nzx0=1.001\r\nzx2=19.72\r\nzx3=0,5\r\nzx4=9\r\nzy8=9\r\n"
                       "[Filter35]\r\nTBWGAIN=7\r\nxv0=2\r\n"
                       "[Main]\r\nT1koeff1=0.5\r\nT1koeff2=abc\r\nT1koeff3=0.1\r\nT1min=10\r\n");
    read();
    EXPECT_EQ(dialogs, (QStringList{QStringLiteral("Error coverting filter50 values"),
                                    QStringLiteral("error loading T1 koefficient values")}));
    FilterCoeffs expected50 = DefaultFilter50Coeffs;
    expected50.gain = 2.5L;
    expected50.b[0] = 1.001L;
    expected50.b[2] = 19.72L;
    EXPECT_TRUE(Filter50Coeffs == expected50);
    FilterCoeffs expected35 = DefaultFilter35Coeffs;
    expected35.gain = 7.0L;
    expected35.b[0] = 2.0L;
    EXPECT_TRUE(Filter35Coeffs == expected35);
    // FilterHP had no lines and is untouched.
    EXPECT_TRUE(FilterHPCoeffs == DefaultFilterHPCoeffs);
    EXPECT_EQ(T1Koeff1, 0.5L);
    EXPECT_EQ(T1Koeff2, 0.9L);
    EXPECT_EQ(T1Koeff3, 0.9L);
    EXPECT_EQ(T1Min, 40);

    dialogs.clear();
    // An empty value fails too, and so does an exponent with no digits ("1.5e").
    writeBytes(path(), "[FilterHP]\r\nHPGAIN=\r\n");
    read();
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("Error coverting filterHP values")});
    writeBytes(path(), "[Filter35]\r\nyv3=1.5e\r\n");
    dialogs.clear();
    read();
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("Error coverting filter35 values")});
}

// Coefficients that make no working filter are refused like a coefficient
// file's: the dialog names the file and section, the group keeps its
// built-in coefficients, the other groups keep theirs as read.
TEST_F(SettingsFile, CoefficientsThatBreakTheFilterKeepTheBuiltInOnes)
{
    struct Case { const char *text; const char *section; const char *error; const FilterCoeffs *defaults; FilterCoeffs *target; const char *key; };
    const Case cases[] = {
        {"[Filter50]\r\nGAIN=0\r\nzx0=0.5\r\n", "Filter50", "Error coverting filter50 values", &DefaultFilter50Coeffs,
         &Filter50Coeffs, "GAIN"},
        {"[Filter35]\r\nxv4=1e4000\r\n", "Filter35", "Error coverting filter35 values", &DefaultFilter35Coeffs,
         &Filter35Coeffs, "xv4"},
        {"[FilterHP]\r\nyv5=-1e400\r\nHPGAIN=2\r\n", "FilterHP", "Error coverting filterHP values",
         &DefaultFilterHPCoeffs, &FilterHPCoeffs, "yv5"},
        // Every output 0: the input is divided by the gain first.
        {"[Filter50]\r\nGAIN=1e300\r\n", "Filter50", "Error coverting filter50 values", &DefaultFilter50Coeffs,
         &Filter50Coeffs, "GAIN"},
        {"[FilterHP]\r\nHPGAIN=1e-9\r\n", "FilterHP", "Error coverting filterHP values", &DefaultFilterHPCoeffs,
         &FilterHPCoeffs, "HPGAIN"},
        // Built-in 1.068: the pass band then carries 2e-4 of the signal, so
        // even a 10 mV deflection rounds to 0.
        {"[Filter50]\r\nGAIN=5000\r\n", "Filter50", "Error coverting filter50 values", &DefaultFilter50Coeffs,
         &Filter50Coeffs, "GAIN"},
        // A pole just outside the unit circle: outputs pinned at the limit.
        {"[FilterHP]\r\nyv8=4.0\r\n", "FilterHP", "Error coverting filterHP values", &DefaultFilterHPCoeffs,
         &FilterHPCoeffs, "yv1..yv8"},
        {"[Filter50]\r\nzy8=6.5\r\n", "Filter50", "Error coverting filter50 values", &DefaultFilter50Coeffs,
         &Filter50Coeffs, "zy1..zy8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The other groups' check needs a value: TBWGAIN=7 is appended to Filter35 unless the case
        // itself targets that group.
        writeBytes(path(), QByteArray(c.text) + "[Filter35]\r\n" + (c.target == &Filter35Coeffs ? "" : "TBWGAIN=7\r\n"));
        dialogs.clear();
        read();
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_TRUE(dialogs[0].startsWith(QLatin1String(c.error))) << dialogs[0].toStdString();
        // The dialog names the file, section and key; for a pole fault the key is the whole y
        // range.
        EXPECT_TRUE(dialogs[0].contains(QStringLiteral("ekg_2.ini [%1] %2:").arg(QLatin1String(c.section), QLatin1String(c.key))))
            << dialogs[0].toStdString();
        // A refused group falls back to all its built-in values, even keys read before the bad
        // one, such as zx0=0.5 in the first case.
        EXPECT_TRUE(*c.target == *c.defaults);
        if (c.target != &Filter35Coeffs)
            EXPECT_EQ(Filter35Coeffs.gain, 7.0L);
    }
}

// A gain is refused once a small QRS of 0.5 mV (51.2 units) would leave its
// filter below one unit. The strongest response of the built-in groups lies
// at 0 Hz (low-pass) or at 250 Hz (band-stop, high-pass), where it is worked
// out here by hand: z = 1 or z = -1 turns every delay into +1 or -1.
TEST_F(SettingsFile, AGainThatFlattensASmallQrsIsRefused)
{
    // This is |B(z)/A(z)| at gain one, with A = 1 - Σ a_k z^(8-k), taken at z = 1 and z = -1; the
    // larger of the two is kept.
    const auto responseAtGainOne = [](const FilterCoeffs &c) {
        long double best = 0;
        for (const long double z : {1.0L, -1.0L}) {
            long double num = 0, den = 1;
            for (int k = 0; k <= 8; ++k)
                num += c.b[size_t(k)] * std::pow(z, 8 - k);
            for (int k = 0; k < 8; ++k)
                den -= c.a[size_t(k)] * std::pow(z, 8 - k);
            best = std::max(best, std::fabs(num / den));
        }
        return best;
    };
    struct Group { const char *section; const char *key; const FilterCoeffs *defaults; FilterCoeffs *target; const char *error; };
    const Group groups[] = {
        {"Filter50", "GAIN", &DefaultFilter50Coeffs, &Filter50Coeffs, "Error coverting filter50 values"},
        {"Filter35", "TBWGAIN", &DefaultFilter35Coeffs, &Filter35Coeffs, "Error coverting filter35 values"},
        {"FilterHP", "HPGAIN", &DefaultFilterHPCoeffs, &FilterHPCoeffs, "Error coverting filterHP values"},
    };
    for (const Group &g : groups) {
        // The largest gain: 51.2 units times the response comes out as one unit.
        const long double limit = 51.2L * responseAtGainOne(*g.defaults);
        struct Case { const char *what; long double gain; bool taken; };
        const Case cases[] = {
            {"just inside", limit * 0.98L, true},
            {"just beyond", limit * 1.02L, false},
            {"a thousand", 1000, g.defaults == &DefaultFilter35Coeffs},   // the low-pass: its own gain is 23095
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(g.section) + " " + c.what);
            // The gain goes into the file through formatExtended, as Latin-1 text.
            writeBytes(path(), QStringLiteral("[%1]\r\n%2=%3\r\n")
                                   .arg(QLatin1String(g.section), QLatin1String(g.key), formatExtended(c.gain))
                                   .toLatin1());
            dialogs.clear();
            read();
            if (c.taken) {
                EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(QLatin1Char('\n')).toStdString();
                // An accepted gain reads back exactly, not just approximately.
                EXPECT_EQ(g.target->gain, c.gain);
                continue;
            }
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_TRUE(dialogs[0].startsWith(QLatin1String(g.error))) << dialogs[0].toStdString();
            EXPECT_TRUE(dialogs[0].contains(QStringLiteral("ekg_2.ini [%1] %2: gain leaves a 0.5 mV QRS below one unit")
                                                .arg(QLatin1String(g.section), QLatin1String(g.key))))
                << dialogs[0].toStdString();
            EXPECT_TRUE(*g.target == *g.defaults);
        }
    }
}

TEST_F(SettingsFile, KeyRules)
{
    // 39 digits are too short for a 40-digit row. The 41-character text starts with a non-digit
    // and ends with a ninth digit that the cut drops.
    const QString rhythm39(39, QLatin1Char('7'));
    const QString rhythm41 = QStringLiteral("A") + QString(39, QLatin1Char('5')) + QStringLiteral("9");
    struct Case
    {
        const char *file;
        std::function<void()> check;
        const char *written; // lines the write pass must produce ('|' between them), or null
    };
    const Case cases[] = {
        {"[Main]\r\nKidLen=7\r\n", [] { EXPECT_EQ(KidLen, 1); EXPECT_EQ(RecordLength, 30000); }, "KidLen=1"},
        {"[Main]\r\nKidLen=0\r\n", [] { EXPECT_EQ(KidLen, 0); EXPECT_EQ(RecordLength, 8200); }, "KidLen=0"},
        {"[Main]\r\nKidLen=2\r\n", [] { EXPECT_EQ(RecordLength, 60000); }, nullptr},
        {"[Main]\r\nKidLen=-1\r\n", [] { EXPECT_EQ(KidLen, 1); EXPECT_EQ(RecordLength, 30000); }, "KidLen=1"},
        {"[Scale]\r\nPOScaleColor=255\r\n", [] { EXPECT_EQ(POScaleColor, 0); }, "POScaleColor=0\r\n|UserSet=1\r\n"},
        {"[Scale]\r\nPOScaleColor=255\r\nUserSet=1\r\n", [] { EXPECT_EQ(POScaleColor, 255); }, "POScaleColor=255"},
        {"[Main]\r\nBTaddr=0012ZZ34CD56\r\n", [] {
             EXPECT_EQ(BTAddr, (std::array<std::uint8_t, 7>{0x00, 0x12, 0x00, 0x34, 0xCD, 0x56, 0x00}));
             EXPECT_TRUE(BtAddressSet); }, "BTaddr=00120034CD56"},
        {"[Main]\r\nBTaddr=ab12cd34ef56\r\n", [] { EXPECT_EQ(BTAddr[0], 0xAB); }, "BTaddr=AB12CD34EF56"},
        {"[Main]\r\nBTaddr=000000000000\r\n", [] { EXPECT_FALSE(BtAddressSet); }, "BTaddr=000000000000"},
        {"[Main]\r\nLang=$1\r\n", [] { EXPECT_EQ(LanguageIndex, 1); }, "Lang=1"},
        {"[Main]\r\nLang=abc\r\nGDTTimeOut=True\r\n", [] { EXPECT_EQ(LanguageIndex, 1); EXPECT_EQ(GDTTimeOut, 5); }, nullptr},
        {"[Main]\r\nGIDA=2\r\n", [] { EXPECT_TRUE(GIDA); }, "GIDA=1"},
        {"[Main]\r\nGIDA=yes\r\nBT=True\r\n", [] { EXPECT_FALSE(GIDA); EXPECT_FALSE(UseBluetooth); }, "GIDA=0"},
        {"[Main]\r\nFBDB=  /data/vistu db  \r\n", [] { EXPECT_EQ(FBDB, QStringLiteral("/data/vistu db")); }, nullptr},
        {"[Main]\r\nBTSer=0123456789ABCDE\r\n", [] { EXPECT_EQ(BTSerial, 0); }, "BTSer=\r\n"},
        {"[Main]\r\nConvertSerial=-3\r\n", [] { EXPECT_EQ(ConvertedBTSerial, -3); }, nullptr},
        {"[Main]\r\nConfigured=0\r\n", [] { EXPECT_FALSE(Configured); }, "Configured=1"},
        {"[Main]\r\nLog=1\r\n", [] { EXPECT_TRUE(LogEnabled); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts from reset globals, so values from one case do not carry into the next.
        resetSettingsGlobals();
        writeBytes(path(), c.file);
        read();
        c.check();
        ASSERT_TRUE(writeSettingsFile().ok);
        if (c.written) {
            for (const QByteArray &piece : QByteArray(c.written).split('|'))
                EXPECT_TRUE(testenv::fileBytes(path()).contains(piece)) << piece.toStdString();
        }
    }
    // The last case leaves ConvertedBTSerial at 0, so the final file has no ConvertedBTSer key.
    EXPECT_FALSE(testenv::fileBytes(path()).contains("ConvertedBTSer"));
    EXPECT_TRUE(dialogs.isEmpty());

    // Weight rows: too short keeps the built-in row, too long is cut, a non-digit is 0.
    writeBytes(path(), encodeText(QStringLiteral("[Weights]\r\nRHYTM1=") + rhythm39 + QStringLiteral("\r\nRHYTM2=")
                                      + rhythm41 + QStringLiteral("\r\nDEPOL3=") + QString(50, QLatin1Char('x'))
                                      + QStringLiteral("\r\n"), CodePage::Windows1250));
    resetSettingsGlobals();
    read();
    const char *builtIn = "0325044566478999985555581253334522450000";
    for (int p = 1; p <= 40; ++p) {
        // RHYTM1 was too short and keeps its built-in digits. RHYTM2 is cut to 40, and its leading
        // non-digit reads 0.
        EXPECT_EQ(RhythmWeights[1][size_t(p)], builtIn[p - 1] - '0') << p;
        EXPECT_EQ(RhythmWeights[2][size_t(p)], p == 1 ? 0 : 5) << p;
        // Level 0 of each weight table gets no key and stays zero.
        EXPECT_EQ(RhythmWeights[0][size_t(p)], 0);
    }
    for (int p = 1; p <= 50; ++p)
        EXPECT_EQ(DepolWeights[3][size_t(p)], 0);
}

// ---- failures ----

TEST_F(SettingsFile, ReadOnlyFileIsReadButNeverChanged)
{
    const QByteArray before = "[Main]\r\nLang=3\r\nGDTName=RO\r\n[Scale]\r\nBgColor=77\r\n";
    writeBytes(path(), before);
    // The file is read-only for everyone. Reading still loads the values and shows no dialog; only
    // writing PARAMS fails, and no exception escapes.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    SettingsFileResult r;
    EXPECT_NO_THROW(r = readSettingsFile({QStringLiteral("sirmon")}));
    EXPECT_FALSE(r.ok); // PARAMS could not be written
    EXPECT_EQ(LanguageIndex, 3);
    EXPECT_EQ(GDTName, QStringLiteral("RO"));
    EXPECT_EQ(BgColor, 77);
    EXPECT_TRUE(Configured);
    EXPECT_TRUE(dialogs.isEmpty());

    LanguageIndex = 5;
    EXPECT_NO_THROW(r = writeSettingsFile());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.path, path());
    EXPECT_FALSE(r.reason.isEmpty());
    // The failed write reports its path and a reason and leaves the bytes as they were.
    EXPECT_EQ(testenv::fileBytes(path()), before);
}

TEST_F(SettingsFile, WritableFileInReadOnlyFolderGetsItsKeys)
{
    writeBytes(path(), "[Main]\r\nLang=3\r\n");
    read();
    LanguageIndex = 4;
    const QString dir = QDir(ProgramDir).absolutePath();
    // The folder takes no new file while the ini file itself stays writable, so the write must
    // succeed without creating a file beside it.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    SettingsFileResult r;
    {
        testenv::PermissionBitsApply asAnyUser;
        ASSERT_TRUE(asAnyUser.ok());
        QFile probe(dir + QStringLiteral("/new.ini"));
        EXPECT_FALSE(probe.open(QIODevice::WriteOnly)) << "the folder must take no new file";
        r = writeSettingsFile();
    }
    // The folder's write bit is restored before the checks, so a failure does not leave the folder
    // read-only.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(IniFile(path()).readInteger(u"Main", u"Lang", 0), 4);
}

TEST_F(SettingsFile, FailedWriteLeavesThePreviousFileWhole)
{
    writeBytes(path(), "[Main]\r\nLang=3\r\n");
    read();
    const QByteArray before = testenv::fileBytes(path());
    // The hook returns true for every path, so every IniFile write fails.
    IniFile::setWriteFaultForTests([](const QString &) { return true; });
    const SettingsFileResult r = writeSettingsFile();
    // A single key written at once fails the same way, and says why.
    const SettingsFileResult one = writeOneSetting(u"COM", u"IrPort", QStringLiteral("/dev/ttyS1"));
    // Cleared before the checks so that writes after this point work; TearDown clears it as well.
    IniFile::setWriteFaultForTests({});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.path, path());
    EXPECT_FALSE(one.ok);
    EXPECT_EQ(one.path, path());
    EXPECT_FALSE(one.reason.isEmpty());
    EXPECT_EQ(testenv::fileBytes(path()), before);
}

TEST_F(SettingsFile, UnreadableFileShowsOneDialogAndGivesDefaults)
{
    const QByteArray before = "[Main]\r\nLang=3\r\n";
    writeBytes(path(), before);
    // The file is write-only. Reading fails with one dialog naming the path and gives defaults
    // (Lang 1), and the write is refused, so the defaults never replace the old content.
    QFile::setPermissions(path(), QFile::WriteOwner);
    {
        testenv::PermissionBitsApply asAnyUser;
        ASSERT_TRUE(asAnyUser.ok());
        QFile probe(path());
        EXPECT_FALSE(probe.open(QIODevice::ReadOnly)) << "the file must be unreadable";
        read();
        EXPECT_EQ(dialogs.size(), 1);
        EXPECT_TRUE(dialogs.value(0).contains(path()));
        EXPECT_EQ(LanguageIndex, 1);
        EXPECT_FALSE(writeSettingsFile().ok);
    }
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(testenv::fileBytes(path()), before);
}

TEST_F(SettingsFile, BinaryJunkIsSkippedAndKept)
{
    QByteArray junk;
    for (int i = 0; i < 100; ++i)
        junk += char((i * 73 + 11) % 256);
    // Replacing '[' keeps the junk from opening a section.
    junk.replace('[', '{');
    // "broken" has no '=', "[Weights" is never closed, and a second [Main] sets Lang=7. Reading
    // keeps the first section's Lang=2.
    const QByteArray before = "[Main]\r\nLang=2\r\n" + junk + "\r\n[Scale]\r\nBgColor=99\r\nbroken\r\n[Weights\r\n"
                              "[Main]\r\nLang=7\r\n";
    writeBytes(path(), before);
    read();
    EXPECT_EQ(LanguageIndex, 2);
    EXPECT_EQ(BgColor, 99);
    // DrawColor has no line in the file, so it stays at its default.
    EXPECT_EQ(DrawColor, 65535);
    EXPECT_TRUE(dialogs.isEmpty());
    ASSERT_TRUE(writeSettingsFile().ok);
    const QByteArray after = testenv::fileBytes(path());
    // The junk bytes are written back untouched.
    EXPECT_TRUE(after.contains(junk));
    EXPECT_TRUE(after.contains("broken\r\n[Weights\r\n"));
    EXPECT_TRUE(after.contains("[Main]\r\nLang=7\r\n")) << "the duplicate section stays as it was";
}
