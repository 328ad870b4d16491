// The table of settings walked row by row, so that a key added to it is
// covered here without a line of its own: written with its default, read back,
// written, read and reset with a value of its own.
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "tests/core/settingsscratch.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// The value as the file spells it.
QString valueText(const SettingKey &k)
{
    switch (k.kind) {
    case SettingKind::Int: return QString::number(*static_cast<const int *>(k.value));
    case SettingKind::SharedInt: return QString::number(static_cast<const std::atomic<int> *>(k.value)->load());
    case SettingKind::Bool: return *static_cast<const bool *>(k.value) ? QStringLiteral("1") : QStringLiteral("0");
    case SettingKind::Text: return *static_cast<const QString *>(k.value);
    case SettingKind::Part: break;
    }
    return QString();
}

// Changes the global to a value other than its default that a read keeps.
void setOtherValue(const SettingKey &k)
{
    switch (k.kind) {
    case SettingKind::Int: {
        int &v = *static_cast<int *>(k.value);
        v = v < k.check.max ? v + 1 : v - 1;
        break;
    }
    case SettingKind::SharedInt: *static_cast<std::atomic<int> *>(k.value) += 1; break;
    case SettingKind::Bool: *static_cast<bool *>(k.value) = !*static_cast<bool *>(k.value); break;
    case SettingKind::Text: *static_cast<QString *>(k.value) += QStringLiteral("x"); break;
    case SettingKind::Part: break;
    }
}

std::string nameOf(const SettingKey &k)
{
    return std::string(k.global) + " [" + (k.section ? k.section : "") + "] " + (k.key ? k.key : "");
}

class SettingKeys : public ::testing::Test, protected SettingsScratch
{
protected:
    void TearDown() override { resetSettingsGlobals(); }
    void read() { readSettingsFile({QStringLiteral("/opt/vistu/sirmon")}); }
};

} // namespace

TEST_F(SettingKeys, EachKeyAndEachGlobalHasOneRow)
{
    QSet<QString> keys, globals;
    int parts = 0;
    for (const SettingKey &k : settingKeys()) {
        EXPECT_FALSE(globals.contains(QString::fromLatin1(k.global))) << nameOf(k);
        globals << QString::fromLatin1(k.global);
        if (k.kind == SettingKind::Part) {
            ++parts;
            EXPECT_NE(k.part, SettingPart::None) << nameOf(k);
            continue;
        }
        ASSERT_TRUE(k.section && k.key && k.value && k.reset) << nameOf(k);
        // The file's names are case-insensitive.
        const QString where = QString::fromLatin1(k.section).toLower() + u'/' + QString::fromLatin1(k.key).toLower();
        EXPECT_FALSE(keys.contains(where)) << nameOf(k);
        keys << where;
    }
    EXPECT_EQ(parts, int(SettingPart::closeOnly)) << "every hand-kept part has its row";
}

TEST_F(SettingKeys, DefaultsAreWrittenAndReadBack)
{
    std::map<const SettingKey *, QString> defaults;
    for (const SettingKey &k : settingKeys())
        if (k.kind != SettingKind::Part)
            defaults[&k] = valueText(k);

    ASSERT_TRUE(writeSettingsFile(QStringLiteral("caption")).ok);
    IniFile ini(settingsFilePath());
    for (const SettingKey &k : settingKeys()) {
        if (k.kind == SettingKind::Part)
            continue;
        const QString section = QString::fromLatin1(k.section), key = QString::fromLatin1(k.key);
        switch (k.saving) {
        case SettingSaving::Saved:
            EXPECT_EQ(ini.readString(section, key, QStringLiteral("absent")), defaults[&k]) << nameOf(k);
            break;
        case SettingSaving::WrittenAsTrue:
            EXPECT_EQ(ini.readString(section, key, QStringLiteral("absent")), QStringLiteral("1")) << nameOf(k);
            break;
        case SettingSaving::NotSaved:
        case SettingSaving::RemovedAtClose: EXPECT_FALSE(ini.valueExists(section, key)) << nameOf(k); break;
        }
        setOtherValue(k);
    }

    read();
    for (const SettingKey &k : settingKeys())
        if (k.kind != SettingKind::Part)
            EXPECT_EQ(valueText(k), defaults[&k]) << nameOf(k);
    EXPECT_TRUE(dialogs.isEmpty());
}

// One key at a time away from its default: the write pass writes it (or leaves
// it out, as its row says), a reset brings the default back and the read pass
// the file's value.
TEST_F(SettingKeys, EachKeyIsWrittenResetAndRead)
{
    for (const SettingKey &k : settingKeys()) {
        if (k.kind == SettingKind::Part)
            continue;
        SCOPED_TRACE(nameOf(k));
        const QString section = QString::fromLatin1(k.section), key = QString::fromLatin1(k.key);
        QFile::remove(settingsFilePath());
        resetSettingsGlobals();
        const QString def = valueText(k);
        setOtherValue(k);
        const QString other = valueText(k);
        ASSERT_NE(other, def);
        ASSERT_TRUE(writeSettingsFile().ok);
        {
            IniFile ini(settingsFilePath());
            switch (k.saving) {
            case SettingSaving::Saved: EXPECT_EQ(ini.readString(section, key, QString()), other); break;
            case SettingSaving::WrittenAsTrue: EXPECT_EQ(ini.readString(section, key, QString()), u"1"); break;
            case SettingSaving::NotSaved:
            case SettingSaving::RemovedAtClose: EXPECT_FALSE(ini.valueExists(section, key)); break;
            }
            // What the program does not write is put in by hand, as an installer would.
            if (k.saving != SettingSaving::Saved)
                ASSERT_TRUE(ini.writeString(section, key, other));
        }
        resetSettingsGlobals();
        EXPECT_EQ(valueText(k), def) << "reset";
        read();
        EXPECT_EQ(valueText(k), other) << "read";
    }
    EXPECT_TRUE(dialogs.isEmpty());
}
