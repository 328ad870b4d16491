/*
 * Reads a stored stress test by the review rules and turns it into what the review window shows.
 * open reads the blob, or, for a foreign header or an "ERGOV1F" row, the side file "<code>.cde" in
 * the program folder; decodeRecords then copies the records into fixed arrays of at most 500
 * entries with their counts. results, the grid cells and both graphs read only those arrays and
 * counts, so until decodeRecords runs they give empty grids and zero or "-" values. Trend entries
 * lie 10 seconds apart.
 */
#include "stress/stressreview.h"

#include "stress/stressgdt.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <utility>

namespace sirmon {

namespace {

// Nearest integer, halves to even (the default rounding mode).
long long roundEven(double v)
{
    // For example 2.5 gives 2 and 3.5 gives 4.
    return std::llrint(v);
}

QString num(long long v)
{
    return QString::number(v);
}

} // namespace

// The sign is written once in front; hours are unpadded, minutes and seconds two digits: -61,500
// ms gives total 61 and "-0:01:01".
QString StressReview::elapsedText(std::int32_t ms)
{
    const long long total = std::llabs(ms) / 1000;
    return QStringLiteral("%1%2:%3:%4")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(total / 3600)
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString StressReview::minSecText(int seconds)
{
    // For example 135 gives "2:15" and -75 gives "-1:15".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(std::abs(seconds % 60), 2, 10, QLatin1Char('0'));
}

StressReview::OpenResult StressReview::open(const QByteArray &blob, const QString &programDir,
                                            const std::function<void()> &foreignHeader)
{
    OpenResult out;
    StressRecordResult r = StressRecord::read(blob, StressRecord::ReadRules::Review);
    if (!r.ok) {
        out.error = r.error;
        return out;
    }
    // The callback runs only for a foreign header, not for an "ERGOV1F" row.
    if (r.content.foreignHeader && foreignHeader)
        foreignHeader();
    // In both cases the records from the side file replace whatever the blob itself held.
    if (r.content.foreignHeader || r.content.external) {
        // A name without folder: the program's own folder, not whatever the
        // current folder happens to be.
        out.sideFileUsed = true;
        // An external code of 1234 reads "1234.cde" in programDir.
        out.sideFile = QDir(programDir).filePath(QString::number(r.content.externalCode) + QStringLiteral(".cde"));
        QFile f(out.sideFile);
        if (!f.open(QIODevice::ReadOnly)) {
            out.error = QStringLiteral("side file %1 not opened: %2").arg(out.sideFile, f.errorString());
            return out;
        }
        const QByteArray bytes = f.readAll();
        r = StressRecord::readRecords(bytes);
        if (!r.ok) {
            out.error = r.error + QStringLiteral(" of side file ") + out.sideFile;
            return out;
        }
    }
    // Only a fully read content reaches here; on any error the review's earlier data is left as it
    // was.
    decodeRecords(r.content);
    out.ok = true;
    return out;
}

void StressReview::decodeRecords(const StressRecordContent &c)
{
    snapshots = c.snapshots;
    items.clear();
    // items parallel snapshots by index: 125,000 ms at 75 W gives "0:02:05   (75W)".
    for (const StressSnapshot &s : snapshots)
        items << elapsedText(s.timeMs) + QStringLiteral("   (") + QString::number(s.load) + QStringLiteral("W)");

    // Each array is zeroed before copying, so entries past the count from an earlier review read
    // as zero.
    stTrend = {};
    stCount = int(std::min<size_t>(c.stTrend.size(), MaxEntries));
    std::copy_n(c.stTrend.begin(), stCount, stTrend.begin());
    hrTrend = {};
    hrCount = int(std::min<size_t>(c.hrTrend.size(), MaxEntries));
    std::copy_n(c.hrTrend.begin(), hrCount, hrTrend.begin());
    bpList = {};
    bpCount = int(std::min<size_t>(c.bp.size(), MaxEntries));
    std::copy_n(c.bp.begin(), bpCount, bpList.begin());
    // Two readings at 0 s are a list never filled; a single initial reading
    // at 0 s is a real one.
    if (bpCount >= 2 && bpList[0].seconds == 0 && bpList[1].seconds == 0)
        bpCount = 0;
    loadChanges = {};
    loadCount = int(std::min<size_t>(c.loads.size(), MaxEntries));
    std::copy_n(c.loads.begin(), loadCount, loadChanges.begin());
    // Without a program record the panel shows a default program.
    reviewProgram = c.hasProgram ? c.program : ErgoProgram{};
}

StressReviewResults StressReview::results(double weightKg) const
{
    const ErgoProgram &p = reviewProgram;
    StressReviewResults r;
    r.program = p.name;
    r.startW = num(p.loadStart);
    // A maximum of 0 is shown as "-".
    r.maxW = p.loadMax == 0 ? QStringLiteral("-") : num(p.loadMax);
    r.interval = num(p.loadInterval);
    r.incW = num(p.loadIncrement);
    r.handIncW = num(p.loadHandIncrement);
    r.recW = num(p.recoveryLoad);
    r.recInterval = num(p.recoveryInterval);
    // stPoint 30 gives "ST70"; stPoint 0, which would give "ST10", is shown as "ST50".
    r.stPosition = QStringLiteral("ST") + num(2LL * p.stPoint + 10);
    if (r.stPosition == QStringLiteral("ST10"))
        r.stPosition = QStringLiteral("ST50");
    r.continuous = p.continuousLoad;
    r.expectedHr = num(p.targetHr);

    int maxW = 0;
    // The maximum load is the highest load change reached, not the program's maximum.
    for (int i = 0; i < loadCount; ++i)
        maxW = std::max<int>(maxW, loadChanges[size_t(i)].watts);
    r.maxLoad = num(maxW);
    r.met = QStringLiteral("-");
    // Weight is truncated to whole kilograms; a non-finite or non-positive weight leaves MET as
    // "-". With 150 W and 70 kg: 150 * 3.57 / 70 + 1 = 8.65, printed "   8.65".
    const double kg = std::isfinite(weightKg) ? std::trunc(weightKg) : 0;
    if (kg > 0)
        r.met = QString::asprintf("%7.2f", maxW * 3.57 / kg + 1);

    int maxHr = 0;
    for (int i = 0; i < hrCount; ++i)
        maxHr = std::max<int>(maxHr, hrTrend[size_t(i)]);
    if (!StressEngine::measured(std::int16_t(maxHr))) {
        // No row measured a rate: nothing to show as one.
        r.maxHr = QStringLiteral("-");
    } else {
        // A maximum of 150 against a target of 160 is 93.75, shown as 94%; a target below 1 shows
        // 0%.
        const long long pct = p.targetHr >= 1 ? roundEven(double(maxHr) / p.targetHr * 100) : 0;
        r.maxHr = num(maxHr) + QStringLiteral(" (") + num(pct) + QStringLiteral("%)");
    }
    r.recoveryStart = minSecText(p.recoveryStart);

    const RecoveryResult rec = recoveryResult(std::span<const std::int16_t>(hrTrend.data(), size_t(hrCount)),
                                              p.recoveryStart);
    if (!rec.measured) {
        // Without a resting rate or a measured recovery rate the recovery has no meaning.
        r.recoveryHr = r.recoveryTime = QStringLiteral("-");
        return r;
    }
    r.recoveryHr = num(rec.hr) + QStringLiteral(" (") + num(rec.percent) + QStringLiteral("%)");
    r.recoveryTime = minSecText(rec.seconds);
    return r;
}

QString StressReview::stTitle(int col)
{
    // Titles in display order; stGridLeads maps columns 2..13 to stored lead positions.
    static const char *const titles[stColumns] = {"min:sec", "HR", "I",  "II", "III", "AVR", "AVF",
                                                  "AVL",     "V1", "V2", "V3", "V4",  "V5",  "V6"};
    return col >= 0 && col < stColumns ? QString::fromLatin1(titles[col]) : QString();
}

QString StressReview::bpTitle(int col)
{
    static const char *const titles[bpColumns] = {"min:sec", "Systole", "Diastole"};
    return col >= 0 && col < bpColumns ? QString::fromLatin1(titles[col]) : QString();
}

QString StressReview::stCell(int col, int row) const
{
    if (row == 0)
        return stTitle(col);
    // The heart-rate count sets the number of data rows.
    if (row < 1 || row > hrCount || col < 0 || col >= stColumns)
        return {};
    const int e = row - 1;
    if (col == 0)
        return minSecText(10 * e);
    if (col == 1)
        return StressEngine::measured(hrTrend[size_t(e)]) ? num(hrTrend[size_t(e)]) : missingCell;
    // The heart-rate count bounds the rows; a shorter ST trend reads 0.
    const std::int16_t level = e < stCount ? stTrend[size_t(e)][size_t(stGridLeads[size_t(col - 2)])] : 0;
    if (!StressEngine::measuredSt(level))
        return missingCell;
    return QString::asprintf("%6.2f", level / 100.0);
}

QString StressReview::bpCell(int col, int row) const
{
    if (row == 0)
        return bpTitle(col);
    if (row < 1 || row > bpCount || col < 0 || col >= bpColumns)
        return {};
    const BpReading &b = bpList[size_t(row - 1)];
    switch (col) {
    case 0:
        return minSecText(b.seconds);
    case 1:
        return num(b.systolic);
    default:
        return num(b.diastolic);
    }
}

StressTimeGraph StressReview::timeGraph() const
{
    StressTimeGraph g;
    if (loadCount == 0)
        return g;
    g.drawn = true;
    const auto &L = loadChanges;
    // Minutes of the last change rounded halves-to-even, then cut to a multiple of 5 and widened
    // by 5: a last change at 1,000 s is 16.67, 17, 15, then 20.
    g.xMax = 5.0 * (roundEven(L[size_t(loadCount - 1)].seconds / 60.0) / 5) + 5;
    int highestLoad = 0;
    for (int i = 0; i < loadCount; ++i) {
        const double m = L[size_t(i)].seconds / 60.0;
        // A point 0.005 min before each change, at the previous load, makes the line a vertical
        // step.
        if (i > 0)
            g.load << QPointF(m - 0.005, L[size_t(i - 1)].watts);
        g.load << QPointF(m, L[size_t(i)].watts);
        highestLoad = std::max<int>(highestLoad, L[size_t(i)].watts);
    }
    // Loads up to 200 W keep 200; above that, 240 W gives (260 / 50) * 50 = 250.
    g.yMax = highestLoad <= 200 ? 200 : double((highestLoad + 20) / 50 * 50);
    const double rs = reviewProgram.recoveryStart / 60.0;
    // The recovery mark is a vertical line from 0 to 200 at the recovery start, in minutes.
    g.recovery << QPointF(rs, 0) << QPointF(rs, 200);
    int highestHr = 0;
    // Starting with a gap makes the first measured entry open a new series.
    bool gap = true;
    for (int k = 0; k < hrCount; ++k) {
        if (!StressEngine::measured(hrTrend[size_t(k)])) {
            gap = true;
            continue;
        }
        if (std::exchange(gap, false))
            g.hr.append(QList<QPointF>());
        // Entry k is plotted at (k + 1) * 10 seconds, in minutes: k = 5 lies at 1.0.
        g.hr.last() << QPointF((k + 1) * 10 / 60.0, hrTrend[size_t(k)]);
        highestHr = std::max<int>(highestHr, hrTrend[size_t(k)]);
    }
    const int d = std::max(int(g.yMax), highestHr);
    // With a 200 scale and a highest rate of 230, the scale becomes (280 / 50) * 50 = 250.
    g.yMax = d <= 200 ? d : (d + 50) / 50 * 50;
    int highestSys = 0;
    for (int j = 0; j < bpCount; ++j) {
        const BpReading &b = bpList[size_t(j)];
        QList<QPointF> s;
        // Zero values are left out, but each reading still adds one series, so g.bp indexes match
        // bpList.
        if (b.systolic > 0)
            s << QPointF(b.seconds / 60.0, b.systolic);
        if (b.diastolic > 0)
            s << QPointF(b.seconds / 60.0, b.diastolic);
        g.bp << s;
        highestSys = std::max<int>(highestSys, b.systolic);
    }
    // A systolic of 265 above the scale gives (315 / 50) * 50 = 300.
    if (highestSys > g.yMax)
        g.yMax = (highestSys + 50) / 50 * 50;
    return g;
}

StressHrLoadGraph StressReview::hrLoadGraph() const
{
    StressHrLoadGraph g;
    const auto &L = loadChanges;
    int d = 200;
    int lastW = 0;
    bool gap = true;
    // Walks consecutive load changes; every 10-second trend entry inside a segment is placed at
    // the load interpolated for its time. A change from 25 W at 0 s to 50 W at 120 s covers rows
    // 1..12, and row 6 sits at 25 + 60 * 25 / 120 = 37.5 W.
    for (int k = 0; k + 1 < loadCount; ++k) {
        const int s0 = L[size_t(k)].seconds, s1 = L[size_t(k + 1)].seconds;
        const int w0 = L[size_t(k)].watts, w1 = L[size_t(k + 1)].watts;
        // The first falling load after the first step starts the recovery.
        if ((k > 0 && w1 < w0) || s1 > 5000)
            break;
        // Equal times would divide by zero, so the slope is then the plain load difference.
        const double slope = s1 == s0 ? double(w1 - w0) : double(w1 - w0) / (s1 - s0);
        // Row j uses trend entry j - 1; hrAt gives 0 for an entry outside the trend.
        const int first = std::max(1, int(std::ceil(s0 / 10.0)));
        for (int j = first; j <= s1 / 10; ++j) {
            const int hr = hrAt(j - 1);
            if (!StressEngine::measured(std::int16_t(hr))) {
                gap = true;
                continue;
            }
            if (std::exchange(gap, false))
                g.lines.append(QList<QPointF>());
            g.lines.last() << QPointF(w0 + (10.0 * j - s0) * slope, hr);
            d = std::max(d, hr);
        }
        lastW = w1;
    }
    g.yMax = d <= 200 ? d : (d + 50) / 50 * 50;
    // lastW is the last load reached before the walk stopped; with no segment walked it stays 0
    // and xMax is 20.
    g.xMax = lastW + 20;
    return g;
}

} // namespace sirmon
