// The generator program's files, loaded from disk and parsed with the kind and
// values their manifests give.
#include "tests/support/testenv.h"
#include "viewer/recordingmodel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace sirmon;

namespace {

std::map<QString, QString> readManifest(const QString &path)
{
    std::map<QString, QString> m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int sp = line.indexOf(' ');
        if (sp > 0)
            m[QString::fromLatin1(line.left(sp))] = QString::fromLatin1(line.mid(sp + 1));
    }
    return m;
}

} // namespace

TEST(RecordingFiles, EveryGeneratedFileParsesToItsManifest)
{
    const QString dir = testenv::freshDir(QStringLiteral("recgen"));
    QProcess p;
    p.start(QStringLiteral(RECGEN_PROGRAM), {dir});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();

    const QStringList bins = QDir(dir).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    ASSERT_EQ(bins.size(), 50);
    auto model = std::make_unique<RecordingModel>();
    for (const QString &bin : bins) {
        SCOPED_TRACE(bin.toStdString());
        QFile f(dir + QLatin1Char('/') + bin);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        auto man = readManifest(dir + QLatin1Char('/') + QString(bin).replace(QStringLiteral(".bin"), QStringLiteral(".txt")));
        const int kind = man[QStringLiteral("kind")].toInt();
        ASSERT_EQ(data.size(), man[QStringLiteral("size")].toInt());
        const bool twelve = man[QStringLiteral("twelve_lead_area")] == QStringLiteral("1");
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                                  static_cast<std::size_t>(data.size()));
        const RecordingError e = model->LoadAndParse(1, bytes, kind, twelve, true);
        ASSERT_TRUE(e.ok()) << e.message;
        const int decoded = man[QStringLiteral("rhythm_samples")].toInt();
        const int n = decoded - 1;
        EXPECT_EQ(model->FRhythmCount, (n - n % 5) / 5);
        if (man.count(QStringLiteral("heart_rate"))) {
            EXPECT_EQ(model->FHeartRate, man[QStringLiteral("heart_rate")].toInt());
            EXPECT_EQ(model->FQrsDuration, man[QStringLiteral("qrs_ms")].toInt());
            EXPECT_EQ(model->FRedAlarms, man[QStringLiteral("red_alarms")].toInt());
        }
        if (kind >= 6) {
            EXPECT_EQ(model->FSlotAttr[13], man[QStringLiteral("filter_code")].toInt());
        }
        EXPECT_EQ(model->FSlots[1].rawCount, man[QStringLiteral("raw_samples")].toInt());
        EXPECT_EQ(model->FQuestionnaireShown, !man[QStringLiteral("answers")].isEmpty());
    }
}
