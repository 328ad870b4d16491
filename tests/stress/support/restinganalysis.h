// The recorder's resting analysis as the exercise models send it, for the
// simulated recorder to serve: a 12-lead recording of 12,288 bytes with its
// time stamp and QRS polarity byte.
#pragma once
#include "stress/ui/stresstestwindow.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <ctime>

namespace stresstest {

// Written as analysis.bin in `dir`; its path. `detectorSeed`: the detector's
// start values (V5, threshold 36, resting rate 80).
inline QString restingAnalysisFile(const QString &dir, std::uint8_t polarity, bool detectorSeed = false)
{
    QByteArray blob(12288, char(1));
    blob[0] = char(0x40);
    const time_t t = time(nullptr);
    tm lt{};
    localtime_r(&t, &lt);
    const std::uint32_t packed = std::uint32_t(lt.tm_year - 100) << 26 | std::uint32_t(lt.tm_mon + 1) << 22
                                 | std::uint32_t(lt.tm_mday) << 17 | std::uint32_t(lt.tm_hour) << 12
                                 | std::uint32_t(lt.tm_min) << 6 | std::uint32_t(lt.tm_sec);
    for (int i = 0; i < 4; ++i)
        blob[2 + i] = char((packed >> (8 * i)) & 0xFF);
    blob[sirmon::StressTestWindow::qrsPolarityByte] = char(polarity);
    if (detectorSeed) {
        blob[7142] = 1;
        blob[7140] = 36;
        blob[7141] = 0;
        blob[6126] = 80;
        blob[6127] = 0;
    }
    const QString path = dir + QStringLiteral("/analysis.bin");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(blob) != blob.size())
        return {};
    return path;
}

} // namespace stresstest
