// The data grid: column items, title row, row operations, the cell editor's
// commits and pick list.
#include "core/ui/ecdatagrid.h"

#include "core/datefmt.h"
#include "core/ui/beep.h"

#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Fixture that shows a real grid window so key clicks reach it. It counts beeps through the beep
// hook and records every (column, row) pair passed to OnUserChanged, so tests can check both
// refusals and commits.
class DataGrid : public ::testing::Test
{
protected:
    // Runs before every test, so each test starts from the C locale, the default date formats, no
    // fixed columns and a focused, exposed grid.
    void SetUp() override
    {
        // The C locale gives '.' as the decimal separator, which the number cases such as "2.250"
        // and "1.50" depend on.
        QLocale::setDefault(QLocale::c());
        // Date formats are process-wide state; DateCellCommits switches them with
        // ApplyDateFormatCode, so they are reset here rather than carried into later tests.
        resetDateFormats();
        // setBeepHook returns the hook it replaces; it is kept so TearDown can put it back.
        oldBeep = setBeepHook([this] { ++beeps; });
        // With no fixed columns, column 0 can be current and edited, which the pick-list and
        // read-only cases use.
        grid.SetFixedCols(0);
        grid.OnUserChanged = [this](int c, int r) { changes.push_back({c, r}); };
        grid.resize(400, 300);
        grid.show();
        // An ASSERT in SetUp stops the test; key clicks sent to a window that is not yet exposed
        // could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.activateWindow();
        grid.setFocus();
    }
    // Puts back the previous beep hook and the system locale, undoing what SetUp changed.
    void TearDown() override
    {
        setBeepHook(oldBeep);
        QLocale::setDefault(QLocale::system());
    }

    // Types `text` into the cell: the first key opens the editor.
    TECDataGridInplaceEdit *type(int c, int r, const QString &text)
    {
        // setCurrentCell takes (row, column), the reverse of this helper's (c, r) order.
        grid.setCurrentCell(r, c);
        // Only the first character goes to the grid; that key press opens the in-place editor and
        // becomes its first text.
        QTest::keyClick(&grid, text[0].toLatin1());
        // The editor may be null; the remaining characters are sent only when one exists.
        TECDataGridInplaceEdit *editor = grid.InplaceEditor();
        if (editor && text.size() > 1)
            QTest::keyClicks(editor, text.mid(1));
        return editor;
    }
    // Collects row r's cells for every column, so a whole row can be compared in one check.
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 0; c < grid.ColCount(); ++c)
            out << grid.Cells(c, r);
        return out;
    }
    // Reads the title through the model's header data, the text the horizontal header actually
    // shows.
    QString headerText(int c) const
    {
        return grid.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }

    TECDataGrid grid;
    // Number of beeps since SetUp, incremented by the hook installed there.
    int beeps = 0;
    std::function<void()> oldBeep;
    // Each (column, row) reported through OnUserChanged, in the order the commits happened.
    std::vector<std::pair<int, int>> changes;
};

} // namespace

// Builds a 14-column table with centred titles and fixed widths, then checks captions, header
// text, alignment and section sizes for each column.
TEST_F(DataGrid, ReviewTableTitlesWidthsAndCells)
{
    const QStringList titles = {"min:sec", "HR", "I", "II", "III", "AVR", "AVF", "AVL",
                                "V1", "V2", "V3", "V4", "V5", "V6"};
    const int widths[] = {64, 53, 40, 41, 44, 40, 41, 40, 40, 39, 39, 37, 37, 41};
    grid.SetColCount(14);
    grid.SetRowCount(3);
    for (int c = 0; c < 14; ++c) {
        grid.Column(c).Title().setCaption(titles[c]);
        grid.Column(c).Title().setAlignment(TAlignment::taCenter);
        grid.SetColWidths(c, widths[c]);
    }
    grid.SetCells(0, 1, QStringLiteral("0:10"));
    grid.SetCells(6, 2, QStringLiteral("  0.25"));
    // Version reads "2.0" both before and after SetVersion, so setting it has no effect.
    EXPECT_EQ(grid.Version(), QStringLiteral("2.0"));
    grid.SetVersion(QStringLiteral("3.1"));
    EXPECT_EQ(grid.Version(), QStringLiteral("2.0"));
    EXPECT_EQ(grid.RowCount(), 3);
    // The default single fixed row is row 0, the title row; data starts at row 1.
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.Cells(0, 1), QStringLiteral("0:10"));
    EXPECT_EQ(grid.Cells(6, 2), QStringLiteral("  0.25"));
    // A cell that was never set reads as a null QString, not as spaces.
    EXPECT_EQ(grid.Cells(5, 2), QString());
    for (int c = 0; c < 14; ++c) {
        EXPECT_EQ(grid.Columns()[c].Title().Caption(), titles[c]);
        EXPECT_EQ(headerText(c), titles[c]);
        // taCenter is checked through the header's alignment role: the AlignHCenter bit must be
        // set.
        const int align = grid.model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        EXPECT_TRUE(align & Qt::AlignHCenter) << c;
        EXPECT_EQ(grid.ColWidths(c), widths[c]);
        // Each width set through SetColWidths also appears as the header's section size.
        EXPECT_EQ(grid.horizontalHeader()->sectionSize(c), widths[c]);
    }
    // The title row stands above the first data row; row 0 itself is not drawn.
    EXPECT_TRUE(grid.horizontalHeader()->isVisible());
    // The header is 20 pixels high, the same as a data row.
    EXPECT_EQ(grid.horizontalHeader()->height(), 20);
    EXPECT_TRUE(grid.isRowHidden(0));
    EXPECT_EQ(grid.RowHeights(1), 20);
}

// Shrinks 14 columns to 3, then grows to 5. The surviving items keep their captions, and the added
// ones start unassigned.
TEST_F(DataGrid, ColumnCountKeepsOneItemPerColumn)
{
    grid.SetColCount(14);
    for (int c = 0; c < 14; ++c) {
        grid.Column(c).Title().setCaption(QStringLiteral("T%1").arg(c));
        // These cells are in row 0, the title row, so their text can show in the header.
        grid.SetCells(c, 0, QStringLiteral("cell%1").arg(c));
    }
    grid.SetColCount(3);
    EXPECT_EQ(grid.Columns().Count(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(grid.Column(c).Title().Caption(), QStringLiteral("T%1").arg(c));
        EXPECT_EQ(headerText(c), QStringLiteral("T%1").arg(c));
    }
    // The two added columns get fresh items whose InternalCol equals their index.
    grid.SetColCount(5);
    EXPECT_EQ(grid.Columns().Count(), 5);
    for (int c = 3; c < 5; ++c) {
        EXPECT_EQ(grid.Column(c).Title().Caption(), QString());
        EXPECT_FALSE(grid.Column(c).Title().CaptionAssigned());
        EXPECT_EQ(grid.Column(c).InternalCol(), c);
        // The new columns' cells were dropped with them; the row's own text shows.
        EXPECT_EQ(headerText(c), QString());
        grid.SetCells(c, 0, QStringLiteral("own%1").arg(c));
        EXPECT_EQ(headerText(c), QStringLiteral("own%1").arg(c));
        // TitleText gives the same text the header shows: the row-0 cell when no caption is
        // assigned.
        EXPECT_EQ(grid.TitleText(c), QStringLiteral("own%1").arg(c));
    }
    // A caption replaces the row's text; clearing it lets the text show again.
    grid.Column(4).Title().setCaption(QStringLiteral("Systole"));
    EXPECT_EQ(headerText(4), QStringLiteral("Systole"));
    EXPECT_EQ(grid.Cells(4, 0), QStringLiteral("own4"));
    grid.Column(4).Title().setCaption(QString());
    EXPECT_EQ(headerText(4), QStringLiteral("own4"));
}

// Checks each column property's default, then shows that assigned values stick while unassigned
// ones keep following the grid, until RestoreDefaults.
TEST_F(DataGrid, ColumnDefaultsUntilAssigned)
{
    TColumn &col = grid.Column(1);
    // An unassigned column colour follows the grid's colour.
    EXPECT_EQ(col.Color(), grid.Color());
    EXPECT_EQ(col.Font(), grid.font());
    EXPECT_EQ(col.Alignment(), TAlignment::taLeftJustify);
    EXPECT_EQ(col.ButtonStyle(), TColumnButtonStyle::cbsAuto);
    // Seven drop-down rows by default; a MaxLength of 0 means no length limit is set.
    EXPECT_EQ(col.DropDownRows(), 7);
    EXPECT_EQ(col.MaxLength(), 0);
    EXPECT_FALSE(col.ReadOnly());
    // Read-only follows the grid's editing option until assigned.
    grid.SetOptions(grid.Options() & ~TGridOptions(TGridOption::goEditing));
    EXPECT_TRUE(col.ReadOnly());
    EXPECT_FALSE(col.ReadOnlyAssigned());
    // An explicit false is now assigned, so it holds even though goEditing stays off.
    col.setReadOnly(false);
    EXPECT_FALSE(col.ReadOnly());
    QFont big = grid.font();
    big.setPointSize(big.pointSize() + 5);
    col.setColor(Qt::yellow);
    col.setFont(big);
    col.setAlignment(TAlignment::taRightJustify);
    col.Title().setCaption(QStringLiteral("HR"));
    col.PickList() << QStringLiteral("a");
    col.setButtonStyle(TColumnButtonStyle::cbsEllipsis);
    QPalette pal = grid.palette();
    pal.setColor(QPalette::Base, Qt::cyan);
    // The grid's new Base colour (cyan) should reach only the columns whose colour is unassigned.
    grid.setPalette(pal);
    EXPECT_EQ(col.Color(), QColor(Qt::yellow));
    // Column 2 never had a colour assigned, so it reads the grid's new Base colour, cyan.
    EXPECT_EQ(grid.Column(2).Color(), QColor(Qt::cyan));
    EXPECT_TRUE(col.ColorAssigned() && col.FontAssigned() && col.AlignmentAssigned() && col.ReadOnlyAssigned());
    // RestoreDefaults clears every assigned flag and also drops the pick list, the caption and the
    // button style.
    col.RestoreDefaults();
    EXPECT_FALSE(col.ColorAssigned() || col.FontAssigned() || col.AlignmentAssigned() || col.ReadOnlyAssigned());
    EXPECT_EQ(col.Color(), QColor(Qt::cyan));
    EXPECT_EQ(col.Font(), grid.font());
    // Read-only is true again because goEditing is still off and the column's own value was
    // cleared.
    EXPECT_TRUE(col.ReadOnly());
    EXPECT_FALSE(col.HasPickList());
    EXPECT_EQ(col.Title().Caption(), QString());
    EXPECT_EQ(col.ButtonStyle(), TColumnButtonStyle::cbsAuto);
    // A new value format clears the display mask.
    col.setFormat(TColumnFormat::cfNumber);
    col.setDisplayMask(QStringLiteral("0.00"));
    col.setFormat(TColumnFormat::cfDate);
    EXPECT_EQ(col.DisplayMask(), QString());
    // A grid-less item takes the window colour.
    EXPECT_EQ(TColumn(nullptr, 0).Color(), QApplication::palette().color(QPalette::Base));
}

// Table-driven: each case rebuilds a 3-column grid, presses one key on one cell, and compares row
// count, first-column texts and hook calls.
TEST_F(DataGrid, RowKeysAndOperations)
{
    struct Case
    {
        const char *what;
        int dataRows;
        TDataGridOptions options;
        int rowCountMin;
        int row, col;
        int key;
        Qt::KeyboardModifiers mods;
        // Expected texts of column 0 for rows 1 and up; an empty string marks an emptied or new
        // row.
        QStringList firstColumn;   // rows 1.. after the key
    };
    const TDataGridOptions del = TDataGridOption::dgoDeleteRow;
    const TDataGridOptions ins = TDataGridOption::dgoInsertRow;
    const TDataGridOptions app = TDataGridOption::dgoAppendRow;
    // Trace "minimum reached": 3 data rows plus the title row make 4 rows, which equals the
    // minimum of 4, so Ctrl+Delete on row 2 only empties it. With a minimum of 3 the same row is
    // removed.
    const Case cases[] = {
        {"one data row is only emptied", 1, del, 0, 1, 0, Qt::Key_Delete, Qt::ControlModifier, {""}},
        {"rows below move up", 3, del, 0, 1, 0, Qt::Key_Delete, Qt::ControlModifier, {"r2", "r3"}},
        {"last row deleted", 3, del, 0, 3, 0, Qt::Key_Delete, Qt::ControlModifier, {"r1", "r2"}},
        {"no delete without the option", 3, {}, 0, 1, 0, Qt::Key_Delete, Qt::ControlModifier, {"r1", "r2", "r3"}},
        {"minimum reached: only emptied", 3, del, 4, 2, 0, Qt::Key_Delete, Qt::ControlModifier, {"r1", "", "r3"}},
        {"above the minimum: deleted", 3, del, 3, 2, 0, Qt::Key_Delete, Qt::ControlModifier, {"r1", "r3"}},
        {"insert at the current row", 2, ins, 0, 2, 0, Qt::Key_Insert, Qt::ControlModifier, {"r1", "", "r2"}},
        {"no insert without the option", 2, del, 0, 2, 0, Qt::Key_Insert, Qt::ControlModifier, {"r1", "r2"}},
        {"tab on the last cell appends", 2, app, 0, 2, 2, Qt::Key_Tab, Qt::NoModifier, {"r1", "r2", ""}},
        {"tab elsewhere does not", 2, app, 0, 2, 1, Qt::Key_Tab, Qt::NoModifier, {"r1", "r2"}},
        {"down on the last row appends", 2, app, 0, 2, 0, Qt::Key_Down, Qt::NoModifier, {"r1", "r2", ""}},
        {"down above the last row does not", 2, app, 0, 1, 0, Qt::Key_Down, Qt::NoModifier, {"r1", "r2"}},
    };
    // All cases share one grid, so each pass resets the minimum, the column and row counts, and
    // the options first.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The minimum is cleared first because SetRowCountMin raises RowCount, so the previous
        // case's minimum of 4 would otherwise keep extra rows.
        grid.SetRowCountMin(0);
        grid.SetColCount(3);
        // The extra row is the title row, row 0.
        grid.SetRowCount(c.dataRows + 1);
        // goTabs is turned on so Tab goes to the grid as a cell move instead of moving focus away.
        grid.SetOptions(grid.Options() | TGridOption::goTabs);
        for (int r = 1; r <= c.dataRows; ++r)
            for (int col = 0; col < 3; ++col)
                grid.SetCells(col, r, col == 0 ? QStringLiteral("r%1").arg(r) : QStringLiteral("x"));
        // The title is set so the checks can show that no key ever changes row 0.
        grid.SetCells(0, 0, QStringLiteral("title"));
        grid.SetDataGridOptions(c.options);
        // The minimum is set after the rows exist; setting it never removes rows.
        grid.SetRowCountMin(c.rowCountMin);
        int inserts = 0, deletes = 0;
        grid.BeforeInsert = [&] { ++inserts; };
        grid.BeforeDelete = [&] { ++deletes; };
        grid.setCurrentCell(c.row, c.col);
        QTest::keyClick(&grid, Qt::Key(c.key), c.mods);
        // Expected count = expected data rows + 1 title row; for example, 2 data rows after Tab
        // appends gives 3 texts and 4 rows.
        EXPECT_EQ(grid.RowCount(), c.firstColumn.size() + 1);
        EXPECT_EQ(grid.Cells(0, 0), QStringLiteral("title"));
        for (int r = 1; r < grid.RowCount(); ++r) {
            EXPECT_EQ(grid.Cells(0, r), c.firstColumn[r - 1]) << "row " << r;
            // An emptied or new row is empty in every column.
            EXPECT_EQ(grid.Cells(2, r), c.firstColumn[r - 1].isEmpty() ? QString() : QStringLiteral("x"));
        }
        // Insertion is inferred from growth: "insert at the current row" starts with 2 data rows
        // and expects 3 texts.
        const bool inserted = int(c.firstColumn.size()) > c.dataRows;
        // BeforeDelete is expected whenever Ctrl+Delete is pressed with the option on, including
        // cases where the row is only emptied, such as "one data row is only emptied".
        const bool deleted = c.key == Qt::Key_Delete && (c.options & TDataGridOption::dgoDeleteRow);
        EXPECT_EQ(inserts, inserted ? 1 : 0);
        EXPECT_EQ(deletes, deleted ? 1 : 0);
        // An append by Tab also moves the current cell down into the new row.
        if (c.key == Qt::Key_Tab && inserted)
            EXPECT_EQ(grid.currentRow(), c.row + 1);
        // The hooks capture this pass's local counters by reference, so they are cleared before
        // those counters go out of scope.
        grid.BeforeInsert = nullptr;
        grid.BeforeDelete = nullptr;
    }
}

TEST_F(DataGrid, InsertingAboveTheCurrentRowKeepsItsText)
{
    grid.SetColCount(2);
    grid.SetRowCount(4);
    for (int r = 1; r < 4; ++r)
        grid.SetCells(0, r, QStringLiteral("r%1").arg(r));
    grid.setCurrentCell(3, 0);
    // Rows 1 to 3 shift down one place, so r1 moves to row 2 and r3 to row 4, and the row count
    // becomes 5.
    grid.InsertRow(1);
    EXPECT_EQ(row(1), QStringList({"", ""}));
    EXPECT_EQ(grid.Cells(0, 2), QStringLiteral("r1"));
    EXPECT_EQ(grid.Cells(0, 4), QStringLiteral("r3"));
    // The title row is never moved.
    grid.InsertRow(0);
    // Asking to insert at row 0 still adds a row, giving 6, but the new row goes below the title
    // row: r1 moves from row 2 to row 3.
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.Cells(0, 2), QString());
    EXPECT_EQ(grid.Cells(0, 3), QStringLiteral("r1"));
    grid.DeleteRow(0);
    // DeleteRow(0) leaves the count at 6, so the title row is not removed.
    EXPECT_EQ(grid.RowCount(), 6);
}

// Raising the minimum grows the grid from 3 to 10 rows. A negative minimum is clamped to 0, and
// lowering it never shrinks the grid.
TEST_F(DataGrid, RowCountMinimum)
{
    grid.SetRowCount(3);
    grid.SetRowCountMin(10);
    EXPECT_EQ(grid.RowCountMin(), 10);
    EXPECT_EQ(grid.RowCount(), 10);
    grid.SetRowCountMin(-5);
    EXPECT_EQ(grid.RowCountMin(), 0);
    EXPECT_EQ(grid.RowCount(), 10);
    grid.SetRowCountMin(4);
    EXPECT_EQ(grid.RowCount(), 10);
}

TEST_F(DataGrid, DateCellCommits)
{
    grid.SetRowCount(3);
    // Column 1 parses and rewrites typed text as a date on commit.
    grid.Column(1).setFormat(TColumnFormat::cfDate);
    grid.SetCells(1, 1, QStringLiteral("2024-03-05"));
    grid.SetCells(1, 2, QStringLiteral("2024-03-06"));

    TECDataGridInplaceEdit *editor = type(1, 1, QStringLiteral("n"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("n"));
    QTest::keyClick(editor, Qt::Key_Tab);
    // The typed "n" commits as today's date in the short date format, and it is reported once, as
    // (1, 1).
    EXPECT_EQ(grid.Cells(1, 1), FormatShortDate(QDate::currentDate()));
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(beeps, 0);

    // Text that does not parse as a date beeps, leaves the stored text alone and is not reported
    // as a change.
    editor = type(1, 2, QStringLiteral("xyz"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(grid.Cells(1, 2), QStringLiteral("2024-03-06"));
    EXPECT_EQ(changes.size(), 1u);

    // A date read in the short date format's order and written in it.
    ApplyDateFormatCode(QStringLiteral("DE"));
    editor = type(1, 2, QStringLiteral("7.4.2025"));
    // Down commits the editor just as Tab does.
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(grid.Cells(1, 2), QStringLiteral("07.04.2025"));
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(beeps, 1);
}

TEST_F(DataGrid, NumberCellsShowTheirMask)
{
    grid.SetRowCount(3);
    TColumn &col = grid.Column(2);
    col.setFormat(TColumnFormat::cfNumber);
    col.setDisplayMask(QStringLiteral("0.00"));
    grid.SetCells(2, 1, QStringLiteral("1.5"));
    grid.SetCells(2, 2, QStringLiteral("n/a"));
    // DisplayText applies the mask (1.5 is shown as "1.50"), while Cells keeps the stored "1.5".
    EXPECT_EQ(grid.DisplayText(2, 1), QStringLiteral("1.50"));
    EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("1.5"));
    // Stored text that is not a number is shown unchanged.
    EXPECT_EQ(grid.DisplayText(2, 2), QStringLiteral("n/a"));
    // Typed numbers are stored as read; a non-number is refused.
    TECDataGridInplaceEdit *editor = type(2, 1, QStringLiteral("2.250"));
    // The typed "2.250" is stored as the number it reads as, "2.25"; the mask then shows it as
    // "2.25".
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("2.25"));
    EXPECT_EQ(grid.DisplayText(2, 1), QStringLiteral("2.25"));
    // A non-number typed into a number column is refused with one beep, and the cell keeps "2.25".
    editor = type(2, 1, QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("2.25"));
    EXPECT_EQ(beeps, 1);
    // An editor left without a change calls nobody.
    changes.clear();
    grid.setCurrentCell(1, 2);
    // The editor is opened with no key press, so its text equals the cell's text and Tab commits
    // nothing new.
    grid.ShowEditor();
    ASSERT_NE(grid.InplaceEditor(), nullptr);
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_Tab);
    EXPECT_TRUE(changes.empty());
    // A date column's mask.
    grid.Column(0).setFormat(TColumnFormat::cfDate);
    grid.Column(0).setDisplayMask(QStringLiteral("dd.mm.yyyy"));
    grid.SetCells(0, 1, QStringLiteral("2024-03-05 10:00"));
    // The mask shows only the date part of the stored date and time.
    EXPECT_EQ(grid.DisplayText(0, 1), QStringLiteral("05.03.2024"));
}

TEST_F(DataGrid, PickListChoosesByLetterAndSearch)
{
    grid.SetRowCount(3);
    TColumn &col = grid.Column(0);
    col.PickList() << QStringLiteral("Alpha") << QStringLiteral("Beta") << QStringLiteral("Gamma")
                   << QStringLiteral("Gamut");
    // With LimitToList the editor is read-only, and a typed letter picks the first item starting
    // with it.
    col.setLimitToList(true);
    TECDataGridInplaceEdit *editor = type(0, 1, QStringLiteral("b"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditStyle(), TEditStyle::esPickList);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->text(), QStringLiteral("Beta"));
    // The chosen item is written to the cell as soon as it is picked, before Tab commits.
    EXPECT_EQ(grid.Cells(0, 1), QStringLiteral("Beta"));
    // No item starts with 'z', so the text stays "Beta".
    QTest::keyClick(editor, 'z');
    EXPECT_EQ(editor->text(), QStringLiteral("Beta"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.Cells(0, 1), QStringLiteral("Beta"));
    EXPECT_EQ(changes.size(), 1u);

    // The open list searches what was typed less than two seconds apart.
    grid.setCurrentCell(2, 0);
    grid.ShowEditor();
    ASSERT_NE(grid.InplaceEditor(), nullptr);
    editor = grid.InplaceEditor();
    // Alt+Down opens the list; with an empty cell it starts on the first item.
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->ListVisible());
    TPopupListbox *list = editor->PickList();
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(list->count(), 4);
    // The list is sized to its 4 items, fewer than the 7 drop-down rows, plus 4 pixels.
    EXPECT_EQ(list->height(), 4 * list->RowHeight() + 4);
    quint32 now = 50000;
    // A fake tick source makes the gaps between key presses exact instead of depending on real
    // time.
    list->setTickSource([&] { return now; });
    struct Step { char key; quint32 after; const char *search; const char *selected; };
    // Trace: 'g' selects Gamma; 'a' and 'm' come 1999 ms apart and extend the search to "gam"; 'u'
    // makes "gamu", which only Gamut matches; 'b' after exactly 2000 ms starts a new search.
    const Step steps[] = {
        {'g', 0, "g", "Gamma"},
        {'a', 1999, "ga", "Gamma"},
        {'m', 1999, "gam", "Gamma"},
        {'u', 10, "gamu", "Gamut"},
        {'b', 2000, "b", "Beta"},
    };
    for (const Step &s : steps) {
        now += s.after;
        QTest::keyClick(editor, s.key);
        EXPECT_EQ(list->SearchText(), QString::fromLatin1(s.search));
        EXPECT_EQ(list->currentItem()->text(), QString::fromLatin1(s.selected));
    }
    // Backspace clears the whole search text.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(list->SearchText(), QString());
    // Forty presses of 'x' fill the search text, but it stops growing at SearchMaxLength.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(editor, 'x');
    EXPECT_EQ(list->SearchText().size(), TPopupListbox::SearchMaxLength);
    // Row 2 is Gamma; Return takes it, closes the list and writes the cell.
    list->setCurrentRow(2);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid.Cells(0, 2), QStringLiteral("Gamma"));
    // Tab commits the Gamma edit as the second reported change.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(changes.size(), 2u);
    // Esc closes the list without taking its item.
    grid.setCurrentCell(2, 0);
    grid.ShowEditor();
    ASSERT_NE(grid.InplaceEditor(), nullptr);
    editor = grid.InplaceEditor();
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    editor->PickList()->setCurrentRow(0);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->ListVisible());
    EXPECT_EQ(grid.Cells(0, 2), QStringLiteral("Gamma"));
}

// Covers the ellipsis button's geometry and triggers, Enter's selection toggle, MaxLength
// truncation, a pick list hidden by cbsNone, and read-only refusal.
TEST_F(DataGrid, EllipsisButtonAndEditorLimits)
{
    grid.SetRowCount(3);
    int clicks = 0;
    grid.OnEditButtonClick = [&] { ++clicks; };
    grid.Column(1).setButtonStyle(TColumnButtonStyle::cbsEllipsis);
    grid.Column(2).setMaxLength(3);
    grid.Column(2).PickList() << QStringLiteral("a");
    // cbsNone overrides the pick list, so this column edits as esSimple.
    grid.Column(2).setButtonStyle(TColumnButtonStyle::cbsNone);
    grid.setCurrentCell(1, 1);
    grid.ShowEditor();
    ASSERT_NE(grid.InplaceEditor(), nullptr);
    TECDataGridInplaceEdit *editor = grid.InplaceEditor();
    ASSERT_EQ(editor->EditStyle(), TEditStyle::esEllipsis);
    ASSERT_TRUE(editor->Button()->isVisible());
    // The button is one scroll-bar width wide and sits flush with the editor's right edge.
    EXPECT_EQ(editor->Button()->width(), editor->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_EQ(editor->Button()->geometry().right(), editor->width() - 1);
    // Ctrl+Return fires OnEditButtonClick just as a mouse click on the button does.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(editor->Button(), Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // Enter toggles between all and nothing selected.
    editor->setText(QStringLiteral("abc"));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->hasSelectedText());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.Cells(1, 1), QString());   // not modified by typing

    // MaxLength 3 keeps only the first three typed characters, "123", which Tab then commits.
    editor = type(2, 1, QStringLiteral("12345"));
    EXPECT_EQ(editor->EditStyle(), TEditStyle::esSimple);
    EXPECT_EQ(editor->text(), QStringLiteral("123"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("123"));

    // A read-only column keeps its text; no beep for a refused edit.
    grid.Column(0).setReadOnly(true);
    type(0, 2, QStringLiteral("q"));
    // The editor opens but the key is dropped, so both the editor and the cell stay empty.
    EXPECT_EQ(grid.InplaceEditor()->text(), QString());
    EXPECT_EQ(grid.Cells(0, 2), QString());
    EXPECT_EQ(beeps, 0);
}

// Checks InputMaskOf: an empty edit mask gives an empty input mask, and in these cases a mask with
// no blank-character field gets ";_" appended.
TEST(DataGridMask, EditMasksAsInputMasks)
{
    struct Case { const char *editMask; const char *inputMask; };
    const Case cases[] = {
        {"", ""},
        {"!99/99/0000;1;_", "00-00-9999;_"},
        {"000;0; ", "999; "},
        {"LLL-aa", "LLL-aa;_"},
        {">Lll<>c", ">Lll!c;_"},
        {"\\N0D", "\\N9\\D;_"},
    };
    // A plain TEST has no fixture SetUp, so the date formats are reset here before the date-style
    // mask case is converted.
    resetDateFormats();
    for (const Case &c : cases)
        EXPECT_EQ(InputMaskOf(QString::fromLatin1(c.editMask)), QString::fromLatin1(c.inputMask)) << c.editMask;
}
