/*
 * Loads and saves ekg_2.ini in the program folder by walking the table from settingKeys() in its
 * order. Plain rows move one global under one key, with a range check on reading; Part rows go to
 * readPart() or writePart(), which handle the filter coefficient groups, beat-detector numbers,
 * weight rows, the Bluetooth address and scrambled serial, and the closeOnly keys.
 * readSettingsFile() first resets every global to its default and then reads; writeSettingsFile()
 * gathers all writes into one batch committed at the end. Problems go to the debug log and, for
 * bad numbers or an unreadable file, an error dialog.
 */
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

const QString kScale = QStringLiteral("Scale");
const QString kNoAddress = QStringLiteral("000000000000");

// One coefficient group's keys in their order of reading and its targets.
struct CoeffKey
{
    QString key;
    long double FilterCoeffs::*gain;  // the gain, or null for a b/a entry
    // For a non-gain key: true targets b[index], false targets a[index].
    bool isB;
    int index;
};

// Builds the 18 keys of one group: inputs xName0..xName8 to b[0..8], outputs yName1..yName8 to
// a[0..7], and the gain key first or last; for Filter35 that is xv0..xv8, yv1..yv8, TBWGAIN. This
// order is the reading order, so it decides which keys a bad number cuts off.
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
    // Built once; each group points at a live global and its built-in copy, so reading, checking
    // and writing all go through the same targets.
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

// Maps a key to the coefficient it stands for, e.g. yv3 to a[2].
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
    // When no key matches the place, the whole output run is named, e.g. zy1..zy8.
    return outputs.isEmpty() ? QString() : outputs.first() + QStringLiteral("..") + outputs.last();
}

// A present key that is no number stops its group: what was read before it
// stays, the rest keep their defaults. A group that makes no working filter
// keeps its built-in coefficients.
void readCoeffGroup(const IniFile &ini, const CoeffGroup &g)
{
    *g.target = *g.defaults;
    // Set once a dialog was shown, so a group that fails both on parsing and on the check shows
    // only one.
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
    // filterCoeffsProblem() returns an empty string for usable numbers, and otherwise fills where
    // so the message can name the keys.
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
    // Same stop-on-bad-number rule as the filter groups, but with no reset: numbers read before
    // the bad key stay, and the return skips T1min as well.
    long double *const targets[3] = {&T1Koeff1, &T1Koeff2, &T1Koeff3};
    for (int i = 0; i < 3; ++i) {
        const QString key = QStringLiteral("T1koeff%1").arg(i + 1);
        if (!ini.valueExists(SettingsMainSection, key))
            continue;
        long double v = 0;
        if (!parseExtended(ini.readString(SettingsMainSection, key, QString()), &v)) {
            writeDebugLog(QStringLiteral("[Main] %1 is no number").arg(key));
            showMessageDlg(QStringLiteral("error loading T1 koefficient values"), DialogType::Error, DialogButton::Ok);
            return;
        }
        *targets[i] = v;
    }
    T1Min = ini.readInteger(SettingsMainSection, u"T1min", T1Min);
}

template <size_t N>
void readWeightRows(const IniFile &ini, const char *prefix, std::array<std::array<std::uint8_t, N>, 4> &table)
{
    // A row holds N - 1 digits, stored from column 1; column 0 and row 0 are not touched here.
    // With N = 5 the text 12x4 gives 1, 2, 0, 4: a non-digit reads as 0 and characters past the
    // row are ignored.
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
    const QString text = ini.readString(SettingsMainSection, u"BTaddr", kNoAddress);
    BTAddr.fill(0);
    // Each byte comes from a pair of characters; a pair cut short by the text's end or holding a
    // non-hex character gives 0, so AB12 yields AB, 12 and four zero bytes.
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
    // Two uppercase digits per byte, always twelve characters, the form readBtAddress() parses.
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral("%1").arg(BTAddr[size_t(i)], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

// A plain row: the value read with the global's current value as the default
// (the defaults are set before, Configured cleared for a missing file).
void readPlain(const IniFile &ini, const SettingKey &k)
{
    const QString section = latin(k.section);
    const QString key = latin(k.key);
    switch (k.kind) {
    case SettingKind::Int: {
        int &g = *static_cast<int *>(k.value);
        g = ini.readInteger(section, key, g);
        // An out-of-range number goes back through the row's own reset(); SharedInt, Bool and Text
        // rows get no range check.
        if (g < k.check.min || g > k.check.max)
            k.reset();
        break;
    }
    case SettingKind::SharedInt: {
        auto &g = *static_cast<std::atomic<int> *>(k.value);
        g = ini.readInteger(section, key, g);
        break;
    }
    case SettingKind::Bool: {
        bool &g = *static_cast<bool *>(k.value);
        g = ini.readBool(section, key, g);
        break;
    }
    case SettingKind::Text: {
        QString &g = *static_cast<QString *>(k.value);
        g = ini.readString(section, key, g);
        if (k.check.trim)
            g = g.trimmed();
        break;
    }
    case SettingKind::Part: break;
    }
}

void writePlain(IniFile &ini, const SettingKey &k)
{
    const QString section = latin(k.section);
    const QString key = latin(k.key);
    // The saving mode decides first: only Saved rows write their value, RemovedAtClose deletes the
    // key and WrittenAsTrue stores true whatever the global holds.
    switch (k.saving) {
    case SettingSaving::NotSaved: return;
    case SettingSaving::RemovedAtClose: ini.deleteKey(section, key); return;
    case SettingSaving::WrittenAsTrue: ini.writeBool(section, key, true); return;
    case SettingSaving::Saved: break;
    }
    switch (k.kind) {
    case SettingKind::Int: ini.writeInteger(section, key, *static_cast<const int *>(k.value)); break;
    case SettingKind::SharedInt: ini.writeInteger(section, key, *static_cast<const std::atomic<int> *>(k.value)); break;
    case SettingKind::Bool: ini.writeBool(section, key, *static_cast<const bool *>(k.value)); break;
    case SettingKind::Text: ini.writeString(section, key, *static_cast<const QString *>(k.value)); break;
    case SettingKind::Part: break;
    }
}

// The rows of settingslist.h that are kept by hand, because each does more
// than hold one value under one key.
void readPart(const IniFile &ini, SettingPart part)
{
    switch (part) {
    case SettingPart::userSet:
        // Files from before the printed grid colour could be chosen print it black.
        if (ini.readInteger(kScale, u"UserSet", 0) == 0)
            POScaleColor = 0;
        break;
    // Takes KidLen as it stands when this row is reached, so KidLen's own row has to come earlier
    // in settingKeys().
    case SettingPart::recordLength: RecordLength = RecordLengthByKidLen[size_t(KidLen)]; break;
    case SettingPart::filterCoeffs:
        // Numbers that must make a working filter, checked as a group.
        for (const CoeffGroup &g : coeffGroups())
            readCoeffGroup(ini, g);
        break;
    case SettingPart::beatDetector: readBeatDetectorKeys(ini); break; // one bad number stops all four
    case SettingPart::measCheckLimits:
        // Starts at 1: slot 0 of the limits has no key.
        for (size_t i = 1; i < MeasCheckLimitKeys.size(); ++i)
            MeasCheckLimits[i] = ini.readInteger(u"Meres", latin(MeasCheckLimitKeys[i]), MeasCheckLimits[i]);
        break;
    case SettingPart::weightRows:
        readWeightRows(ini, "RHYTM", RhythmWeights);
        readWeightRows(ini, "DEPOL", DepolWeights);
        readWeightRows(ini, "REPOL", RepolWeights);
        break;
    case SettingPart::btAddress: readBtAddress(ini); break;
    // A missing, wrongly sized or non-hex value reads as 0.
    case SettingPart::btSerial: BTSerial = readScrambledInt(ini.readString(SettingsMainSection, u"BTSer", QString())); break;
    case SettingPart::closeOnly:
    case SettingPart::None: break;
    }
}

void writePart(IniFile &ini, SettingPart part, const QString &title)
{
    switch (part) {
    // Written as 1, so the next read no longer zeroes POScaleColor.
    case SettingPart::userSet: ini.writeInteger(kScale, u"UserSet", 1); break;
    case SettingPart::filterCoeffs:
        for (const CoeffGroup &g : coeffGroups())
            for (const CoeffKey &k : g.keys)
                ini.writeString(g.section, k.key, formatExtended(coeffRef(*g.target, k)));
        break;
    case SettingPart::btAddress: ini.writeString(SettingsMainSection, u"BTaddr", btAddressText()); break;
    case SettingPart::btSerial: ini.writeString(SettingsMainSection, u"BTSer", writeScrambledInt(BTSerial)); break;
    case SettingPart::closeOnly:
        // Keys only written here: the serial goes out both as plain SND and, when
        // ConvertedBTSerial is positive, in scrambled form.
        ini.writeString(SettingsMainSection, u"Date", DateFormatCode);
        ini.writeString(SettingsMainSection, u"Title", title);
        ini.writeBool(SettingsMainSection, u"UpdateRestart", UpdateRestart);
        ini.writeInteger(SettingsMainSection, u"SND", BTSerial);
        if (ConvertedBTSerial > 0)
            ini.writeString(SettingsMainSection, u"ConvertedBTSer", writeScrambledInt(ConvertedBTSerial));
        break;
    case SettingPart::recordLength:     // derived from KidLen
    case SettingPart::beatDetector:     // read only
    case SettingPart::measCheckLimits:  // read only
    case SettingPart::weightRows:       // read only
    case SettingPart::None: break;
    }
}

} // namespace

QString settingsFilePath()
{
    // ProgramDir is joined without a separator, so it has to end with one.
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
    // The reset would clear these two, which hold this run's state before the read, so they are
    // saved above and restored here.
    resetSettingsGlobals();
    ReadOnlyMode = readOnlyMode;
    UpdateRestart = updateRestart;

    // A missing file only clears Configured; reading goes on with the defaults.
    const bool missing = !QFileInfo::exists(result.path);
    if (missing)
        Configured = false;

    IniFile ini(result.path);
    // An unreadable file is reported but does not stop the read below.
    if (ini.readFailed()) {
        result.ok = false;
        result.unreadable = true;
        result.reason = ini.errorString();
        writeDebugLog(QStringLiteral("%1 not read: %2").arg(result.path, result.reason));
        showMessageDlg(QStringLiteral("Error reading %1: %2").arg(result.path, result.reason),
                       DialogType::Error, DialogButton::Ok);
    }

    // Joins the first four arguments with single spaces; absent ones count as empty, so the single
    // argument a gives a followed by three spaces.
    QString params;
    for (int i = 0; i < 4; ++i)
        params += (i ? QStringLiteral(" ") : QString()) + arguments.value(i);
    // Written on every read; a failed write marks the result only when reading had not already
    // failed, so the first reason is kept.
    if (!ini.writeString(SettingsMainSection, u"PARAMS", params) && result.ok) {
        result.ok = false;
        result.reason = ini.writeError();
    }

    for (const SettingKey &k : settingKeys()) {
        if (k.kind == SettingKind::Part)
            readPart(ini, k.part);
        else
            readPlain(ini, k);
    }
    // Set again only by an update installed in this run.
    UpdateRestart = false;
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
    // The rows are gathered between beginBatch() and commitBatch(); only the commit's outcome
    // decides ok.
    ini.beginBatch();
    for (const SettingKey &k : settingKeys()) {
        if (k.kind == SettingKind::Part)
            writePart(ini, k.part, title);
        else
            writePlain(ini, k);
    }

    if (!ini.commitBatch()) {
        result.ok = false;
        result.reason = ini.writeError();
    }
    return result;
}

} // namespace sirmon

namespace sirmon {

// Writes one key by itself, with no batch and no other global touched; ok is that write's own
// outcome.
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
    // Saves BTaddr alone, in the same twelve-digit form writeSettingsFile() uses.
    return writeOneSetting(SettingsMainSection, u"BTaddr", btAddressText());
}

} // namespace sirmon
