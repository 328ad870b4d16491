/*
 * Maps each translatable control class to the language-file keys it writes and reads. kRules lists
 * the classes in the order sections are written, each row telling whether text line breaks are
 * escaped, how a read text is applied and how a hint is treated. saveComponentTexts and
 * loadComponentTexts walk the same table and name sections by encodeSection of the form name plus
 * the control name, passing texts through languageFileValue on writing and unescapeLineBreaks on
 * reading where the row asks. A TBitBtn matches its own row and the TButton row, so its keys are
 * handled twice with the same values.
 */
#include "core/languagerules.h"

#include <array>

namespace sirmon {

namespace {

// On load: None never sets the text, Always sets it even when blank, NotBlank only when non-blank,
// NotBlankUnescaped tests and sets the unescaped value.
enum class TextRead { None, Always, NotBlank, NotBlankUnescaped };
// On load, Value applies any hint and NotBlank only a non-blank one, while WriteOnly and None
// never apply it; on save every rule but None writes a non-empty hint.
enum class HintRule { None, Value, NotBlank, WriteOnly };

struct ClassRule
{
    const char *name;
    // Whether saving passes the text through escapeLineBreaks.
    bool escaped;
    TextRead text;
    HintRule hint;
};

// In the order a window's sections are written; a control that belongs to two
// classes (a bit button is also a button) is handled for each.
constexpr std::array<ClassRule, 17> kRules = {{
    {"TLabel", true, TextRead::NotBlankUnescaped, HintRule::Value},
    {"TCheckBox", true, TextRead::NotBlankUnescaped, HintRule::Value},
    {"TRadioButton", true, TextRead::NotBlankUnescaped, HintRule::Value},
    {"TMenuItem", false, TextRead::Always, HintRule::Value},
    {"TTabSheet", false, TextRead::Always, HintRule::Value},
    {"TRxLabel", true, TextRead::NotBlankUnescaped, HintRule::NotBlank},
    {"TRxSpeedButton", false, TextRead::Always, HintRule::Value},
    {"TSpeedButton", false, TextRead::Always, HintRule::Value},
    {"TRxDBComboBox", false, TextRead::None, HintRule::WriteOnly},
    {"TGroupBox", false, TextRead::Always, HintRule::None},
    {"TRadioGroup", false, TextRead::Always, HintRule::None},
    {"TRxGradientCaption", false, TextRead::Always, HintRule::None},
    {"TBitBtn", false, TextRead::NotBlank, HintRule::Value},
    {"TButton", false, TextRead::NotBlank, HintRule::Value},
    {"THNBevel", false, TextRead::Always, HintRule::None},
    {"TDBGrid", false, TextRead::NotBlank, HintRule::None},
    {"TxyGraph", false, TextRead::None, HintRule::Value},
}};

// Example: "TBitBtn" belongs to both the "TBitBtn" and "TButton" rows, while "TButton" belongs
// only to its own.
bool belongsTo(const QString &className, const char *rule)
{
    if (className == QLatin1String(rule))
        return true;
    return className == QLatin1String("TBitBtn") && qstrcmp(rule, "TButton") == 0;
}

bool blank(const QString &s)
{
    return s.trimmed().isEmpty();
}

} // namespace

QString encodeSection(const QString &name)
{
    // The names are single-byte identifiers; a character beyond that range
    // keeps its place in the code table, shifted the same way.
    QString out;
    out.reserve(name.size());
    for (QChar ch : name) {
        const char16_t u = ch.unicode();
        // Example: "A" (65) becomes "C" (67), code 255 wraps to 1 and code 300 becomes 302.
        out += QChar(u < 256 ? char16_t((u + 2) & 0xFF) : char16_t(u + 2));
    }
    return out;
}

QString languageFormName(const QString &windowName)
{
    // Example: "Main_12" gives "Main"; "Main_", "Main_1a" and "Main" come back unchanged, as does
    // a suffix holding a non-ASCII digit.
    const qsizetype us = windowName.lastIndexOf(QLatin1Char('_'));
    if (us < 0 || us == windowName.size() - 1)
        return windowName;
    for (qsizetype i = us + 1; i < windowName.size(); ++i)
        if (!windowName[i].isDigit() || windowName[i].unicode() > 127)
            return windowName;
    return windowName.left(us);
}

QString escapeLineBreaks(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A lone LF writes two backslashes and a CR LF pair writes one for each, also two, so both
        // read back as a single "\n"; a lone CR writes one, which unescaping keeps as a backslash.
        if (ch == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r')))
            out += QLatin1String("\\\\");
        else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            out += QLatin1Char('\\');
        else
            out += ch;
    }
    return out;
}

QString unescapeLineBreaks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Pairs are taken left to right: three backslashes give "\n" followed by one backslash.
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\\')) {
            out += QLatin1Char('\n');
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString languageFileValue(const QString &text)
{
    // Example: " x" and "'a'" are written wrapped in double quotes, "a" as it is; an empty text
    // stays empty.
    const bool padded = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    const bool quoted = text.size() >= 2
                        && ((text.front() == QLatin1Char('"') && text.back() == QLatin1Char('"'))
                            || (text.front() == QLatin1Char('\'') && text.back() == QLatin1Char('\'')));
    return padded || quoted ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

// Exact names only, unlike belongsTo, so TBitBtn is known through its own row.
bool translatableClass(const QString &className)
{
    for (const ClassRule &r : kRules)
        if (className == QLatin1String(r.name))
            return true;
    return false;
}

bool saveComponentTexts(IniFile &ini, const QString &formName, const ComponentTexts &c)
{
    bool ok = true;
    const QString plain = formName + c.name;
    const QString section = encodeSection(plain);
    auto put = [&](const QString &sec, const QString &key, const QString &value) {
        // The write comes before && so every write still runs after a failure, while ok remembers
        // the failure.
        ok = ini.writeString(sec, key, languageFileValue(value)) && ok;
    };
    for (const ClassRule &r : kRules) {
        if (!belongsTo(c.className, r.name))
            continue;
        const QString cls = QLatin1String(r.name);
        if (cls == QLatin1String("TDBGrid")) {
            // A grid writes one section per column, named by the plain name plus the index from 0,
            // with no section or hint of its own.
            for (qsizetype i = 0; i < c.columns.size(); ++i) {
                const QString colPlain = plain + QString::number(i);
                put(encodeSection(colPlain), QStringLiteral("Text"), c.columns[i]);
                put(encodeSection(colPlain), QStringLiteral("ORIGNAME"), colPlain);
            }
            continue;
        }
        if (cls == QLatin1String("TxyGraph")) {
            put(section, QStringLiteral("XText"), c.xText);
            put(section, QStringLiteral("YText"), c.yText);
            if (c.y2Text)
                put(section, QStringLiteral("Y2Text"), *c.y2Text);
        } else if (cls != QLatin1String("TRxDBComboBox")) {
            put(section, QStringLiteral("Text"), r.escaped ? escapeLineBreaks(c.text) : c.text);
        }
        put(section, QStringLiteral("ORIGNAME"), plain);
        if (cls == QLatin1String("TRxDBComboBox")) {
            // The count includes empty items, but only non-empty ones are written, so keys may
            // have gaps; loading reads such gaps back as empty strings.
            put(section, QStringLiteral("Items"), QString::number(c.items.size()));
            for (qsizetype i = 0; i < c.items.size(); ++i)
                if (!c.items[i].isEmpty())
                    put(section, QStringLiteral("Item%1").arg(i + 1), c.items[i]);
        }
        if (r.hint != HintRule::None && !c.hint.isEmpty())
            put(section, QStringLiteral("Hint"), c.hint);
    }
    return ok;
}

void loadComponentTexts(const IniFile &ini, const QString &windowName, ComponentTexts &c)
{
    // Sections come from the window name with any numbered suffix cut, while saving uses formName
    // as given.
    const QString plain = languageFormName(windowName) + c.name;
    const QString section = encodeSection(plain);
    // valueExists tells a missing key from an empty value, so a key holding "" can still replace
    // an Always text or a Value hint.
    auto read = [&](const QString &sec, const QString &key, QString *value) {
        if (!ini.valueExists(sec, key))
            return false;
        *value = ini.readString(sec, key, QString());
        return true;
    };
    for (const ClassRule &r : kRules) {
        if (!belongsTo(c.className, r.name))
            continue;
        const QString cls = QLatin1String(r.name);
        QString v;
        if (cls == QLatin1String("TDBGrid")) {
            for (qsizetype i = 0; i < c.columns.size(); ++i)
                if (read(encodeSection(plain + QString::number(i)), QStringLiteral("Text"), &v) && !blank(v))
                    c.columns[i] = v;
            continue;
        }
        if (cls == QLatin1String("TxyGraph")) {
            if (read(section, QStringLiteral("XText"), &v) && !blank(v))
                c.xText = v;
            if (read(section, QStringLiteral("YText"), &v) && !blank(v))
                c.yText = v;
            if (c.y2Text && read(section, QStringLiteral("Y2Text"), &v) && !blank(v))
                c.y2Text = v;
        } else if (cls == QLatin1String("TRxDBComboBox")) {
            const int count = ini.readInteger(section, u"Items", 0);
            // A count beyond any list a window holds is a damaged file, not a list.
            if (count > 0 && count <= 1000) {
                c.items.clear();
                for (int i = 1; i <= count; ++i)
                    c.items.append(ini.readString(section, QStringLiteral("Item%1").arg(i), QString()));
            }
        } else if (read(section, QStringLiteral("Text"), &v)) {
            switch (r.text) {
            case TextRead::Always:
                c.text = v;
                break;
            case TextRead::NotBlank:
                if (!blank(v))
                    c.text = v;
                break;
            case TextRead::NotBlankUnescaped:
                if (!blank(unescapeLineBreaks(v)))
                    c.text = unescapeLineBreaks(v);
                break;
            case TextRead::None:
                break;
            }
        }
        if (read(section, QStringLiteral("Hint"), &v)) {
            if (r.hint == HintRule::Value || (r.hint == HintRule::NotBlank && !blank(v)))
                c.hint = v;
        }
    }
}

} // namespace sirmon
