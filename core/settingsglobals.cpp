#include "core/settingsglobals.h"
#include "core/globals.h"

#include <QDir>

namespace sirmon {

int ComW4C;
int ComW4C2;
QString GDTDir;
QString GDTName;
bool NeedMothersName;
QString DMPFileName;
bool AdvDB;
int GDTTimeOut;
bool GDT_Diag;
bool GDT_Param;
bool GDT_Opinion;
int GDTAnswer;
QString PDFDir;
bool VistaMode;
bool Filter35Hz;
bool Filter50Hz;
bool FilterHP;
bool TFilter35Hz;
bool TFilter50Hz;
bool TFilterHP;
bool UseCNR;
bool UseDUMCNR;
bool GIDA;
bool ErgoDemo;
int MainTop;
int MainLeft;
int MainWidth;
int MainHeight;
int MainSplit;
int MainSplit2;
int PrinterIndex;
bool Joker2Page;
bool AutoPowerOff;
int LanguageIndex;
int TypeSwitch;
int PaperSpeed;
bool LogEnabled;
bool NeedDMP;
std::atomic<int> LogLevel{0};
bool UpdateEnabled;
bool Joker;
int RPatInt;
QString FBDB;
QString FBPassword;
QString AdvDBCode;
QString UpdateKey;
bool Gong;
int KidLen;
int RecordLength;
long double T1Koeff1;
long double T1Koeff2;
long double T1Koeff3;
int T1Min;
int RawOffset1;
int RawOffset2;
int RawOffset3;
int RawOffset4;
QString RawFname;
bool Configured;
bool DebugMode;
std::array<std::uint8_t, 7> BTAddr;
bool BtAddressSet;
std::int32_t BTSerial;
bool UseBluetooth;
bool BTAutoSearch;
QString PreferredVistu;
int BTMode;
bool NewFW;
std::int32_t ConvertedBTSerial;
bool ReadOnlyMode;
bool UpdateRestart;

bool ScaleDotted;
int PrinterFontSize;
int ScaleColor;
int BgColor;
int DrawColor;
int RefColor;
int TextColor;
bool Dot1mm;
bool Ln5mm;
int POScaleColor;
int POBgColor;
int PODrawColor;
int PORefColor;
int POTextColor;
bool PrintLandscape;
int LineWidth;
int PDFScaleColor;
int PDFBgColor;
int PDFDrawColor;
int PDFRefColor;
int PDFTextColor;

QString DoctorName;
QString DoctorAddress;
QString DoctorEmail;
bool ServerMode;
QString ServerURL;
QString ServerURL2;
QString ServerHospital;
QString ServerDepartment;
QString ServerDoctor;
int ErgoType;
int ErgoPort;
int ErgoId;

FilterCoeffs Filter50Coeffs;
FilterCoeffs Filter35Coeffs;
FilterCoeffs FilterHPCoeffs;

std::array<int, 29> MeasCheckLimits;
const std::array<const char *, 29> MeasCheckLimitKeys{
    nullptr,
    "I_R1_min", "I_R1_max", "II_R1_min", "II_R1_max", "V1_R1_min", "V1_R1_max", "V1_S_min",
    "V1_S_max", "V2_R1_min", "V2_R1_max", "V2_S_min", "V2_S_max", "V3_R1_min", "V3_R1_max",
    "V4_S_min", "V4_S_max", "V5_R1_min", "V5_R1_max", "V5_S_min", "V5_S_max", "V6_R1_min",
    "V6_R1_max", "V6_S_min", "V6_S_max", "QRS_min", "QRS_max", "PQ_min", "PQ_max"};

RhythmWeightTable RhythmWeights;
StatementWeightTable DepolWeights;
StatementWeightTable RepolWeights;
bool ShowSeverity;
bool ShowDiagnoses;

namespace {

const char *const kRhythmRows[3] = {
    "0325044566478999985555581253334522450000",
    "0340066660500000006074400063340000040000",
    "0500000000778999087086070075000000060000"};
const char *const kDepolRows[3] = {
    "05353223325454649867400498674449863333334443500000",
    "00303222223333027625200276252440043333334443300000",
    "04040004444444749807400498074009800000000000500000"};
const char *const kRepolRows[3] = {
    "08633863386332232231132032286232202120000000000000",
    "05322532233234132132132132186232100010000000000000",
    "08643864386400000000000000000000000000000000000000"};

template <size_t N>
void setRows(std::array<std::array<std::uint8_t, N>, 4> &table, const char *const rows[3])
{
    for (auto &row : table)
        row.fill(0);
    for (int level = 1; level <= 3; ++level)
        for (size_t p = 1; p < N; ++p)
            table[size_t(level)][p] = std::uint8_t(rows[level - 1][p - 1] - '0');
}

// Run before main(): every global holds its default from the start.
const bool kInitialised = (resetSettingsGlobals(), true);

} // namespace

void resetSettingsGlobals()
{
    ComW4C = 5000;
    ComW4C2 = 5000;
    GDTDir = ProgramDir;
    GDTName = QStringLiteral("VST2");
    NeedMothersName = true;
    DMPFileName = QDir::homePath() + QStringLiteral("/realtime.ekg");
    AdvDB = false;
    GDTTimeOut = 5;
    GDT_Diag = true;
    GDT_Param = true;
    GDT_Opinion = true;
    GDTAnswer = 0;
    PDFDir.clear();
    VistaMode = false;
    Filter35Hz = false;
    Filter50Hz = false;
    FilterHP = false;
    TFilter35Hz = false;
    TFilter50Hz = false;
    TFilterHP = false;
    UseCNR = true;
    UseDUMCNR = false;
    GIDA = false;
    ErgoDemo = false;
    MainTop = MainWindowDesign::Top;
    MainLeft = MainWindowDesign::Left;
    MainWidth = MainWindowDesign::Width;
    MainHeight = MainWindowDesign::Height;
    MainSplit = MainWindowDesign::Split;
    MainSplit2 = MainWindowDesign::split2;
    PrinterIndex = -1;
    Joker2Page = true;
    AutoPowerOff = true;
    LanguageIndex = 1;
    TypeSwitch = 0;
    PaperSpeed = 1;
    LogEnabled = false;
    NeedDMP = false;
    LogLevel = 0;
    UpdateEnabled = false;
    Joker = false;
    RPatInt = 0;
    FBDB = QDir::homePath() + QStringLiteral("/vistu/ujdb");
    FBPassword = QStringLiteral("quillbox7");
    AdvDBCode.clear();
    UpdateKey.clear();
    Gong = false;
    KidLen = 1;
    RecordLength = RecordLengthByKidLen[1];
    T1Koeff1 = 0.75L;
    T1Koeff2 = 0.9L;
    T1Koeff3 = 0.9L;
    T1Min = 40;
    RawOffset1 = 5;
    RawOffset2 = 8;
    RawOffset3 = 2;
    RawOffset4 = 3;
    RawFname.clear();
    Configured = true;
    DebugMode = false;
    BTAddr.fill(0);
    BtAddressSet = false;
    BTSerial = 0;
    UseBluetooth = false;
    BTAutoSearch = true;
    PreferredVistu.clear();
    BTMode = 0;
    NewFW = false;
    ConvertedBTSerial = 0;
    ReadOnlyMode = false;
    UpdateRestart = false;

    ScaleDotted = true;
    PrinterFontSize = 8;
    ScaleColor = 12632256;
    BgColor = 0;
    DrawColor = 65535;
    RefColor = 65280;
    TextColor = 16777215;
    Dot1mm = false;
    Ln5mm = true;
    POScaleColor = 0;
    POBgColor = 16777215;
    PODrawColor = 0;
    PORefColor = 0;
    POTextColor = 0;
    PrintLandscape = false;
    LineWidth = 1;
    PDFScaleColor = 12632256;
    PDFBgColor = 16777215;
    PDFDrawColor = 0;
    PDFRefColor = 32768;
    PDFTextColor = 16711680;

    DoctorName.clear();
    DoctorAddress.clear();
    DoctorEmail.clear();
    ServerMode = false;
    ServerURL.clear();
    ServerURL2.clear();
    ServerHospital.clear();
    ServerDepartment.clear();
    ServerDoctor.clear();
    ErgoType = 0;
    ErgoPort = 1;
    ErgoId = 1;

    Filter50Coeffs = DefaultFilter50Coeffs;
    Filter35Coeffs = DefaultFilter35Coeffs;
    FilterHPCoeffs = DefaultFilterHPCoeffs;

    MeasCheckLimits.fill(0);
    setRows(RhythmWeights, kRhythmRows);
    setRows(DepolWeights, kDepolRows);
    setRows(RepolWeights, kRepolRows);
    ShowSeverity = false;
    ShowDiagnoses = true;
}

} // namespace sirmon
