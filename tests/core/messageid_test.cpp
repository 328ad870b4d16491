/*
 * Checks that each MessageId names the message it was named after: its number must be the key
 * under which both the built-in MessageTable and the Hungarian template language file hold that
 * text. The first test traces a few chosen ids. The second reads every enumerator from
 * core/messageid.h itself, with its trailing text comment, and checks that the numbers are unique
 * and cover 1 to MessageCount. resetTextTables runs first so texts loaded by earlier tests do not
 * stand in for the built-in ones.
 */
#include "core/inifile.h"
#include "core/messageid.h"
#include "core/texttables.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

using namespace sirmon;

namespace {

// The Hungarian language file as the program writes it for translators: its
// [Messages] numbers are the ones every translated file uses.
QString languageTemplatePath()
{
    return testenv::sourceDir() + QStringLiteral("/tests/mainwin/ui/golden/magyar.ini");
}

} // namespace

TEST(MessageIds, NamesHoldTheTextsTheLanguageFilesKeepUnderTheirNumbers)
{
    resetTextTables();
    const IniFile languageFile(languageTemplatePath());
    struct Case
    {
        MessageId id;
        int number;
        const char *text;
    };
    const Case cases[] = {
        {MessageId::NotAProgramModule, 1, "Hibás file, nem VISTU programmodul!"},
        {MessageId::ConfirmExit, 15, "Valóban kilép?"},
        {MessageId::NoPatientSelected, 33, "Nincs kijelölt páciens!"},
        {MessageId::LabelBirthDate, 65, "Sz.dátum:"},
        {MessageId::LabelBirthDateReport, 83, "Sz.dátum:"},
        {MessageId::ReferenceAccepted, 88, "Referencia elfogadva"},
        {MessageId::KeyConflictOrCancelled, 117, "Feloldhatatlan kulcsütközés vagy felhasználói megszakítás!"},
        {MessageId::GdtFolderMissing, 135, "A beállított GDT könyvtár nem található vagy üres!"},
        {MessageId::BloodPressureInProgress, 163, "Vérnyomásmérés folyamatban!"},
        {MessageId::OfferUpdate, 181, "Új verzió áll rendelkezésre, frissít?"},
        {MessageId::FilterMayLimitExport, 200,
         "A szűrés miatt lehet, hogy nem minden adat kerül exportálásra! Folytatja?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        // The enumerator's value is the number the language files use as the key.
        EXPECT_EQ(int(c.id), c.number);
        EXPECT_EQ(MessageTable[c.id], QString::fromUtf8(c.text));
        // The default "missing" makes an absent key fail the comparison instead of matching an
        // empty text.
        EXPECT_EQ(languageFile.readString(u"Messages", QString::number(c.number), QStringLiteral("missing")),
                  QString::fromUtf8(c.text));
    }
}

// Every name of core/messageid.h stands with the text it was named after; a
// name moved to another number no longer matches the text kept there, and two
// names on one number or a number left without a name are found as well.
TEST(MessageIds, EveryNumberHasOneNameAndTheTextBesideIt)
{
    resetTextTables();
    const IniFile languageFile(languageTemplatePath());
    QFile header(testenv::sourceDir() + QStringLiteral("/core/messageid.h"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly)) << header.fileName().toStdString();
    const QString source = QString::fromUtf8(header.readAll());
    // Matches lines such as Name = 15, // "text" and Name = N, // no built-in text; for the latter
    // group 3 is empty, so both the table and the file must hold an empty text there.
    static const QRegularExpression entry(QStringLiteral(R"re(^\s*(\w+) = (\d+),\s*// (?:"(.*)"|no built-in text)$)re"),
                                          QRegularExpression::MultilineOption);
    std::map<int, QString> names;
    for (auto it = entry.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const int number = m.captured(2).toInt();
        SCOPED_TRACE(name.toStdString());
        // On a duplicate number emplace keeps the first name and points at to it, which the
        // message reports.
        const auto [at, inserted] = names.emplace(number, name);
        EXPECT_TRUE(inserted) << "number " << number << " is also " << at->second.toStdString();
        ASSERT_GE(number, 1);
        ASSERT_LE(number, MessageCount);
        EXPECT_EQ(MessageTable[MessageId(number)], m.captured(3)) << number;
        EXPECT_EQ(languageFile.readString(u"Messages", QString::number(number), QStringLiteral("missing")),
                  m.captured(3))
            << number;
    }
    // With unique numbers all within 1..MessageCount, a count of MessageCount means every number
    // has a name; the two ends are checked as well.
    EXPECT_EQ(names.size(), std::size_t(MessageCount));
    EXPECT_EQ(names.begin()->first, 1);
    EXPECT_EQ(names.rbegin()->first, MessageCount);
}
