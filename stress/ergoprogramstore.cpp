/*
 * Reads and writes the stress-test exercise programs kept in an INI settings file. A count under
 * the Main section says how many programs there are, and each program lives in the section that
 * sectionName gives for its 1-based index. Load fields travel as text so a form can hold unchecked
 * input; checkProgramFields is meant to pass before save turns that text into integers. Removing a
 * program moves the last one into its slot, so the indices stay contiguous.
 */
#include "stress/ergoprogramstore.h"
#include "core/inifile.h"
#include "core/settingsfile.h"

namespace sirmon {

namespace {

const QString MainSection = QStringLiteral("Main");
const QString CountKey = QStringLiteral("ErgoPrgNum");

// Parsing into a 64-bit value lets input beyond int range, such as "3000000000", fail the range
// check instead of wrapping.
bool wholeNumberIn(const QString &text, int min, int max)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    return ok && v >= min && v <= max;
}

// Text that is not a number becomes 0.
int toInt(const QString &text)
{
    return text.trimmed().toInt();
}

} // namespace

QString FieldProblem::message() const
{
    // Names the field's caption and its inclusive bounds.
    return QStringLiteral("%1: egész számot kell megadni %2 és %3 között!").arg(field).arg(min).arg(max);
}

std::optional<FieldProblem> checkProgramFields(const ErgoProgramFields &f)
{
    // Loads go to the ergometer as three digits; times must pass.
    constexpr int MaxLoad = 999;
    constexpr int MaxSeconds = 2147483647;
    const struct
    {
        const QString &text;
        const char *caption;
        int min, max;
    } checks[] = {
        {f.loadStart, "Kezdő terhelés (W)", 0, MaxLoad},
        {f.loadMax, "Maximális terhelés(W)", 0, MaxLoad},
        {f.loadIncrement, "Emelés(W)", 0, MaxLoad},
        {f.loadHandIncrement, "Kézi emelés(W)", 0, MaxLoad},
        {f.loadInterval, "Terhelés intervallum(s)", 1, MaxSeconds},
        {f.recoveryLoad, "'Recovery' terhelés(W)", 0, MaxLoad},
        {f.recoveryInterval, "'Recovery' intervallum(s)", 1, MaxSeconds},
    };
    // Fields are checked in the listed order, and only the first failing one is reported.
    for (const auto &c : checks)
        if (!wholeNumberIn(c.text, c.min, c.max))
            return FieldProblem{QString::fromUtf8(c.caption), c.min, c.max};
    return std::nullopt;
}

// An empty path falls back to the program's settings file.
ErgoProgramStore::ErgoProgramStore(QString path) : m_path(path.isEmpty() ? settingsFilePath() : std::move(path)) {}

int ErgoProgramStore::count() const
{
    return IniFile(m_path).readInteger(MainSection, CountKey, 0);
}

QStringList ErgoProgramStore::names() const
{
    const IniFile ini(m_path);
    QStringList out;
    const int n = ini.readInteger(MainSection, CountKey, 0);
    // Indices run from 1 to the stored count; a section without a Name key yields an empty string,
    // so the list keeps one entry per index.
    for (int k = 1; k <= n; ++k)
        out << ini.readString(sectionName(k), u"Name", QString());
    return out;
}

QString ErgoProgramStore::findProgramSection(const QString &name) const
{
    const IniFile ini(m_path);
    const int n = ini.readInteger(MainSection, CountKey, 0);
    // The comparison is case-sensitive, and with duplicate names the lowest index wins; an empty
    // result means no match.
    for (int k = 1; k <= n; ++k)
        if (ini.readString(sectionName(k), u"Name", QString()) == name)
            return sectionName(k);
    return QString();
}

std::optional<ErgoProgramFields> ErgoProgramStore::load(const QString &section) const
{
    const IniFile ini(m_path);
    // A missing key yields the defaults below: an interval of 600 s, a recovery of 25 W for 60 s,
    // ST position 2 and no blood-pressure schedule.
    if (section.isEmpty() || !ini.sectionExists(section))
        return std::nullopt;
    ErgoProgramFields f;
    f.name = ini.readString(section, u"Name", QString());
    f.Ergometer = ini.readInteger(section, u"Ergometer", 0);
    f.loadStart = ini.readString(section, u"LoadStart", QString());
    f.loadMax = ini.readString(section, u"LoadMax", QString());
    f.loadIncrement = ini.readString(section, u"LoadIncrement", QString());
    f.loadHandIncrement = ini.readString(section, u"LoadHandIncrement", QString());
    f.loadInterval = ini.readString(section, u"LoadInterval", QStringLiteral("600"));
    f.recoveryLoad = ini.readString(section, u"RecreW", QStringLiteral("25"));
    f.recoveryInterval = ini.readString(section, u"RecreInterval", QStringLiteral("60"));
    f.continuousLoad = ini.readBool(section, u"LoadContInc", false);
    f.stPoint = ini.readInteger(section, u"STPOS", 2);
    f.bloodPressureEvery = ini.readInteger(section, u"BP", 0);
    return f;
}

// `n` is written as the new program count, so the caller passes the count after this save, for
// example the old count plus one when adding.
bool ErgoProgramStore::save(const QString &section, const ErgoProgramFields &f, int n)
{
    IniFile ini(m_path);
    ini.beginBatch();
    ini.writeString(section, u"Name", f.name);
    ini.writeInteger(section, u"Ergometer", f.Ergometer);
    // Unparsable text is stored as 0, which is why fields are checked first.
    ini.writeInteger(section, u"LoadStart", toInt(f.loadStart));
    ini.writeInteger(section, u"LoadMax", toInt(f.loadMax));
    ini.writeInteger(section, u"LoadIncrement", toInt(f.loadIncrement));
    ini.writeInteger(section, u"LoadHandIncrement", toInt(f.loadHandIncrement));
    ini.writeInteger(section, u"LoadInterval", toInt(f.loadInterval));
    ini.writeBool(section, u"LoadContInc", f.continuousLoad);
    ini.writeInteger(section, u"RecreW", toInt(f.recoveryLoad));
    ini.writeInteger(section, u"RecreInterval", toInt(f.recoveryInterval));
    ini.writeInteger(MainSection, CountKey, n);
    ini.writeInteger(section, u"STPOS", f.stPoint);
    ini.writeInteger(section, u"BP", f.bloodPressureEvery);
    const bool ok = ini.commitBatch();
    // An empty m_error means the last save or removal was committed.
    m_error = ok ? QString() : ini.writeError();
    return ok;
}

// Removing the second of five programs copies the fifth's keys into the second's section, sets the
// count to 4 and erases the fifth's section; removing the last program only does the last two
// steps.
bool ErgoProgramStore::remove(const QString &section)
{
    IniFile ini(m_path);
    const int n = ini.readInteger(MainSection, CountKey, 0);
    const QString last = sectionName(n);
    ini.beginBatch();
    if (section.compare(last, Qt::CaseInsensitive) != 0) {
        // The moved program keeps none of the deleted one's keys.
        const QStringList lastKeys = ini.sectionKeys(last);
        // Keys the last program also has are left in place, because the copy below overwrites
        // them.
        for (const QString &key : ini.sectionKeys(section))
            if (!lastKeys.contains(key, Qt::CaseInsensitive))
                ini.deleteKey(section, key);
        for (const QString &key : lastKeys)
            ini.writeString(section, key, ini.readString(last, key, QString()));
    }
    ini.writeInteger(MainSection, CountKey, n - 1);
    ini.eraseSection(last);
    const bool ok = ini.commitBatch();
    m_error = ok ? QString() : ini.writeError();
    return ok;
}

} // namespace sirmon
