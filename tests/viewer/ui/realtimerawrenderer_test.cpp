// The viewer's renderer of linked raw recordings, done by the real-time
// window: a stored row from the database becomes the 16-s page in memory.
#include "../viewerfixture.h"

#include "core/globals.h"
#include "core/settingsglobals.h"
#include "recorder/rawstorehost.h"
#include "tests/support/testenv.h"
#include "viewer/reportcontent.h"
#include "viewer/ui/realtimerawrenderer.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cmath>

using namespace sirmon;
using namespace viewertest;

namespace {

struct Patient : RawStoreHost
{
    Database *db = nullptr;
    Database &database() override { return *db; }
    RealtimePatientHeader patientHeader() const override
    {
        RealtimePatientHeader h;
        h.familyName = QStringLiteral("Kiss");
        h.firstName = QStringLiteral("Anna");
        return h;
    }
};

QByteArray rawBlob(int frames)
{
    QByteArray b(qsizetype(frames) * 36, '\0');
    for (int k = 0; k < frames; ++k)
        for (int j = 1; j < 9; ++j)
            qToLittleEndian<int32_t>(int32_t(200 * std::sin(k * 0.0126 * j)), b.data() + qsizetype(k) * 36 + 4 * j);
    return b;
}

// Mean grey of column x over the paper's height.
double columnGrey(const QImage &img, int x)
{
    double sum = 0;
    for (int y = 30; y <= 1940; ++y)
        sum += qGray(img.pixel(x, y));
    return sum / 1911;
}

class RealtimeRawRenderer : public ViewerDb
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        ScaleDotted = false;
        Ln5mm = false;
        ViewerDb::SetUp();
        host.db = dm.get();
    }
    void TearDown() override
    {
        ViewerDb::TearDown();
        resetSettingsGlobals();
    }
    Patient host;
};

} // namespace

TEST_F(RealtimeRawRenderer, StoredRawRowBecomesTheSixteenSecondPage)
{
    insertEcg(900, QDateTime(QDate(2024, 5, 6), QTime(7, 8)), 31, rawBlob(20000));
    const std::optional<LinkedRawRow> row = readLinkedRawRow(*dm, 900);
    ASSERT_TRUE(row.has_value());
    // The system's temporary folder, as Qt and the program see it, is a
    // private empty one while the page is rendered.
    const QString temp = testenv::freshDir(QStringLiteral("systemp"));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(), QDir(temp).canonicalPath());

    RealtimeRawRecordingRenderer renderer(&host);
    const QImage page = renderer.renderJpeg(*row);
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    if (oldTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
    ASSERT_EQ(page.size(), QSize(1500, 2000));
    // Grid lines at 25 + 48 k: darker than the paper half a centimetre away.
    for (int k = 0; k < 26; ++k)
        EXPECT_LT(columnGrey(page, 25 + 48 * k), columnGrey(page, 25 + 48 * k + 24) - 100) << k;
    EXPECT_TRUE(dialogs.empty());

    // A row that cannot be reviewed renders nothing.
    LinkedRawRow empty = *row;
    empty.blob = QByteArray(10, '\0');
    EXPECT_TRUE(renderer.renderJpeg(empty).isNull());
}
