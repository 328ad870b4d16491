#include "core/settingsfile.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/filtercoeffs.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/scrambledint.h"
#include "core/settingsglobals.h"

#include <QFileInfo>

namespace sirmon {

namespace {

const QString kMain = QStringLiteral("Main");
const QString kScale = QStringLiteral("Scale");
const QString kServer = QStringLiteral("Server");
const QString kErgo = QStringLiteral("ERGO");
const QString kNoAddress = QStringLiteral("000000000000");

// One coefficient group's keys in their order of reading and its targets.
struct CoeffKey
{
    QString key;
    long double FilterCoeffs::*gain;  // the gain, or null for a b/a entry
    bool isB;
    int index;
};

std::vector<CoeffKey> coeffKeys(const char *xName, const char *yName, const char *gainKey, bool gainFirst)
{
    std::vector<CoeffKey> keys;
    if (gainFirst)
        keys.push_back({QString::fromLatin1(gainKey), &FilterCoeffs::gain, false, 0});
    for (int i = 0; i <= 8; ++i)
        keys.push_back({QString::fromLatin1(xName) + QString::number(i), nullptr, true, i});
    for (int i = 1; i <= 8; ++i)
        keys.push_back({QString::fromLatin1(yName) + QString::number(i), nullptr, false, i - 1});
    if (!gainFirst)
        keys.push_back({QString::fromLatin1(gainKey), &FilterCoeffs::gain, false, 0});
    return keys;
}

struct CoeffGroup
{
    QString section;
    FilterCoeffs *target;
    const FilterCoeffs *defaults;
    std::vector<CoeffKey> keys;
    QString error;
};

const std::vector<CoeffGroup> &coeffGroups()
{
    static const std::vector<CoeffGroup> groups{
        {QStringLiteral("Filter50"), &Filter50Coeffs, &DefaultFilter50Coeffs,
         coeffKeys("zx", "zy", "GAIN", true), QStringLiteral("Error coverting filter50 values")},
        {QStringLiteral("Filter35"), &Filter35Coeffs, &DefaultFilter35Coeffs,
         coeffKeys("xv", "yv", "TBWGAIN", false), QStringLiteral("Error coverting filter35 values")},
        {QStringLiteral("FilterHP"), &FilterHPCoeffs, &DefaultFilterHPCoeffs,
         coeffKeys("xv", "yv", "HPGAIN", false), QStringLiteral("Error coverting filterHP values")},
    };
    return groups;
}

long double &coeffRef(FilterCoeffs &c, const CoeffKey &k)
{
    if (k.gain)
        return c.*k.gain;
    return k.isB ? c.b[size_t(k.index)] : c.a[size_t(k.index)];
}

// The key (or the run of output keys) a problem lies in.
QString coeffKeyNames(const CoeffGroup &g, const FilterCoeffsPlace &where)
{
    QStringList outputs;
    for (const CoeffKey &k : g.keys) {
        const bool output = !k.gain && !k.isB;
        if ((where.part == FilterCoeffsPlace::Gain && k.gain)
            || (where.part == FilterCoeffsPlace::Input && k.isB && k.index == where.index)
            || (where.part == FilterCoeffsPlace::Output && output && k.index == where.index))
            return k.key;
        if (output)
            outputs << k.key;
    }
    return outputs.isEmpty() ? QString() : outputs.first() + QStringLiteral("..") + outputs.last();
}

// A present key that is no number stops its group: what was read before it
// stays, the rest keep their defaults. A group that makes no working filter
// keeps its built-in coefficients.
void readCoeffGroup(const IniFile &ini, const CoeffGroup &g)
{
    *g.target = *g.defaults;
    bool told = false;
    for (const CoeffKey &k : g.keys) {
        if (!ini.valueExists(g.section, k.key))
            continue;
        long double v = 0;
        if (!parseExtended(ini.readString(g.section, k.key, QString()), &v)) {
            writeDebugLog(QStringLiteral("[%1] %2 is no number").arg(g.section, k.key));
            showMessageDlg(g.error, DialogType::Error, DialogButton::Ok);
            told = true;
            break;
        }
        coeffRef(*g.target, k) = v;
    }
    // Numbers that make no working filter (a zero gain flattens the live ECG
    // without a word): the group keeps its built-in coefficients.
    FilterCoeffsPlace where;
    if (const QString why = filterCoeffsProblem(*g.target, &where); !why.isEmpty()) {
        const QString keys = coeffKeyNames(g, where);
        writeDebugLog(QStringLiteral("[%1] %2: %3: built-in coefficients kept").arg(g.section, keys, why));
        if (!told)
            showMessageDlg(g.error
                               + QStringLiteral("\n%1 [%2] %3: %4").arg(QStringLiteral("ekg_2.ini"), g.section, keys, why),
                           DialogType::Error, DialogButton::Ok);
        *g.target = *g.defaults;
    }
}

void readBeatDetectorKeys(const IniFile &ini)
{
    long double *const targets[3] = {&T1Koeff1, &T1Koeff2, &T1Koeff3};
    for (int i = 0; i < 3; ++i) {
        const QString key = QStringLiteral("T1koeff%1").arg(i + 1);
        if (!ini.valueExists(kMain, key))
            continue;
        long double v = 0;
        if (!parseExtended(ini.readString(kMain, key, QString()), &v)) {
            writeDebugLog(QStringLiteral("[Main] %1 is no number").arg(key));
            showMessageDlg(QStringLiteral("error loading T1 koefficient values"), DialogType::Error, DialogButton::Ok);
            return;
        }
        *targets[i] = v;
    }
    T1Min = ini.readInteger(kMain, u"T1min", T1Min);
}

template <size_t N>
void readWeightRows(const IniFile &ini, const char *prefix, std::array<std::array<std::uint8_t, N>, 4> &table)
{
    constexpr qsizetype digits = qsizetype(N) - 1;
    for (int level = 1; level <= 3; ++level) {
        const QString text = ini.readString(u"Weights", QString::fromLatin1(prefix) + QString::number(level), QString());
        if (text.size() < digits)
            continue; // too short: the built-in row stays
        for (qsizetype p = 1; p <= digits; ++p) {
            const QChar c = text[p - 1];
            table[size_t(level)][size_t(p)] = c >= u'0' && c <= u'9' ? std::uint8_t(c.unicode() - '0') : 0;
        }
    }
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

void readBtAddress(const IniFile &ini)
{
    const QString text = ini.readString(kMain, u"BTaddr", kNoAddress);
    BTAddr.fill(0);
    for (int i = 0; i < 6; ++i) {
        const int hi = 2 * i < text.size() ? hexDigit(text[2 * i]) : -1;
        const int lo = 2 * i + 1 < text.size() ? hexDigit(text[2 * i + 1]) : -1;
        BTAddr[size_t(i)] = hi < 0 || lo < 0 ? 0 : std::uint8_t(hi * 16 + lo);
    }
    BtAddressSet = text != kNoAddress;
}

QString btAddressText()
{
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral("%1").arg(BTAddr[size_t(i)], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

void readInt(const IniFile &ini, const QString &section, QStringView key, int &g)
{
    g = ini.readInteger(section, key, g);
}

void readBool(const IniFile &ini, const QString &section, QStringView key, bool &g)
{
    g = ini.readBool(section, key, g);
}

void readStr(const IniFile &ini, const QString &section, QStringView key, QString &g)
{
    g = ini.readString(section, key, g);
}

} // namespace

QString settingsFilePath()
{
    return ProgramDir + QStringLiteral("ekg_2.ini");
}

SettingsFileResult readSettingsFile(const QStringList &arguments)
{
    SettingsFileResult result;
    result.path = settingsFilePath();

    // Every key starts from its default, so a missing key reads as the
    // default whatever an earlier pass left; the start's own key stays.
    const bool readOnlyMode = ReadOnlyMode;
    const bool updateRestart = UpdateRestart;
    resetSettingsGlobals();
    ReadOnlyMode = readOnlyMode;
    UpdateRestart = updateRestart;

    const bool missing = !QFileInfo::exists(result.path);
    if (missing)
        Configured = false;

    IniFile ini(result.path);
    if (ini.readFailed()) {
        result.ok = false;
        result.unreadable = true;
        result.reason = ini.errorString();
        writeDebugLog(QStringLiteral("%1 not read: %2").arg(result.path, result.reason));
        showMessageDlg(QStringLiteral("Error reading %1: %2").arg(result.path, result.reason),
                       DialogType::Error, DialogButton::Ok);
    }

    QString params;
    for (int i = 0; i < 4; ++i)
        params += (i ? QStringLiteral(" ") : QString()) + arguments.value(i);
    if (!ini.writeString(kMain, u"PARAMS", params) && result.ok) {
        result.ok = false;
        result.reason = ini.writeError();
    }

    const QString com = QStringLiteral("COM");
    readInt(ini, com, u"W4C", ComW4C);
    readInt(ini, com, u"W4C2", ComW4C2);
    readStr(ini, kMain, u"GDTDir", GDTDir);
    readStr(ini, kMain, u"GDTName", GDTName);
    readBool(ini, kScale, u"Dotted", ScaleDotted);
    readInt(ini, QStringLiteral("Printer"), u"FontSize", PrinterFontSize);
    readBool(ini, kMain, u"NeedMothersName", NeedMothersName);
    readStr(ini, kMain, u"DMPFileName", DMPFileName);
    readBool(ini, kMain, u"AdvDB", AdvDB);
    readInt(ini, kScale, u"ScaleColor", ScaleColor);
    readInt(ini, kScale, u"BgColor", BgColor);
    readInt(ini, kScale, u"DrawColor", DrawColor);
    readInt(ini, kScale, u"RefColor", RefColor);
    readInt(ini, kScale, u"TextColor", TextColor);
    readBool(ini, kScale, u"Dot1mm", Dot1mm);
    readBool(ini, kScale, u"Ln5mm", Ln5mm);
    readInt(ini, kScale, u"POScaleColor", POScaleColor);
    // Files from before the printed grid colour could be chosen print it black.
    if (ini.readInteger(kScale, u"UserSet", 0) == 0)
        POScaleColor = 0;
    readInt(ini, kScale, u"POBgColor", POBgColor);
    readInt(ini, kScale, u"PODrawColor", PODrawColor);
    readInt(ini, kScale, u"PORefColor", PORefColor);
    readInt(ini, kScale, u"POTextColor", POTextColor);
    readBool(ini, QStringLiteral("Offline"), u"Landscape", PrintLandscape);
    readInt(ini, kScale, u"LineWidth", LineWidth);
    readInt(ini, kScale, u"PDFScaleColor", PDFScaleColor);
    readInt(ini, kScale, u"PDFBgColor", PDFBgColor);
    readInt(ini, kScale, u"PDFDrawColor", PDFDrawColor);
    readInt(ini, kScale, u"PDFRefColor", PDFRefColor);
    readInt(ini, kScale, u"PDFTextColor", PDFTextColor);
    readInt(ini, kMain, u"GDTTimeOut", GDTTimeOut);
    readBool(ini, kMain, u"GDT_Diag", GDT_Diag);
    readBool(ini, kMain, u"GDT_Param", GDT_Param);
    readBool(ini, kMain, u"GDT_Opinion", GDT_Opinion);
    readInt(ini, kMain, u"GDTAnswer", GDTAnswer);
    readStr(ini, kMain, u"PDFDir", PDFDir);
    readBool(ini, kMain, u"VISTA", VistaMode);
    readBool(ini, kMain, u"Filter35Hz", Filter35Hz);
    readBool(ini, kMain, u"Filter50Hz", Filter50Hz);
    readBool(ini, kMain, u"FilterHP", FilterHP);
    readBool(ini, kMain, u"TFilter35Hz", TFilter35Hz);
    readBool(ini, kMain, u"TFilter50Hz", TFilter50Hz);
    readBool(ini, kMain, u"TFilterHP", TFilterHP);
    readBool(ini, kMain, u"UseCNR", UseCNR);
    readBool(ini, kMain, u"UseDUMCNR", UseDUMCNR);
    readBool(ini, kMain, u"GIDA", GIDA);
    readBool(ini, kMain, u"ERGODEMO", ErgoDemo);
    readInt(ini, kMain, u"Top", MainTop);
    readInt(ini, kMain, u"Left", MainLeft);
    readInt(ini, kMain, u"Width", MainWidth);
    readInt(ini, kMain, u"Height", MainHeight);
    readInt(ini, kMain, u"Split", MainSplit);
    readInt(ini, kMain, u"Split2", MainSplit2);
    readInt(ini, kMain, u"Printer", PrinterIndex);
    readBool(ini, kMain, u"Joker2page", Joker2Page);
    readStr(ini, QStringLiteral("Orvos"), u"Nev", DoctorName);
    readStr(ini, QStringLiteral("Orvos"), u"Cim", DoctorAddress);
    readStr(ini, QStringLiteral("Email"), u"Email", DoctorEmail);
    readBool(ini, kMain, u"PowerOff", AutoPowerOff);
    readInt(ini, kMain, u"Lang", LanguageIndex);
    readInt(ini, kMain, u"Type", TypeSwitch);
    readInt(ini, kMain, u"WSK", PaperSpeed);
    readBool(ini, kMain, u"Log", LogEnabled);
    readBool(ini, kMain, u"NeedDMP", NeedDMP);
    LogLevel = ini.readInteger(kMain, u"LogLevel", LogLevel);
    readBool(ini, kMain, u"UpdateEnabled", UpdateEnabled);
    UpdateRestart = false;
    readBool(ini, kMain, u"Joker", Joker);
    readInt(ini, kMain, u"RPatInt", RPatInt);
    readBool(ini, kServer, u"Mode", ServerMode);
    readStr(ini, kServer, u"URL", ServerURL);
    readStr(ini, kServer, u"URL2", ServerURL2);
    readStr(ini, kServer, u"Korhaz", ServerHospital);
    readStr(ini, kServer, u"Osztaly", ServerDepartment);
    readStr(ini, kServer, u"Orvos", ServerDoctor);
    FBDB = ini.readString(kMain, u"FBDB", FBDB).trimmed();
    readStr(ini, kMain, u"FBPassword", FBPassword);
    readStr(ini, kMain, u"UpdateKey", UpdateKey);
    readStr(ini, kMain, u"AdvDBCode", AdvDBCode);
    readBool(ini, kMain, u"Gong", Gong);
    readInt(ini, kMain, u"KidLen", KidLen);
    // Only 0..3 index the length table; anything else is the one-minute default.
    if (KidLen < 0 || KidLen > 3)
        KidLen = 1;
    RecordLength = RecordLengthByKidLen[size_t(KidLen)];
    readInt(ini, kErgo, u"Type", ErgoType);
    readInt(ini, kErgo, u"Port", ErgoPort);
    readInt(ini, kErgo, u"ID", ErgoId);
    for (const CoeffGroup &g : coeffGroups())
        readCoeffGroup(ini, g);
    readBeatDetectorKeys(ini);
    for (int i = 1; i <= 4; ++i) {
        int *const offsets[4] = {&RawOffset1, &RawOffset2, &RawOffset3, &RawOffset4};
        readInt(ini, kMain, QStringLiteral("RawOffset%1").arg(i), *offsets[i - 1]);
    }
    readStr(ini, kMain, u"RawFname", RawFname);
    readBool(ini, kMain, u"Configured", Configured);
    readBool(ini, kMain, u"Debug", DebugMode);
    for (size_t i = 1; i < MeasCheckLimitKeys.size(); ++i)
        readInt(ini, QStringLiteral("Meres"), QString::fromLatin1(MeasCheckLimitKeys[i]), MeasCheckLimits[i]);
    readWeightRows(ini, "RHYTM", RhythmWeights);
    readWeightRows(ini, "DEPOL", DepolWeights);
    readWeightRows(ini, "REPOL", RepolWeights);
    readBool(ini, QStringLiteral("Weights"), u"SHOW", ShowSeverity);
    readBool(ini, QStringLiteral("Diags"), u"SHOW", ShowDiagnoses);
    readBtAddress(ini);
    BTSerial = readScrambledInt(ini.readString(kMain, u"BTSer", QString()));
    readBool(ini, kMain, u"BT", UseBluetooth);
    readBool(ini, kMain, u"BTAutoSearch", BTAutoSearch);
    readStr(ini, kMain, u"PreferredVistu", PreferredVistu);
    readInt(ini, kMain, u"BTMode", BTMode);
    readBool(ini, kMain, u"NewFW", NewFW);
    readInt(ini, kMain, u"ConvertSerial", ConvertedBTSerial);
    return result;
}

SettingsFileResult writeSettingsFile()
{
    return writeSettingsFile(TitleText);
}

SettingsFileResult writeSettingsFile(const QString &title)
{
    SettingsFileResult result;
    result.path = settingsFilePath();
    IniFile ini(result.path);
    ini.beginBatch();
    const auto wi = [&](const QString &s, QStringView k, int v) { ini.writeInteger(s, k, v); };
    const auto wb = [&](const QString &s, QStringView k, bool v) { ini.writeBool(s, k, v); };
    const auto ws = [&](const QString &s, QStringView k, const QString &v) { ini.writeString(s, k, v); };

    ws(kMain, u"GDTDir", GDTDir);
    ws(kMain, u"GDTName", GDTName);
    wb(kScale, u"Dotted", ScaleDotted);
    wi(QStringLiteral("Printer"), u"FontSize", PrinterFontSize);
    wb(kMain, u"NeedMothersName", NeedMothersName);
    ws(kMain, u"DMPFileName", DMPFileName);
    ini.deleteKey(kMain, u"AdvDB");
    wi(kScale, u"ScaleColor", ScaleColor);
    wi(kScale, u"BgColor", BgColor);
    wi(kScale, u"DrawColor", DrawColor);
    wi(kScale, u"RefColor", RefColor);
    wi(kScale, u"TextColor", TextColor);
    wb(kScale, u"Dot1mm", Dot1mm);
    wb(kScale, u"Ln5mm", Ln5mm);
    wi(kScale, u"POScaleColor", POScaleColor);
    wi(kScale, u"UserSet", 1);
    wi(kScale, u"POBgColor", POBgColor);
    wi(kScale, u"PODrawColor", PODrawColor);
    wi(kScale, u"PORefColor", PORefColor);
    wi(kScale, u"POTextColor", POTextColor);
    wb(QStringLiteral("Offline"), u"Landscape", PrintLandscape);
    wi(kScale, u"LineWidth", LineWidth);
    wi(kScale, u"PDFScaleColor", PDFScaleColor);
    wi(kScale, u"PDFBgColor", PDFBgColor);
    wi(kScale, u"PDFDrawColor", PDFDrawColor);
    wi(kScale, u"PDFRefColor", PDFRefColor);
    wi(kScale, u"PDFTextColor", PDFTextColor);
    wb(kMain, u"GDT_Diag", GDT_Diag);
    wb(kMain, u"GDT_Param", GDT_Param);
    wb(kMain, u"GDT_Opinion", GDT_Opinion);
    wi(kMain, u"GDTAnswer", GDTAnswer);
    ws(kMain, u"PDFDir", PDFDir);
    wb(kMain, u"VISTA", VistaMode);
    wb(kMain, u"Filter35Hz", Filter35Hz);
    wb(kMain, u"Filter50Hz", Filter50Hz);
    wb(kMain, u"FilterHP", FilterHP);
    wb(kMain, u"TFilter35Hz", TFilter35Hz);
    wb(kMain, u"TFilter50Hz", TFilter50Hz);
    wb(kMain, u"TFilterHP", TFilterHP);
    wb(kMain, u"GIDA", GIDA);
    wi(kMain, u"Top", MainTop);
    wi(kMain, u"Left", MainLeft);
    wi(kMain, u"Width", MainWidth);
    wi(kMain, u"Height", MainHeight);
    wi(kMain, u"Split", MainSplit);
    wi(kMain, u"Split2", MainSplit2);
    wi(kMain, u"Printer", PrinterIndex);
    wb(kMain, u"Joker2page", Joker2Page);
    ws(QStringLiteral("Orvos"), u"Nev", DoctorName);
    ws(QStringLiteral("Orvos"), u"Cim", DoctorAddress);
    ws(QStringLiteral("Email"), u"Email", DoctorEmail);
    wb(kMain, u"PowerOff", AutoPowerOff);
    wi(kMain, u"Lang", LanguageIndex);
    wi(kMain, u"Type", TypeSwitch);
    wi(kMain, u"WSK", PaperSpeed);
    wb(kMain, u"UpdateEnabled", UpdateEnabled);
    wb(kMain, u"Joker", Joker);
    wi(kMain, u"RPatInt", RPatInt);
    wb(kServer, u"Mode", ServerMode);
    ws(kServer, u"URL", ServerURL);
    ws(kServer, u"URL2", ServerURL2);
    ws(kServer, u"Korhaz", ServerHospital);
    ws(kServer, u"Osztaly", ServerDepartment);
    ws(kServer, u"Orvos", ServerDoctor);
    wb(kMain, u"Gong", Gong);
    wi(kMain, u"KidLen", KidLen);
    wi(kErgo, u"Type", ErgoType);
    wi(kErgo, u"Port", ErgoPort);
    wi(kErgo, u"ID", ErgoId);
    for (const CoeffGroup &g : coeffGroups())
        for (const CoeffKey &k : g.keys)
            ws(g.section, k.key, formatExtended(coeffRef(*g.target, k)));
    wb(kMain, u"Configured", true);
    wb(QStringLiteral("Weights"), u"SHOW", ShowSeverity);
    wb(QStringLiteral("Diags"), u"SHOW", ShowDiagnoses);
    ws(kMain, u"BTaddr", btAddressText());
    ws(kMain, u"BTSer", writeScrambledInt(BTSerial));
    wb(kMain, u"BT", UseBluetooth);
    wb(kMain, u"BTAutoSearch", BTAutoSearch);
    ws(kMain, u"PreferredVistu", PreferredVistu);
    wi(kMain, u"BTMode", BTMode);
    wb(kMain, u"NewFW", NewFW);
    // Written only at close.
    ws(kMain, u"Date", DateFormatCode);
    ws(kMain, u"Title", title);
    wb(kMain, u"UpdateRestart", UpdateRestart);
    wi(kMain, u"SND", BTSerial);
    if (ConvertedBTSerial > 0)
        ws(kMain, u"ConvertedBTSer", writeScrambledInt(ConvertedBTSerial));

    if (!ini.commitBatch()) {
        result.ok = false;
        result.reason = ini.writeError();
    }
    return result;
}

} // namespace sirmon

namespace sirmon {

SettingsFileResult writeOneSetting(QStringView section, QStringView key, const QString &value)
{
    SettingsFileResult result;
    result.path = settingsFilePath();
    IniFile ini(result.path);
    result.ok = ini.writeString(section, key, value);
    if (!result.ok)
        result.reason = ini.writeError();
    return result;
}

SettingsFileResult writeBtAddressSetting()
{
    return writeOneSetting(kMain, u"BTaddr", btAddressText());
}

} // namespace sirmon
