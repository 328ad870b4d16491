// Whole settings files read and written again, compared byte for byte with
// the files this program wrote before: a realistic one with every key away
// from its default, a damaged one, and none at all. The scrambled serials carry
// random digits, so they are compared by the number they hold.
#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/filtercoeffs.h"
#include "core/globals.h"
#include "core/scrambledint.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "tests/core/settingsscratch.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

QString goldenDir()
{
    return testenv::sourceDir() + QStringLiteral("/tests/core/data/settings/");
}

// Scrambled serials as "#<number>", the folders of this run as names.
QByteArray comparable(QByteArray bytes)
{
    // Matches each BTSer or ConvertedBTSer line at a line start; the value runs to the end of the
    // line, so a CR before LF is left outside the capture.
    static const QRegularExpression scrambled(QStringLiteral("(?m)^(BTSer|ConvertedBTSer)=([^\r\n]*)"));
    // Text between matches is copied unchanged, so only the scrambled values differ from the
    // file's own bytes.
    QString text = decodeText(bytes, CodePage::Windows1250);
    QString out;
    qsizetype last = 0;
    for (auto it = scrambled.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        // The random digits are replaced by the number they hold, so a line keeps its key and
        // reads, say, "BTSer=#<value>".
        out += m.captured(1) + QStringLiteral("=#") + QString::number(readScrambledInt(m.captured(2)));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // The program folder is replaced before the home folder, so a program folder inside home still
    // reads as <ProgramDir> rather than as part of <home>.
    out.replace(ProgramDir, QStringLiteral("<ProgramDir>/"));
    out.replace(QDir::homePath(), QStringLiteral("<home>"));
    return encodeText(out, CodePage::Windows1250);
}

// Skips element 0 and writes each later element as one character from '0' upward, so a row holding
// {x, 1, 0, 2} gives "102".
QString rowText(const auto &row)
{
    QString t;
    for (size_t p = 1; p < row.size(); ++p)
        t += QChar(u'0' + row[p]);
    return t;
}

// What a read leaves in the globals that the write pass does not show.
QByteArray globalsAfterRead(const QStringList &dialogs)
{
    QStringList l;
    // n formats numbers with QString::number and s takes text as it is; both append one
    // "name=value" line in the order of the calls, which is the order of the golden file.
    const auto n = [&](const char *name, auto v) { l << QString::fromLatin1(name) + u'=' + QString::number(v); };
    const auto s = [&](const char *name, const QString &v) { l << QString::fromLatin1(name) + u'=' + v; };
    n("ComW4C", ComW4C);
    n("ComW4C2", ComW4C2);
    n("AdvDB", AdvDB);
    n("GDTTimeOut", GDTTimeOut);
    n("UseCNR", UseCNR);
    n("UseDUMCNR", UseDUMCNR);
    n("ErgoDemo", ErgoDemo);
    n("LogEnabled", LogEnabled);
    n("NeedDMP", NeedDMP);
    n("LogLevel", LogLevel.load());
    s("FBDB", FBDB);
    s("FBPassword", FBPassword);
    s("UpdateKey", UpdateKey);
    s("AdvDBCode", AdvDBCode);
    n("RecordLength", RecordLength);
    s("T1Koeff1", formatExtended(T1Koeff1));
    s("T1Koeff2", formatExtended(T1Koeff2));
    s("T1Koeff3", formatExtended(T1Koeff3));
    n("T1Min", T1Min);
    n("RawOffset1", RawOffset1);
    n("RawOffset2", RawOffset2);
    n("RawOffset3", RawOffset3);
    n("RawOffset4", RawOffset4);
    s("RawFname", RawFname);
    n("Configured", Configured);
    n("DebugMode", DebugMode);
    n("BtAddressSet", BtAddressSet);
    n("BTAddr6", BTAddr[6]);
    n("ConvertedBTSerial", ConvertedBTSerial);
    n("ReadOnlyMode", ReadOnlyMode);
    n("UpdateRestart", UpdateRestart);
    // Index 0 is left out, as in rowText; each limit is listed under its own key from
    // MeasCheckLimitKeys.
    for (size_t i = 1; i < MeasCheckLimits.size(); ++i)
        n(MeasCheckLimitKeys[i], MeasCheckLimits[i]);
    // Four levels, each giving three lines under repeated key names, so levels are told apart only
    // by their position.
    for (size_t level = 0; level < 4; ++level) {
        s("RhythmWeights", rowText(RhythmWeights[level]));
        s("DepolWeights", rowText(DepolWeights[level]));
        s("RepolWeights", rowText(RepolWeights[level]));
    }
    for (const QString &d : dialogs)
        s("dialog", d);
    // Lines are joined with CRLF, a final CRLF is added, and the result is encoded in
    // Windows-1250, the same form comparable returns.
    return encodeText(l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), CodePage::Windows1250);
}

class SettingsGolden : public ::testing::TestWithParam<const char *>, protected SettingsScratch
{
protected:
    // On a difference the bytes this run made are kept in the temporary folder for a look.
    void expectBytes(const QString &goldenName, const QByteArray &actual)
    {
        // ADD_FAILURE is not fatal, so after one mismatch the test still goes on to its next
        // comparison.
        const QByteArray golden = testenv::fileBytes(goldenDir() + goldenName);
        if (golden != actual) {
            // The file is named after the golden file, so each parameter and each pass keeps its
            // own copy; if it cannot be opened the failure is still reported.
            const QString keep = QDir::tempPath() + QStringLiteral("/sirmon-settings-") + goldenName;
            QFile f(keep);
            if (f.open(QIODevice::WriteOnly))
                f.write(actual);
            ADD_FAILURE() << goldenName.toStdString() << " differs; this run wrote "
                          << QFileInfo(keep).absoluteFilePath().toStdString();
        }
    }
};

} // namespace

TEST_P(SettingsGolden, ReadThenWrittenGivesTheSameBytesAsBefore)
{
    const QString name = QString::fromLatin1(GetParam());
    if (name != QLatin1String("missing")) {
        // QFile::copy does not overwrite an existing file, so the old one is removed first.
        QFile::remove(settingsFilePath());
        ASSERT_TRUE(QFile::copy(goldenDir() + name + QStringLiteral(".ini"), settingsFilePath()));
        // The copy takes the source file's permissions; owner read and write lets the write pass
        // replace it.
        QFile::setPermissions(settingsFilePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    DateFormatCode = QStringLiteral("EN");
    readSettingsFile({QStringLiteral("/opt/vistu/sirmon"), QStringLiteral("GDT"), QStringLiteral("x y")});
    // The globals are checked right after the read, before the write pass runs.
    expectBytes(name + QStringLiteral(".values"), globalsAfterRead(dialogs));
    // A failed write stops the test, so no stale file is compared.
    ASSERT_TRUE(writeSettingsFile(QStringLiteral("Vistu 2 - Kardiológia")).ok);
    DateFormatCode = QStringLiteral("HU");
    // The file is read back from disk and made comparable before matching the .written file.
    expectBytes(name + QStringLiteral(".written"), comparable(testenv::fileBytes(settingsFilePath())));
}

// "missing" skips the copy, so the read meets no file at all.
INSTANTIATE_TEST_SUITE_P(Files, SettingsGolden, ::testing::Values("full", "bad", "missing"));
