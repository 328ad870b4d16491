// Every key of ekg_2.ini, once: the one place a setting is added.
// Included several times (no include guard): settingsglobals.h declares the
// globals, settingsglobals.cpp defines them and the table that the read,
// write and reset passes walk. The rows stand in the order the file is read
// and written, which is also where a key missing from the file is added.
//
// SETTING(kind, global, section, key, default, saving)
//   kind: Int (int), Bool (bool), Text (QString), SharedInt (std::atomic<int>,
//   read by the link worker too); default: any expression, evaluated at reset;
//   saving: Saved (written back at close), NotSaved (read only),
//   RemovedAtClose, WrittenAsTrue.
// SETTING_CHECKED(..., check): the same with a check applied after reading:
//   inRange(min, max) (a value outside gives the default) or trimmed().
// SETTING_PART(part): keys read and written by hand in settingsfile.cpp and
//   reset in settingsglobals.cpp, because they do more than hold one value.

#ifndef SETTING_CHECKED
#define SETTING_CHECKED(kind, global, section, key, def, saving, check) SETTING(kind, global, section, key, def, saving)
#endif
#ifndef SETTING_PART
#define SETTING_PART(part)
#endif

SETTING(Int, ComW4C, "COM", "W4C", 5000, NotSaved)               // ms to wait for a link to open
SETTING(Int, ComW4C2, "COM", "W4C2", 5000, NotSaved)             // extra ms after a failed open
SETTING(Text, GDTDir, "Main", "GDTDir", ProgramDir, Saved)
SETTING(Text, GDTName, "Main", "GDTName", QStringLiteral("VST2"), Saved)
SETTING(Bool, ScaleDotted, "Scale", "Dotted", true, Saved)
SETTING(Int, PrinterFontSize, "Printer", "FontSize", 8, Saved)
SETTING(Bool, NeedMothersName, "Main", "NeedMothersName", true, Saved)
SETTING(Text, DMPFileName, "Main", "DMPFileName", QDir::homePath() + QStringLiteral("/realtime.ekg"), Saved)
SETTING(Bool, AdvDB, "Main", "AdvDB", false, RemovedAtClose)
// Colours are Win32 colour integers 0x00BBGGRR (see wincolor.h).
SETTING(Int, ScaleColor, "Scale", "ScaleColor", 12632256, Saved)
SETTING(Int, BgColor, "Scale", "BgColor", 0, Saved)
SETTING(Int, DrawColor, "Scale", "DrawColor", 65535, Saved)
SETTING(Int, RefColor, "Scale", "RefColor", 65280, Saved)
SETTING(Int, TextColor, "Scale", "TextColor", 16777215, Saved)
SETTING(Bool, Dot1mm, "Scale", "Dot1mm", false, Saved)
SETTING(Bool, Ln5mm, "Scale", "Ln5mm", true, Saved)
SETTING(Int, POScaleColor, "Scale", "POScaleColor", 0, Saved)   // 0 while Scale UserSet is 0
SETTING_PART(userSet)
SETTING(Int, POBgColor, "Scale", "POBgColor", 16777215, Saved)
SETTING(Int, PODrawColor, "Scale", "PODrawColor", 0, Saved)
SETTING(Int, PORefColor, "Scale", "PORefColor", 0, Saved)
SETTING(Int, POTextColor, "Scale", "POTextColor", 0, Saved)
SETTING(Bool, PrintLandscape, "Offline", "Landscape", false, Saved)
SETTING(Int, LineWidth, "Scale", "LineWidth", 1, Saved)
SETTING(Int, PDFScaleColor, "Scale", "PDFScaleColor", 12632256, Saved)
SETTING(Int, PDFBgColor, "Scale", "PDFBgColor", 16777215, Saved)
SETTING(Int, PDFDrawColor, "Scale", "PDFDrawColor", 0, Saved)
SETTING(Int, PDFRefColor, "Scale", "PDFRefColor", 32768, Saved)
SETTING(Int, PDFTextColor, "Scale", "PDFTextColor", 16711680, Saved)
SETTING(Int, GDTTimeOut, "Main", "GDTTimeOut", 5, NotSaved)      // seconds of self-closing dialogs
SETTING(Bool, GDT_Diag, "Main", "GDT_Diag", true, Saved)
SETTING(Bool, GDT_Param, "Main", "GDT_Param", true, Saved)
SETTING(Bool, GDT_Opinion, "Main", "GDT_Opinion", true, Saved)
SETTING(Int, GDTAnswer, "Main", "GDTAnswer", 0, Saved)           // 0 always, 1 ask, 2 only for a new recording, 3 never
SETTING(Text, PDFDir, "Main", "PDFDir", QString(), Saved)
SETTING(Bool, VistaMode, "Main", "VISTA", false, Saved)
SETTING(Bool, Filter35Hz, "Main", "Filter35Hz", false, Saved)
SETTING(Bool, Filter50Hz, "Main", "Filter50Hz", false, Saved)
SETTING(Bool, FilterHP, "Main", "FilterHP", false, Saved)
SETTING(Bool, TFilter35Hz, "Main", "TFilter35Hz", false, Saved)
SETTING(Bool, TFilter50Hz, "Main", "TFilter50Hz", false, Saved)
SETTING(Bool, TFilterHP, "Main", "TFilterHP", false, Saved)
SETTING(Bool, UseCNR, "Main", "UseCNR", true, NotSaved)
SETTING(Bool, UseDUMCNR, "Main", "UseDUMCNR", false, NotSaved)
SETTING(Bool, GIDA, "Main", "GIDA", false, Saved)                // shows the stress-test button
SETTING(Bool, ErgoDemo, "Main", "ERGODEMO", false, NotSaved)
SETTING(Int, MainTop, "Main", "Top", MainWindowDesign::Top, Saved)
SETTING(Int, MainLeft, "Main", "Left", MainWindowDesign::Left, Saved)
SETTING(Int, MainWidth, "Main", "Width", MainWindowDesign::Width, Saved)
SETTING(Int, MainHeight, "Main", "Height", MainWindowDesign::Height, Saved)
SETTING(Int, MainSplit, "Main", "Split", MainWindowDesign::Split, Saved)
SETTING(Int, MainSplit2, "Main", "Split2", MainWindowDesign::split2, Saved)
SETTING(Int, PrinterIndex, "Main", "Printer", -1, Saved)          // -1 none
SETTING(Bool, Joker2Page, "Main", "Joker2page", true, Saved)
SETTING(Text, DoctorName, "Orvos", "Nev", QString(), Saved)
SETTING(Text, DoctorAddress, "Orvos", "Cim", QString(), Saved)
SETTING(Text, DoctorEmail, "Email", "Email", QString(), Saved)
SETTING(Bool, AutoPowerOff, "Main", "PowerOff", true, Saved)
SETTING(Int, LanguageIndex, "Main", "Lang", 1, Saved)
SETTING(Int, TypeSwitch, "Main", "Type", 0, Saved)               // 1 = the recorder type switch is down
SETTING(Int, PaperSpeed, "Main", "WSK", 1, Saved)                // 1 "50mm/sec", 2 "25mm/sec"
SETTING(Bool, LogEnabled, "Main", "Log", false, NotSaved)        // opens the debug log
SETTING(Bool, NeedDMP, "Main", "NeedDMP", false, NotSaved)
SETTING(SharedInt, LogLevel, "Main", "LogLevel", 0, NotSaved)
SETTING(Bool, UpdateEnabled, "Main", "UpdateEnabled", false, Saved)
SETTING(Bool, Joker, "Main", "Joker", false, Saved)
SETTING(Int, RPatInt, "Main", "RPatInt", 0, Saved)               // seconds of the patient-list refresh, below 1 off
SETTING(Bool, ServerMode, "Server", "Mode", false, Saved)
SETTING(Text, ServerURL, "Server", "URL", QString(), Saved)
SETTING(Text, ServerURL2, "Server", "URL2", QString(), Saved)
SETTING(Text, ServerHospital, "Server", "Korhaz", QString(), Saved)
SETTING(Text, ServerDepartment, "Server", "Osztaly", QString(), Saved)
SETTING(Text, ServerDoctor, "Server", "Orvos", QString(), Saved)
// Database folder or name.
SETTING_CHECKED(Text, FBDB, "Main", "FBDB", QDir::homePath() + QStringLiteral("/vistu/ujdb"), NotSaved, trimmed())
SETTING(Text, FBPassword, "Main", "FBPassword", QStringLiteral("quillbox7"), NotSaved) // never written, logged or shown
SETTING(Text, UpdateKey, "Main", "UpdateKey", QString(), NotSaved) // the update's Ed25519 public key, 64 hex digits
SETTING(Text, AdvDBCode, "Main", "AdvDBCode", QString(), NotSaved) // "salt:" + hex SHA-256 of salt + the administrator code
SETTING(Bool, Gong, "Main", "Gong", false, Saved)
// Only 0..3 index the length table; anything else is the one-minute default.
SETTING_CHECKED(Int, KidLen, "Main", "KidLen", 1, Saved, inRange(0, 3))
SETTING_PART(recordLength)
SETTING(Int, ErgoType, "ERGO", "Type", 0, Saved)
SETTING(Int, ErgoPort, "ERGO", "Port", 1, Saved)
SETTING(Int, ErgoId, "ERGO", "ID", 1, Saved)
SETTING_PART(filterCoeffs)
SETTING_PART(beatDetector)
SETTING(Int, RawOffset1, "Main", "RawOffset1", 5, NotSaved)
SETTING(Int, RawOffset2, "Main", "RawOffset2", 8, NotSaved)
SETTING(Int, RawOffset3, "Main", "RawOffset3", 2, NotSaved)
SETTING(Int, RawOffset4, "Main", "RawOffset4", 3, NotSaved)
SETTING(Text, RawFname, "Main", "RawFname", QString(), NotSaved)
// False when the file was missing; every close writes it as set.
SETTING(Bool, Configured, "Main", "Configured", true, WrittenAsTrue)
SETTING(Bool, DebugMode, "Main", "Debug", false, NotSaved)
SETTING_PART(measCheckLimits)
SETTING_PART(weightRows)
SETTING(Bool, ShowSeverity, "Weights", "SHOW", false, Saved)
SETTING(Bool, ShowDiagnoses, "Diags", "SHOW", true, Saved)
SETTING_PART(btAddress)
SETTING_PART(btSerial)
SETTING(Bool, UseBluetooth, "Main", "BT", false, Saved)
SETTING(Bool, BTAutoSearch, "Main", "BTAutoSearch", true, Saved)
SETTING(Text, PreferredVistu, "Main", "PreferredVistu", QString(), Saved)
SETTING(Int, BTMode, "Main", "BTMode", 0, Saved)                 // 1 automatic choice
SETTING(Bool, NewFW, "Main", "NewFW", false, Saved)
// Written back scrambled as ConvertedBTSer by closeOnly.
SETTING(Int, ConvertedBTSerial, "Main", "ConvertSerial", 0, NotSaved)
SETTING_PART(closeOnly)

#undef SETTING
#undef SETTING_CHECKED
#undef SETTING_PART
