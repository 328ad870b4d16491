// Globals of the settings file ekg_2.ini, each named after its key, with the
// built-in default. The main window reads and writes them; the windows read them.
// Colours are Win32 colour integers 0x00BBGGRR (see wincolor.h).
#pragma once
#include "core/filtercoeffs.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>

namespace sirmon {

// The main window's design geometry: the defaults of its saved position, size
// and splitters, and what its form description builds.
struct MainWindowDesign
{
    static constexpr int Left = 192;
    static constexpr int Top = 114;
    static constexpr int Width = 1000;
    static constexpr int Height = 680;
    static constexpr int Split = 330;   // top of the splitter under the patient list
    static constexpr int split2 = 320;  // left of the vertical splitter
};

// [COM]
extern int ComW4C;            // W4C, ms to wait for a link to open
extern int ComW4C2;           // W4C2, extra ms after a failed open

// [Main]
extern QString GDTDir;        // GDTDir, default the program folder
extern QString GDTName;       // GDTName
extern bool NeedMothersName;  // NeedMothersName
extern QString DMPFileName;   // DMPFileName, default realtime.ekg in the home folder
extern bool AdvDB;            // AdvDB, read only (removed from the file at close)
extern int GDTTimeOut;        // GDTTimeOut, seconds of self-closing dialogs
extern bool GDT_Diag;         // GDT_Diag
extern bool GDT_Param;        // GDT_Param
extern bool GDT_Opinion;      // GDT_Opinion
extern int GDTAnswer;         // GDTAnswer: 0 always, 1 ask, 2 only for a new recording, 3 never
extern QString PDFDir;        // PDFDir
extern bool VistaMode;        // VISTA
extern bool Filter35Hz;       // Filter35Hz
extern bool Filter50Hz;       // Filter50Hz
extern bool FilterHP;         // FilterHP
extern bool TFilter35Hz;      // TFilter35Hz
extern bool TFilter50Hz;      // TFilter50Hz
extern bool TFilterHP;        // TFilterHP
extern bool UseCNR;           // UseCNR
extern bool UseDUMCNR;        // UseDUMCNR
extern bool GIDA;             // GIDA, shows the stress-test button
extern bool ErgoDemo;         // ERGODEMO
extern int MainTop;           // Top
extern int MainLeft;          // Left
extern int MainWidth;         // Width
extern int MainHeight;        // Height
extern int MainSplit;         // Split
extern int MainSplit2;        // split2
extern int PrinterIndex;      // Printer, -1 none
extern bool Joker2Page;       // Joker2page
extern bool AutoPowerOff;     // PowerOff
extern int LanguageIndex;     // Lang
extern int TypeSwitch;        // Type, 1 = the recorder type switch is down
extern int PaperSpeed;        // WSK, 1 "50mm/sec", 2 "25mm/sec"
extern bool LogEnabled;       // Log, opens the debug log
extern bool NeedDMP;          // NeedDMP
extern std::atomic<int> LogLevel;   // LogLevel; the link worker reads it
extern bool UpdateEnabled;    // UpdateEnabled
extern bool Joker;            // Joker
extern int RPatInt;           // RPatInt, seconds of the patient-list refresh, below 1 off
extern QString FBDB;          // FBDB, database folder or name; default vistu/ujdb in the home folder
extern QString FBPassword;    // FBPassword, read only: never written, logged or shown
extern QString UpdateKey;     // UpdateKey, read only: the update's Ed25519 public key, 64 hex digits
extern QString AdvDBCode;     // AdvDBCode, read only: "salt:" + hex SHA-256 of salt + the administrator code
extern bool Gong;             // Gong
extern int KidLen;            // KidLen, 0..3
extern int RecordLength;      // frames of a collection for KidLen: 8200, 30000, 60000, 90000
extern long double T1Koeff1;  // T1koeff1
extern long double T1Koeff2;  // T1koeff2
extern long double T1Koeff3;  // T1koeff3
extern int T1Min;             // T1min
extern int RawOffset1;        // RawOffset1
extern int RawOffset2;        // RawOffset2
extern int RawOffset3;        // RawOffset3
extern int RawOffset4;        // RawOffset4
extern QString RawFname;      // RawFname
extern bool Configured;       // Configured, and false when the file was missing
extern bool DebugMode;        // Debug
extern std::array<std::uint8_t, 7> BTAddr; // BTaddr: six address bytes in the text's order, then 0
extern bool BtAddressSet;     // BTaddr is not "000000000000"
extern std::int32_t BTSerial; // BTSer (scrambled)
extern bool UseBluetooth;     // BT
extern bool BTAutoSearch;     // BTAutoSearch
extern QString PreferredVistu; // PreferredVistu
extern int BTMode;            // BTMode, 1 automatic choice
extern bool NewFW;            // NewFW
extern std::int32_t ConvertedBTSerial; // ConvertSerial (written back scrambled as ConvertedBTSer)
extern bool ReadOnlyMode;     // READ_ONLY, read by the start
extern bool UpdateRestart;    // UpdateRestart, read by the start

// [Scale], [Printer], [Offline]
extern bool ScaleDotted;      // Scale Dotted
extern int PrinterFontSize;   // Printer FontSize
extern int ScaleColor;        // Scale ScaleColor
extern int BgColor;           // Scale BgColor
extern int DrawColor;         // Scale DrawColor
extern int RefColor;          // Scale RefColor
extern int TextColor;         // Scale TextColor
extern bool Dot1mm;           // Scale Dot1mm
extern bool Ln5mm;            // Scale Ln5mm
extern int POScaleColor;      // Scale POScaleColor (0 while Scale UserSet is 0)
extern int POBgColor;         // Scale POBgColor
extern int PODrawColor;       // Scale PODrawColor
extern int PORefColor;        // Scale PORefColor
extern int POTextColor;       // Scale POTextColor
extern bool PrintLandscape;   // Offline Landscape
extern int LineWidth;         // Scale LineWidth
extern int PDFScaleColor;     // Scale PDFScaleColor
extern int PDFBgColor;        // Scale PDFBgColor
extern int PDFDrawColor;      // Scale PDFDrawColor
extern int PDFRefColor;       // Scale PDFRefColor
extern int PDFTextColor;      // Scale PDFTextColor

// [Orvos], [Email], [Server], [ERGO]
extern QString DoctorName;    // Orvos Nev
extern QString DoctorAddress; // Orvos Cim
extern QString DoctorEmail;   // Email Email
extern bool ServerMode;       // Server Mode
extern QString ServerURL;     // Server URL
extern QString ServerURL2;    // Server URL2
extern QString ServerHospital;   // Server Korhaz
extern QString ServerDepartment; // Server Osztaly
extern QString ServerDoctor;     // Server Orvos
extern int ErgoType;          // ERGO Type
extern int ErgoPort;          // ERGO Port
extern int ErgoId;            // ERGO ID

// [Filter50], [Filter35], [FilterHP]
extern FilterCoeffs Filter50Coeffs;
extern FilterCoeffs Filter35Coeffs;
extern FilterCoeffs FilterHPCoeffs;

// [Meres]: entries 1 to 28 (index 0 unused), in the order of the keys
// I_R1_min, I_R1_max, II_R1_min ... PQ_min, PQ_max.
extern std::array<int, 29> MeasCheckLimits;
extern const std::array<const char *, 29> MeasCheckLimitKeys;

// [Weights]: statement weights by level 0..3 (level 0 all zeros) and statement
// position 1..40 or 1..50 (index 0 unused); levels 1..3 from RHYTM1..3 etc.
using RhythmWeightTable = std::array<std::array<std::uint8_t, 41>, 4>;
using StatementWeightTable = std::array<std::array<std::uint8_t, 51>, 4>;
extern RhythmWeightTable RhythmWeights;
extern StatementWeightTable DepolWeights;
extern StatementWeightTable RepolWeights;
extern bool ShowSeverity;     // Weights SHOW
extern bool ShowDiagnoses;    // Diags SHOW

// Collection length in frames for KidLen 0..3.
inline constexpr std::array<int, 4> RecordLengthByKidLen{8200, 30000, 60000, 90000};

// Restores every settings global to its built-in default.
void resetSettingsGlobals();

} // namespace sirmon
