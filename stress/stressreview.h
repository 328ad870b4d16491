// A stored stress test as its review shows it, without the window: the blob
// (or its side file) read by the review rules, the trends, load changes and
// readings decoded once, the snapshot list, the results panel's texts, the
// two grids' cells and the two graphs' points.
#pragma once
#include "stress/ergoprogram.h"
#include "stress/stressengine.h"
#include "stress/stressrecord.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

namespace sirmon {

// The results panel, label by label.
struct StressReviewResults
{
    QString program, startW, maxW, interval, incW, handIncW, recW, recInterval, stPosition;
    bool continuous = false;   // shown only for a continuous ramp
    QString expectedHr, maxLoad, met, maxHr, recoveryStart, recoveryHr, recoveryTime;
};

// The time graph: load steps, the recovery mark, heart rate, one series per
// reading. `drawn` is false without load changes (nothing is plotted then).
// A heart-rate line runs through measured rows only: a row without a beat
// ends it and the next measured row begins another.
struct StressTimeGraph
{
    bool drawn = false;
    QList<QPointF> load, recovery;
    QList<QList<QPointF>> hr;
    QList<QList<QPointF>> bp;
    double xMax = 5, yMax = 200;
};

// Heart rate over the load interpolated between the changes, in lines that a
// row without a beat breaks as on the time graph.
struct StressHrLoadGraph
{
    QList<QList<QPointF>> lines;
    double xMax = 20, yMax = 200;
};

class StressReview
{
public:
    static constexpr int MaxEntries = ergorecord::MaxEntries;
    static constexpr int stColumns = 14;
    static constexpr int bpColumns = 3;

    struct OpenResult
    {
        bool ok = false;
        QString error;          // names the byte offset (and the side file)
        bool sideFileUsed = false;
        QString sideFile;
    };

    // Reads a row's blob. A blob not beginning "ERGOV1" calls `foreignHeader`
    // (the caller tells the user) and reads the side file named by its Int32
    // at offset 8 from `programDir`, as does a 12-byte "ERGOV1F" blob.
    OpenResult open(const QByteArray &blob, const QString &programDir,
                    const std::function<void()> &foreignHeader = {});
    // Fills everything from read records; runs once per review.
    void decodeRecords(const StressRecordContent &content);

    // Snapshots in record order with their list texts ("h:mm:ss   (75W)").
    std::vector<StressSnapshot> snapshots;
    QStringList items;

    std::array<StressEngine::StLevels, MaxEntries> stTrend{};
    int stCount = 0;
    std::array<std::int16_t, MaxEntries> hrTrend{};
    int hrCount = 0;
    std::array<BpReading, MaxEntries> bpList{};
    int bpCount = 0;
    std::array<StressEngine::LoadChange, MaxEntries> loadChanges{};
    int loadCount = 0;
    ErgoProgram reviewProgram;

    // The results panel for a patient weight of `weightKg` (the field's value;
    // whole kilograms count).
    StressReviewResults results(double weightKg) const;

    // Grid sizes and cells; row 0 is the title row.
    int stRowCount() const { return hrCount + 1; }
    int bpRowCount() const { return bpCount + 1; }
    static QString stTitle(int col);
    static QString bpTitle(int col);
    QString stCell(int col, int row) const;
    QString bpCell(int col, int row) const;

    StressTimeGraph timeGraph() const;
    StressHrLoadGraph hrLoadGraph() const;

    // "h:mm:ss" of milliseconds and "m:ss" of seconds.
    static QString elapsedText(std::int32_t ms);
    static QString minSecText(int seconds);

    // A cell of a row that measured nothing.
    static inline const QString missingCell = QStringLiteral("-");

    // Stored lead order of the ST list's columns I, II, III, aVR, aVF, aVL, V1..V6.
    static constexpr std::array<int, 12> stGridLeads = {0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11};

private:
    int hrAt(int k) const { return k >= 0 && k < hrCount ? hrTrend[size_t(k)] : 0; }
};

} // namespace sirmon
