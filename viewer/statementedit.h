// Clicks on the statements of the report picture and the doctor's correction
// of a recording's statement set, without a window: which statement a click
// names and what it asks for, the levels an accepted correction gives, and
// the write of those levels into the stored recording.
#pragma once
#include "viewer/recordingmodel.h"
#include "viewer/statementregions.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

class QWidget;

namespace sirmon {

class Database;

// 40 rhythm, 50 depolarisation and 50 repolarisation levels, as stored at
// bytes 8048..8187 of a recording.
constexpr int StatementLevelCount = 140;
using StatementLevels = std::array<std::uint8_t, StatementLevelCount>;
StatementLevels levelsOfSlot(const SlotRecording &slot);
void setLevelsOfSlot(SlotRecording &slot, const StatementLevels &levels);

// What the pointer over a picture asks of the cursor.
enum class StatementCursor { Unchanged, Hand, Default };
// Strictly inside a listed region: the hand; reaching the list's end: the default.
StatementCursor cursorOverStatements(const StatementRegionTable &regions, int x, int y);
// The Id of the first region holding the point, 0 for none.
int statementIdAt(const StatementRegionTable &regions, int x, int y);
// A release counts as a click when it lands on the press's 2-pixel cell.
bool isStatementClick(int pressX, int pressY, int releaseX, int releaseY);

// The list (1 rhythm, 2 depolarisation, 3 repolarisation) and statement of a region Id.
struct StatementRef { int list = 0; int number = 0; };
StatementRef statementOfId(int id);

// Whether a stored row may have its statement bytes rewritten: kinds whose
// bytes 8048..8187 are statement levels, and a block that holds them.
bool statementEditAllowed(int kind, std::size_t blobLength);

struct StatementClick
{
    int pressX = 0, pressY = 0, releaseX = 0, releaseY = 0;
    bool rightButton = false;
    bool stored = false;       // slot 1 is a stored row (not just received, code > 0)
    bool hasEditor = false;    // the program offers the statement editor
    int kind = 0;              // slot 1's kind and block length
    std::size_t blobLength = 0;
};
struct StatementAction
{
    enum What { Nothing, Help, Edit, Refused } what = Nothing;   // Refused: a right click that may not edit
    int id = 0;
    StatementRef statement;
};
StatementAction routeStatementClick(const StatementRegionTable &regions, const StatementClick &click);

// The statement editor the program supplies: one modal session on the list
// page (0..2) with the given statements pre-checked.
struct StatementEditRequest
{
    int page = 0;
    std::array<QList<int>, 3> prechecked;   // rhythm, depolarisation, repolarisation numbers
};
struct StatementEditAnswer
{
    bool accepted = false;
    std::array<QList<int>, 3> listed;    // numbers the editor offered
    std::array<QList<int>, 3> checked;   // ... and those checked when it closed
};
class StatementEditor
{
public:
    virtual ~StatementEditor() = default;
    virtual StatementEditAnswer editStatements(QWidget *owner, const StatementEditRequest &request) = 0;
};

// Rhythm 1..39, depolarisation 1..49 and repolarisation 1..48 of level 1..3.
StatementEditRequest statementEditRequestFor(const StatementLevels &levels, int page);
// After OK: repolarisation 49 (the doctor's confirmation) becomes 1, each
// offered statement 1 when checked and 0 when not; the rest keep their level.
StatementLevels editedStatementLevels(const StatementLevels &levels, const StatementEditAnswer &answer);

// Writes the levels into the stored row `code`, changing only bytes
// 8048..8187 of what the row holds now. The row's kind is the one the viewer
// gave it when loading (an EKGTYPE that is NULL or below 6 is the older
// family's kind 1). Raises DbError on a database error (rolled back).
// Returns false, writing nothing, for a code <= 0, a missing row, or a row
// whose kind or length does not hold statements; `refusal` then says which.
bool writeStatementLevels(Database &db, qint32 code, const StatementLevels &levels, const QDateTime &now,
                          QString *refusal = nullptr);

} // namespace sirmon
