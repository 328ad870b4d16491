/*
 * Connects the statements drawn on the report to a recording's stored statement levels.
 * routeStatementClick turns a press and release into a statement and an action, using the region
 * table the painter filled. An editor session is prepared by statementEditRequestFor, and its
 * answer becomes levels through editedStatementLevels. writeStatementLevels patches those levels
 * into the row's block inside one write scope. levelsOfSlot and setLevelsOfSlot move the slot's
 * three arrays into and out of the flat 140-entry layout.
 */
#include "viewer/statementedit.h"

#include "core/dberror.h"
#include "core/debuglog.h"
#include "core/database.h"
#include "core/writescope.h"
#include "viewer/viewerpages.h"

#include <QByteArray>
#include <QSqlQuery>

namespace sirmon {

namespace {

// Offsets of the depolarisation and repolarisation lists in the flat levels; the rhythm list
// starts at 0.
constexpr int DepolBase = 40, RepolBase = 90;
// A block shorter than this cannot hold the last level byte.
constexpr std::size_t StatementBytesEnd = reclayout::RhythmLevels + StatementLevelCount;   // 8188

bool inside(const StatementRegion &r, int x, int y)
{
    // Strict comparisons: a point on a region's border is outside it.
    return r.left < x && x < r.right && r.top < y && y < r.bottom;
}

} // namespace

StatementLevels levelsOfSlot(const SlotRecording &slot)
{
    StatementLevels l{};
    for (int i = 0; i < 40; ++i)
        l[std::size_t(i)] = std::uint8_t(slot.rhythmLevels[std::size_t(i)]);
    for (int i = 0; i < 50; ++i) {
        l[std::size_t(DepolBase + i)] = std::uint8_t(slot.depolLevels[std::size_t(i)]);
        l[std::size_t(RepolBase + i)] = std::uint8_t(slot.repolLevels[std::size_t(i)]);
    }
    return l;
}

void setLevelsOfSlot(SlotRecording &slot, const StatementLevels &l)
{
    for (int i = 0; i < 40; ++i)
        slot.rhythmLevels[std::size_t(i)] = l[std::size_t(i)];
    for (int i = 0; i < 50; ++i) {
        slot.depolLevels[std::size_t(i)] = l[std::size_t(DepolBase + i)];
        slot.repolLevels[std::size_t(i)] = l[std::size_t(RepolBase + i)];
    }
}

StatementCursor cursorOverStatements(const StatementRegionTable &regions, int x, int y)
{
    // Entry 0 is not a click region, so the scan starts at 1. An entry with left 0 ends the list
    // and yields Default; Unchanged comes only when all 100 entries are filled and none holds the
    // point.
    for (std::size_t i = 1; i < regions.size(); ++i) {
        if (regions[i].left == 0)
            return StatementCursor::Default;
        if (inside(regions[i], x, y))
            return StatementCursor::Hand;
    }
    return StatementCursor::Unchanged;
}

int statementIdAt(const StatementRegionTable &regions, int x, int y)
{
    for (std::size_t i = 1; i < regions.size(); ++i) {
        if (regions[i].left == 0)
            break;
        if (inside(regions[i], x, y))
            return regions[i].id;
    }
    return 0;
}

bool isStatementClick(int pressX, int pressY, int releaseX, int releaseY)
{
    // Halving puts the coordinates into 2-pixel cells. Press 10 and release 11 both fall in cell
    // 5; 11 and 12 fall in cells 5 and 6, so that is no click.
    return releaseX / 2 == pressX / 2 && releaseY / 2 == pressY / 2;
}

StatementRef statementOfId(int id)
{
    // The painter gives ids 11100 + k, 11200 + k and 11300 + k; for example 11105 gives list 1,
    // number 5, and 11342 gives list 3, number 42.
    if (id < 11199)
        return {1, id - 11100};
    if (id < 11299)
        return {2, id - 11200};
    return {3, id - 11300};
}

bool statementEditAllowed(int kind, std::size_t blobLength)
{
    const bool statementKind = (kind >= 1 && kind <= 4) || kind == 6 || kind == 7 || (kind >= 10 && kind <= 15)
                               || kind == 20 || kind == 21;
    return statementKind && blobLength >= StatementBytesEnd;
}

StatementAction routeStatementClick(const StatementRegionTable &regions, const StatementClick &c)
{
    StatementAction a;
    if (!isStatementClick(c.pressX, c.pressY, c.releaseX, c.releaseY))
        return a;
    a.id = statementIdAt(regions, c.releaseX, c.releaseY);
    if (a.id == 0)
        return a;
    a.statement = statementOfId(a.id);
    // A left click, an unstored row or no editor only asks for help.
    if (!c.rightButton || !c.stored || !c.hasEditor)
        a.what = StatementAction::Help;
    else if (statementEditAllowed(c.kind, c.blobLength) && a.statement.number >= 0
             && a.statement.number < (a.statement.list == 1 ? 40 : 50))
        a.what = StatementAction::Edit;
    else
        a.what = StatementAction::Refused;
    return a;
}

StatementEditRequest statementEditRequestFor(const StatementLevels &levels, int page)
{
    StatementEditRequest r;
    r.page = page;
    // Number 0 of each list is never pre-checked. For example a depolarisation level of 2 at
    // number 5 puts 5 in list 1.
    auto add = [&](int list, int base, int last) {
        for (int n = 1; n <= last; ++n) {
            const int level = levels[std::size_t(base + n)];
            if (level >= 1 && level <= 3)
                r.prechecked[std::size_t(list)].append(n);
        }
    };
    add(0, 0, 39);
    add(1, DepolBase, 49);
    add(2, RepolBase, 48);
    return r;
}

StatementLevels editedStatementLevels(const StatementLevels &levels, const StatementEditAnswer &answer)
{
    StatementLevels out = levels;
    // Set first, so an editor that listed number 49 can still overwrite it.
    out[std::size_t(RepolBase + 49)] = 1;
    const int bases[3] = {0, DepolBase, RepolBase};
    const int counts[3] = {40, 50, 50};
    for (int list = 0; list < 3; ++list)
        for (int n : answer.listed[std::size_t(list)])
            if (n >= 0 && n < counts[list])
                out[std::size_t(bases[list] + n)] = answer.checked[std::size_t(list)].contains(n) ? 1 : 0;
    return out;
}

bool writeStatementLevels(Database &db, qint32 code, const StatementLevels &levels, const QDateTime &now,
                          QString *refusal)
{
    const auto refuse = [&](const QString &why) {
        writeDebugLog(QStringLiteral("statement levels not written: ") + why);
        if (refusal)
            *refusal = why;
        return false;
    };
    if (code <= 0)
        return refuse(QStringLiteral("recording not stored (code %1)").arg(code));
    WriteScope w(db);
    // Read in the write's own transaction: bytes another writer changed since
    // the viewer loaded the row (a move rewrites the patient header) stay.
    QSqlQuery q = w.execSql(QStringLiteral("select ekg, ekgtype from ecg where code=?"), {code});
    if (!q.next()) {
        q.finish();
        return refuse(QStringLiteral("no recording %1").arg(code));
    }
    QByteArray block = q.value(0).toByteArray();
    // The kind the viewer loaded the row as: older rows carry no type.
    const int kind = slotKindOf(q.value(1).isNull() ? 0 : q.value(1).toInt(), 1);
    // Releases the select's result before the update runs in the same scope.
    q.finish();
    if (!statementEditAllowed(kind, std::size_t(block.size())))
        return refuse(QStringLiteral("recording %1 of kind %2 and %3 bytes holds none")
                          .arg(code)
                          .arg(kind)
                          .arg(block.size()));
    // Only the level bytes change; the rest of the block is as it was just read.
    for (int i = 0; i < StatementLevelCount; ++i)
        block[qsizetype(reclayout::RhythmLevels) + i] = char(levels[std::size_t(i)]);
    w.execSql(QStringLiteral("update ecg set ekg=?,lastmod=? where code=?"), {block, now, code});
    w.commit();
    return true;
}

} // namespace sirmon
