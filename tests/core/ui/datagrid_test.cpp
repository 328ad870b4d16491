// The data grid: column items, title row, row operations, the cell editor's
// commits and pick list.
#include "core/ui/datagrid.h"

#include "core/datefmt.h"
#include "core/ui/beep.h"

#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Each test gets a shown, exposed and focused grid, so that key clicks sent to it are handled.
// Beeps are counted through the beep hook, and every onCellEdited call is recorded.
class DataGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The C locale and the reset date formats make number and date text the same on every
        // machine; TearDown puts the system locale back.
        QLocale::setDefault(QLocale::c());
        resetDateFormats();
        // setBeepHook hands back the hook it replaces, and TearDown restores that one.
        oldBeep = setBeepHook([this] { ++beeps; });
        // With no fixed columns, column 0 is an ordinary data column, which the tests type into.
        grid.setFixedCols(0);
        // The pairs are stored as column then row, the same order the expected vectors use.
        grid.onCellEdited = [this](int c, int r) { changes.push_back({c, r}); };
        grid.resize(400, 300);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.activateWindow();
        grid.setFocus();
    }
    void TearDown() override
    {
        setBeepHook(oldBeep);
        QLocale::setDefault(QLocale::system());
    }

    // Types `text` into the cell: the first key opens the editor.
    DataGridCellEditor *type(int c, int r, const QString &text)
    {
        // setCurrentCell takes the row first, while type and cells take the column first.
        grid.setCurrentCell(r, c);
        // The first key goes to the grid itself and opens the editor with that character. The rest
        // go to the editor, which may be null if no editor opened.
        QTest::keyClick(&grid, text[0].toLatin1());
        DataGridCellEditor *editor = grid.inplaceEditor();
        if (editor && text.size() > 1)
            QTest::keyClicks(editor, text.mid(1));
        return editor;
    }
    // Collects every column of row r, in column order.
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 0; c < grid.colCount(); ++c)
            out << grid.cells(c, r);
        return out;
    }
    // This is the text the header view shows, which can differ from the column item's caption (see
    // ColumnCountKeepsOneItemPerColumn).
    QString headerText(int c) const
    {
        return grid.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }

    DataGrid grid;
    int beeps = 0;
    std::function<void()> oldBeep;
    std::vector<std::pair<int, int>> changes;
};

} // namespace

// Sets up a 14-column table whose titles and widths are set through the column items. It checks
// that the header, the widths and the cells follow, and that row 0 serves as the title row.
TEST_F(DataGridTest, ReviewTableTitlesWidthsAndCells)
{
    const QStringList titles = {"min:sec", "HR", "I", "II", "III", "AVR", "AVF", "AVL",
                                "V1", "V2", "V3", "V4", "V5", "V6"};
    const int widths[] = {64, 53, 40, 41, 44, 40, 41, 40, 40, 39, 39, 37, 37, 41};
    grid.setColCount(14);
    grid.setRows(3);
    for (int c = 0; c < 14; ++c) {
        grid.columnItem(c).title().setCaption(titles[c]);
        grid.columnItem(c).title().setAlignment(GridAlignment::Center);
        grid.setColWidths(c, widths[c]);
    }
    grid.setCells(0, 1, QStringLiteral("0:10"));
    grid.setCells(6, 2, QStringLiteral("  0.25"));
    // The version stays "2.0" even after setVersion.
    EXPECT_EQ(grid.version(), QStringLiteral("2.0"));
    grid.setVersion(QStringLiteral("3.1"));
    EXPECT_EQ(grid.version(), QStringLiteral("2.0"));
    EXPECT_EQ(grid.rowCount(), 3);
    // Row 0 is the one fixed row: it is hidden, and the header shows the titles in its place.
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_EQ(grid.cells(0, 1), QStringLiteral("0:10"));
    EXPECT_EQ(grid.cells(6, 2), QStringLiteral("  0.25"));
    EXPECT_EQ(grid.cells(5, 2), QString());
    for (int c = 0; c < 14; ++c) {
        EXPECT_EQ(grid.columns()[c].title().caption(), titles[c]);
        EXPECT_EQ(headerText(c), titles[c]);
        const int align = grid.model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        EXPECT_TRUE(align & Qt::AlignHCenter) << c;
        EXPECT_EQ(grid.colWidths(c), widths[c]);
        EXPECT_EQ(grid.horizontalHeader()->sectionSize(c), widths[c]);
    }
    // The title row stands above the first data row; row 0 itself is not drawn.
    EXPECT_TRUE(grid.horizontalHeader()->isVisible());
    EXPECT_EQ(grid.horizontalHeader()->height(), 20);
    EXPECT_TRUE(grid.isRowHidden(0));
    EXPECT_EQ(grid.rowHeights(1), 20);
}

// Shrinking from 14 columns to 3 keeps the first three items with their captions. Growing to 5
// adds fresh items whose internalCol equals their index and whose caption is unassigned.
TEST_F(DataGridTest, ColumnCountKeepsOneItemPerColumn)
{
    grid.setColCount(14);
    for (int c = 0; c < 14; ++c) {
        grid.columnItem(c).title().setCaption(QStringLiteral("T%1").arg(c));
        grid.setCells(c, 0, QStringLiteral("cell%1").arg(c));
    }
    grid.setColCount(3);
    EXPECT_EQ(grid.columns().count(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(grid.columnItem(c).title().caption(), QStringLiteral("T%1").arg(c));
        EXPECT_EQ(headerText(c), QStringLiteral("T%1").arg(c));
    }
    grid.setColCount(5);
    EXPECT_EQ(grid.columns().count(), 5);
    for (int c = 3; c < 5; ++c) {
        EXPECT_EQ(grid.columnItem(c).title().caption(), QString());
        EXPECT_FALSE(grid.columnItem(c).title().captionAssigned());
        EXPECT_EQ(grid.columnItem(c).internalCol(), c);
        // The new columns' cells were dropped with them; the row's own text shows.
        EXPECT_EQ(headerText(c), QString());
        // With no caption assigned, the header and titleText fall back to the column's text in row
        // 0.
        grid.setCells(c, 0, QStringLiteral("own%1").arg(c));
        EXPECT_EQ(headerText(c), QStringLiteral("own%1").arg(c));
        EXPECT_EQ(grid.titleText(c), QStringLiteral("own%1").arg(c));
    }
    // A caption replaces the row's text; clearing it lets the text show again.
    grid.columnItem(4).title().setCaption(QStringLiteral("Systole"));
    EXPECT_EQ(headerText(4), QStringLiteral("Systole"));
    EXPECT_EQ(grid.cells(4, 0), QStringLiteral("own4"));
    grid.columnItem(4).title().setCaption(QString());
    EXPECT_EQ(headerText(4), QStringLiteral("own4"));
}

// A column item reports the grid's colour, font and editing state until a value of its own is
// assigned. restoreDefaults clears every assigned flag, the pick list, the caption and the button
// style.
TEST_F(DataGridTest, ColumnDefaultsUntilAssigned)
{
    GridColumn &col = grid.columnItem(1);
    EXPECT_EQ(col.color(), grid.color());
    EXPECT_EQ(col.font(), grid.font());
    EXPECT_EQ(col.alignment(), GridAlignment::Left);
    EXPECT_EQ(col.buttonStyle(), GridButtonStyle::Auto);
    EXPECT_EQ(col.dropDownRows(), 7);
    EXPECT_EQ(col.maxLength(), 0);
    EXPECT_FALSE(col.readOnly());
    // Read-only follows the grid's editing option until assigned.
    grid.setOptions(grid.options() & ~GridOptions(GridOption::Editing));
    EXPECT_TRUE(col.readOnly());
    EXPECT_FALSE(col.readOnlyAssigned());
    col.setReadOnly(false);
    EXPECT_FALSE(col.readOnly());
    QFont big = grid.font();
    big.setPointSize(big.pointSize() + 5);
    col.setColor(Qt::yellow);
    col.setFont(big);
    col.setAlignment(GridAlignment::Right);
    col.title().setCaption(QStringLiteral("HR"));
    col.pickList() << QStringLiteral("a");
    col.setButtonStyle(GridButtonStyle::Ellipsis);
    QPalette pal = grid.palette();
    pal.setColor(QPalette::Base, Qt::cyan);
    grid.setPalette(pal);
    EXPECT_EQ(col.color(), QColor(Qt::yellow));
    // Column 2 has no colour of its own, so it takes the new palette Base colour (cyan). Column 1
    // keeps yellow until restoreDefaults, then also shows cyan.
    EXPECT_EQ(grid.columnItem(2).color(), QColor(Qt::cyan));
    EXPECT_TRUE(col.colorAssigned() && col.fontAssigned() && col.alignmentAssigned() && col.readOnlyAssigned());
    col.restoreDefaults();
    EXPECT_FALSE(col.colorAssigned() || col.fontAssigned() || col.alignmentAssigned() || col.readOnlyAssigned());
    EXPECT_EQ(col.color(), QColor(Qt::cyan));
    EXPECT_EQ(col.font(), grid.font());
    EXPECT_TRUE(col.readOnly());
    EXPECT_FALSE(col.hasPickList());
    EXPECT_EQ(col.title().caption(), QString());
    EXPECT_EQ(col.buttonStyle(), GridButtonStyle::Auto);
    // A new value format clears the display mask.
    col.setFormat(GridColumnFormat::Number);
    col.setDisplayMask(QStringLiteral("0.00"));
    col.setFormat(GridColumnFormat::Date);
    EXPECT_EQ(col.displayMask(), QString());
    // A grid-less item takes the window colour.
    EXPECT_EQ(GridColumn(nullptr, 0).color(), QApplication::palette().color(QPalette::Base));
}

// Every case rebuilds a 3-column grid with dataRows + 1 rows, where row 0 is the title row. Column
// 0 holds "r<n>" and the other columns hold "x", then one key is pressed at row, col. firstColumn
// lists the texts of rows 1.. afterwards.
TEST_F(DataGridTest, RowKeysAndOperations)
{
    struct Case
    {
        const char *what;
        int dataRows;
        DataGridOptions options;
        int rowCountMin;
        int row, col;
        int key;
        Qt::KeyboardModifiers mods;
        QStringList firstColumn;   // rows 1.. after the key
    };
    const DataGridOptions del = DataGridOption::DeleteRow;
    const DataGridOptions ins = DataGridOption::InsertRow;
    const DataGridOptions app = DataGridOption::AppendRow;
    // The minimum counts the title row too. With 3 data rows the grid has 4 rows: a minimum of 4
    // only empties row 2, while a minimum of 3 removes it, leaving r1 and r3. A grid with a single
    // data row is only emptied, even with the minimum at 0.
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The minimum is cleared before the grid is sized and set only after the cells are filled.
        // Raising it can add rows (see RowCountMinimum).
        grid.setRowCountMin(0);
        grid.setColCount(3);
        grid.setRows(c.dataRows + 1);
        // The Tab cases need the Tabs option; it stays on for every case.
        grid.setOptions(grid.options() | GridOption::Tabs);
        for (int r = 1; r <= c.dataRows; ++r)
            for (int col = 0; col < 3; ++col)
                grid.setCells(col, r, col == 0 ? QStringLiteral("r%1").arg(r) : QStringLiteral("x"));
        grid.setCells(0, 0, QStringLiteral("title"));
        grid.setDataGridOptions(c.options);
        grid.setRowCountMin(c.rowCountMin);
        int inserts = 0, deletes = 0;
        grid.beforeInsert = [&] { ++inserts; };
        grid.beforeDelete = [&] { ++deletes; };
        grid.setCurrentCell(c.row, c.col);
        QTest::keyClick(&grid, Qt::Key(c.key), c.mods);
        // The expected row count is the title row plus the expected data rows, e.g. 1 + 2 after
        // deleting one of three.
        EXPECT_EQ(grid.rowCount(), c.firstColumn.size() + 1);
        EXPECT_EQ(grid.cells(0, 0), QStringLiteral("title"));
        for (int r = 1; r < grid.rowCount(); ++r) {
            EXPECT_EQ(grid.cells(0, r), c.firstColumn[r - 1]) << "row " << r;
            // An emptied or new row is empty in every column.
            EXPECT_EQ(grid.cells(2, r), c.firstColumn[r - 1].isEmpty() ? QString() : QStringLiteral("x"));
        }
        // Only insert and append cases list more rows than they started with. beforeDelete is
        // expected for every Delete key press under DeleteRow, including the cases where the row
        // is only emptied.
        const bool inserted = int(c.firstColumn.size()) > c.dataRows;
        const bool deleted = c.key == Qt::Key_Delete && (c.options & DataGridOption::DeleteRow);
        EXPECT_EQ(inserts, inserted ? 1 : 0);
        EXPECT_EQ(deletes, deleted ? 1 : 0);
        // Appending with Tab on the last cell also moves the current row onto the new row.
        if (c.key == Qt::Key_Tab && inserted)
            EXPECT_EQ(grid.currentRow(), c.row + 1);
        // The callbacks capture this case's counters, so they are dropped before the next case.
        grid.beforeInsert = nullptr;
        grid.beforeDelete = nullptr;
    }
}

// Inserting above the current row shifts the rows below it down by one: r1 goes from row 1 to row
// 2, and r3 from row 3 to row 4. Row 0 is never moved or deleted.
TEST_F(DataGridTest, InsertingAboveTheCurrentRowKeepsItsText)
{
    grid.setColCount(2);
    grid.setRows(4);
    for (int r = 1; r < 4; ++r)
        grid.setCells(0, r, QStringLiteral("r%1").arg(r));
    grid.setCurrentCell(3, 0);
    grid.insertRowAt(1);
    EXPECT_EQ(row(1), QStringList({"", ""}));
    EXPECT_EQ(grid.cells(0, 2), QStringLiteral("r1"));
    EXPECT_EQ(grid.cells(0, 4), QStringLiteral("r3"));
    // The title row is never moved.
    grid.insertRowAt(0);
    EXPECT_EQ(grid.rowCount(), 6);
    EXPECT_EQ(grid.cells(0, 2), QString());
    EXPECT_EQ(grid.cells(0, 3), QStringLiteral("r1"));
    grid.deleteRow(0);
    EXPECT_EQ(grid.rowCount(), 6);
}

// Raising the minimum above the row count adds rows (3 becomes 10). A negative minimum is stored
// as 0. Lowering the minimum never removes rows.
TEST_F(DataGridTest, RowCountMinimum)
{
    grid.setRows(3);
    grid.setRowCountMin(10);
    EXPECT_EQ(grid.rowCountMin(), 10);
    EXPECT_EQ(grid.rowCount(), 10);
    grid.setRowCountMin(-5);
    EXPECT_EQ(grid.rowCountMin(), 0);
    EXPECT_EQ(grid.rowCount(), 10);
    grid.setRowCountMin(4);
    EXPECT_EQ(grid.rowCount(), 10);
}

// In a date column, "n" followed by Tab stores today's date in the short format and reports one
// edit. Text that does not read as a date beeps once, keeps the old value and reports nothing.
TEST_F(DataGridTest, DateCellCommits)
{
    grid.setRows(3);
    grid.columnItem(1).setFormat(GridColumnFormat::Date);
    grid.setCells(1, 1, QStringLiteral("2024-03-05"));
    grid.setCells(1, 2, QStringLiteral("2024-03-06"));

    DataGridCellEditor *editor = type(1, 1, QStringLiteral("n"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("n"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.cells(1, 1), formatShortDate(QDate::currentDate()));
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(beeps, 0);

    editor = type(1, 2, QStringLiteral("xyz"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(grid.cells(1, 2), QStringLiteral("2024-03-06"));
    EXPECT_EQ(changes.size(), 1u);

    // A date read in the short date format's order and written in it.
    applyDateFormatCode(QStringLiteral("DE"));
    editor = type(1, 2, QStringLiteral("7.4.2025"));
    QTest::keyClick(editor, Qt::Key_Down);
    EXPECT_EQ(grid.cells(1, 2), QStringLiteral("07.04.2025"));
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(beeps, 1);
}

// The display mask changes only what is shown: "1.5" under "0.00" displays as "1.50" but is stored
// as "1.5". Text that is not a number, such as "n/a", is shown as it is.
TEST_F(DataGridTest, NumberCellsShowTheirMask)
{
    grid.setRows(3);
    GridColumn &col = grid.columnItem(2);
    col.setFormat(GridColumnFormat::Number);
    col.setDisplayMask(QStringLiteral("0.00"));
    grid.setCells(2, 1, QStringLiteral("1.5"));
    grid.setCells(2, 2, QStringLiteral("n/a"));
    EXPECT_EQ(grid.displayText(2, 1), QStringLiteral("1.50"));
    EXPECT_EQ(grid.cells(2, 1), QStringLiteral("1.5"));
    EXPECT_EQ(grid.displayText(2, 2), QStringLiteral("n/a"));
    // Typed numbers are stored as read; a non-number is refused.
    DataGridCellEditor *editor = type(2, 1, QStringLiteral("2.250"));
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(grid.cells(2, 1), QStringLiteral("2.25"));
    EXPECT_EQ(grid.displayText(2, 1), QStringLiteral("2.25"));
    editor = type(2, 1, QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.cells(2, 1), QStringLiteral("2.25"));
    EXPECT_EQ(beeps, 1);
    // An editor left without a change calls nobody.
    changes.clear();
    grid.setCurrentCell(1, 2);
    grid.showEditor();
    ASSERT_NE(grid.inplaceEditor(), nullptr);
    QTest::keyClick(grid.inplaceEditor(), Qt::Key_Tab);
    EXPECT_TRUE(changes.empty());
    // A date column's mask.
    grid.columnItem(0).setFormat(GridColumnFormat::Date);
    grid.columnItem(0).setDisplayMask(QStringLiteral("dd.mm.yyyy"));
    grid.setCells(0, 1, QStringLiteral("2024-03-05 10:00"));
    EXPECT_EQ(grid.displayText(0, 1), QStringLiteral("05.03.2024"));
}

// With limitToList, the editor is a read-only pick list. A letter selects the first item that
// starts with it and writes the cell at once, while a letter that matches no item ('z') changes
// nothing. Tab then reports a single edit.
TEST_F(DataGridTest, PickListChoosesByLetterAndSearch)
{
    grid.setRows(3);
    GridColumn &col = grid.columnItem(0);
    col.pickList() << QStringLiteral("Alpha") << QStringLiteral("Beta") << QStringLiteral("Gamma")
                   << QStringLiteral("Gamut");
    col.setLimitToList(true);
    DataGridCellEditor *editor = type(0, 1, QStringLiteral("b"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->editStyle(), GridEditStyle::PickList);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->text(), QStringLiteral("Beta"));
    EXPECT_EQ(grid.cells(0, 1), QStringLiteral("Beta"));
    QTest::keyClick(editor, 'z');
    EXPECT_EQ(editor->text(), QStringLiteral("Beta"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.cells(0, 1), QStringLiteral("Beta"));
    EXPECT_EQ(changes.size(), 1u);

    // The open list searches what was typed less than two seconds apart.
    grid.setCurrentCell(2, 0);
    grid.showEditor();
    ASSERT_NE(grid.inplaceEditor(), nullptr);
    editor = grid.inplaceEditor();
    // Alt+Down opens the list on its first item. Four items fit within the default 7 drop-down
    // rows, so the height is 4 row heights plus 4.
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->listVisible());
    GridPickList *list = editor->pickList();
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->height(), 4 * list->rowHeight() + 4);
    quint32 now = 50000;
    // The fake tick source lets the test set the time between keys. A gap of 1999 ms extends the
    // search and a gap of 2000 ms starts it over. The gap is measured from the previous key: "gam"
    // still grows at 53998 ms, 3998 ms after the 'g'.
    list->setTickSource([&] { return now; });
    struct Step { char key; quint32 after; const char *search; const char *selected; };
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
        EXPECT_EQ(list->searchText(), QString::fromLatin1(s.search));
        EXPECT_EQ(list->currentItem()->text(), QString::fromLatin1(s.selected));
    }
    // Backspace empties the search text.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(list->searchText(), QString());
    // 40 keys give a search text no longer than searchMaxLength.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(editor, 'x');
    EXPECT_EQ(list->searchText().size(), GridPickList::searchMaxLength);
    // Return takes the list's current row (Gamma) into the cell and closes the list. The following
    // Tab makes it the second recorded edit.
    list->setCurrentRow(2);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->listVisible());
    EXPECT_EQ(grid.cells(0, 2), QStringLiteral("Gamma"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(changes.size(), 2u);
    // Esc closes the list without taking its item.
    grid.setCurrentCell(2, 0);
    grid.showEditor();
    ASSERT_NE(grid.inplaceEditor(), nullptr);
    editor = grid.inplaceEditor();
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    editor->pickList()->setCurrentRow(0);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->listVisible());
    EXPECT_EQ(grid.cells(0, 2), QStringLiteral("Gamma"));
}

// Column 1 gets an ellipsis button. Column 2 has a pick list but button style None, which makes
// its editor a Simple one limited to 3 characters.
TEST_F(DataGridTest, EllipsisButtonAndEditorLimits)
{
    grid.setRows(3);
    int clicks = 0;
    grid.onEditButtonPressed = [&] { ++clicks; };
    grid.columnItem(1).setButtonStyle(GridButtonStyle::Ellipsis);
    grid.columnItem(2).setMaxLength(3);
    grid.columnItem(2).pickList() << QStringLiteral("a");
    grid.columnItem(2).setButtonStyle(GridButtonStyle::None);
    grid.setCurrentCell(1, 1);
    grid.showEditor();
    ASSERT_NE(grid.inplaceEditor(), nullptr);
    DataGridCellEditor *editor = grid.inplaceEditor();
    ASSERT_EQ(editor->editStyle(), GridEditStyle::Ellipsis);
    ASSERT_TRUE(editor->button()->isVisible());
    // The button is as wide as a scroll bar and sits flush with the editor's right edge. Both
    // Ctrl+Return and a click on it call onEditButtonPressed.
    EXPECT_EQ(editor->button()->width(), editor->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_EQ(editor->button()->geometry().right(), editor->width() - 1);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(editor->button(), Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // Enter toggles between all and nothing selected.
    editor->setText(QStringLiteral("abc"));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->hasSelectedText());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Tab);
    // Text set through setText and left with Tab is not stored: the cell stays empty.
    EXPECT_EQ(grid.cells(1, 1), QString());   // not modified by typing

    // maxLength 3 cuts "12345" to "123", which is what gets stored.
    editor = type(2, 1, QStringLiteral("12345"));
    EXPECT_EQ(editor->editStyle(), GridEditStyle::Simple);
    EXPECT_EQ(editor->text(), QStringLiteral("123"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(grid.cells(2, 1), QStringLiteral("123"));

    // A read-only column keeps its text; no beep for a refused edit.
    grid.columnItem(0).setReadOnly(true);
    type(0, 2, QStringLiteral("q"));
    EXPECT_EQ(grid.inplaceEditor()->text(), QString());
    EXPECT_EQ(grid.cells(0, 2), QString());
    EXPECT_EQ(beeps, 0);
}

// Each edit mask is turned into a QLineEdit input mask. The roles of 0 and 9 are swapped, "/"
// comes out as "-" under the formats that resetDateFormats sets, the ";1" part is dropped, and "_"
// is added as the blank when none is given. "<>" becomes "!", and a literal letter with its own
// meaning in input masks, like D, is escaped.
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
    resetDateFormats();
    for (const Case &c : cases)
        EXPECT_EQ(inputMaskOf(QString::fromLatin1(c.editMask)), QString::fromLatin1(c.inputMask)) << c.editMask;
}

// Without limitToList, the pick-list editor stays writable. dropDownRows(2) limits the list to 2
// row heights plus 4, and the list is widened past the 40-pixel editor to fit its longest line.
TEST_F(DataGridTest, PickListButtonAndMouse)
{
    grid.setRows(3);
    GridColumn &col = grid.columnItem(1);
    col.pickList() << QStringLiteral("short") << QStringLiteral("a much longer pick-list line than the cell")
                   << QStringLiteral("third");
    col.setDropDownRows(2);
    grid.setColWidths(1, 40);
    grid.setCells(1, 1, QStringLiteral("third"));
    grid.setCurrentCell(1, 1);
    grid.showEditor();
    DataGridCellEditor *editor = grid.inplaceEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->editStyle(), GridEditStyle::PickList);
    EXPECT_FALSE(editor->isReadOnly());
    QTest::mousePress(editor->button(), Qt::LeftButton);
    ASSERT_TRUE(editor->listVisible());
    GridPickList *list = editor->pickList();
    // The editor's text is selected; two rows high; widened to its widest line.
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("third"));
    EXPECT_EQ(list->height(), 2 * list->rowHeight() + 4);
    EXPECT_GT(list->width(), editor->width());
    EXPECT_GE(list->width(), list->fontMetrics().horizontalAdvance(list->item(1)->text()));
    // The list does not become the active window, so the editor keeps the focus.
    EXPECT_FALSE(list->isActiveWindow());
    // Releasing the button leaves the list open. A second press and release closes it and leaves
    // the cell unchanged.
    QTest::mouseRelease(editor->button(), Qt::LeftButton);
    EXPECT_TRUE(editor->listVisible());
    // A second press closes it without taking an item.
    QTest::mousePress(editor->button(), Qt::LeftButton);
    QTest::mouseRelease(editor->button(), Qt::LeftButton);
    EXPECT_FALSE(editor->listVisible());
    EXPECT_EQ(grid.cells(1, 1), QStringLiteral("third"));
    // A click on a line takes it.
    QTest::mousePress(editor->button(), Qt::LeftButton);
    QTest::mouseRelease(editor->button(), Qt::LeftButton);
    list->scrollToItem(list->item(0));
    const QRect first = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_FALSE(editor->listVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("short"));
    EXPECT_EQ(grid.cells(1, 1), QStringLiteral("short"));
    EXPECT_TRUE(editor->isModified());
}

// The popup menu appears only for right clicks over the column it is set on: column 2 shows it,
// column 0 does not.
TEST_F(DataGridTest, PopupMenuColumnMoveAndAlwaysShownEditor)
{
    grid.setColCount(3);
    grid.setRows(3);
    QMenu menu;
    menu.addAction(QStringLiteral("Másolás"));
    grid.columnItem(2).setPopupMenu(&menu);
    const QRect cell = grid.visualRect(grid.model()->index(1, 2));
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cell.center());
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    const QRect plain = grid.visualRect(grid.model()->index(1, 0));
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, plain.center());
    EXPECT_FALSE(menu.isVisible());

    // A moved column takes its cells, width and item along.
    for (int c = 0; c < 3; ++c) {
        grid.setCells(c, 0, QStringLiteral("t%1").arg(c));
        grid.setCells(c, 1, QStringLiteral("c%1").arg(c));
        grid.setColWidths(c, 30 + c);
    }
    grid.columnItem(0).title().setCaption(QStringLiteral("first"));
    // Moving column 0 to position 2 takes along its cells in every row, its width (30), and its
    // item with caption and internalCol 0. The other columns shift left, so column 2's menu is now
    // found on column 1.
    grid.moveColumn(0, 2);
    EXPECT_EQ(row(1), QStringList({"c1", "c2", "c0"}));
    EXPECT_EQ(row(0), QStringList({"t1", "t2", "t0"}));
    EXPECT_EQ(grid.colWidths(2), 30);
    EXPECT_EQ(grid.colWidths(0), 31);
    EXPECT_EQ(grid.columnItem(2).title().caption(), QStringLiteral("first"));
    EXPECT_EQ(grid.columnItem(2).internalCol(), 0);
    EXPECT_EQ(headerText(2), QStringLiteral("first"));
    EXPECT_EQ(grid.columnItem(1).popupMenu(), &menu);
    // Dragging a title does the same.
    grid.setOptions(grid.options() | GridOption::ColMoving);
    grid.horizontalHeader()->moveSection(2, 0);
    EXPECT_EQ(row(1), QStringList({"c0", "c1", "c2"}));
    EXPECT_EQ(headerText(0), QStringLiteral("first"));
    EXPECT_EQ(grid.horizontalHeader()->logicalIndex(0), 0);
    EXPECT_EQ(grid.colWidths(0), 30);

    // With the editor always shown, entering the grid and moving open it.
    grid.setOptions(grid.options() | GridOption::AlwaysShowEditor);
    grid.clearFocus();
    grid.setCurrentCell(1, 0);
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    grid.setFocus();
    QApplication::processEvents();
    ASSERT_NE(grid.inplaceEditor(), nullptr);
    QTest::keyClicks(grid.inplaceEditor(), QStringLiteral("new"));
    QTest::keyClick(grid.inplaceEditor(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(grid.cells(0, 1), QStringLiteral("new"));
    ASSERT_NE(grid.inplaceEditor(), nullptr);
    EXPECT_EQ(grid.inplaceEditor()->row(), 2);
}

namespace {
// A grid that takes digits only and counts its minimum changes.
class DigitGrid : public DataGrid
{
public:
    // Keys are filtered before they reach the editor; a refused key beeps (see
    // RefusedKeysBeepAndMasksComeFromTheEvent).
    bool canEditAcceptKey(QChar key) const override { return key.isDigit(); }
    int minimumChanges = 0;

protected:
    // Called when the minimum row count changes.
    void rowCountMinChanged() override { ++minimumChanges; }
};
} // namespace

// In DigitGrid, the 'a' in "1a2" is refused with one beep and "12" remains. setRowCountMin(2)
// calls rowCountMinChanged once.
TEST_F(DataGridTest, RefusedKeysBeepAndMasksComeFromTheEvent)
{
    DigitGrid digits;
    digits.setFixedCols(0);
    digits.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&digits));
    digits.setFocus();
    digits.setCurrentCell(1, 1);
    digits.showEditor();
    ASSERT_NE(digits.inplaceEditor(), nullptr);
    QTest::keyClicks(digits.inplaceEditor(), QStringLiteral("1a2"));
    EXPECT_EQ(digits.inplaceEditor()->text(), QStringLiteral("12"));
    EXPECT_EQ(beeps, 1);
    digits.setRowCountMin(2);
    EXPECT_EQ(digits.minimumChanges, 1);

    grid.columnItem(1).setEditMask(QStringLiteral("00;0;_"));
    std::vector<std::pair<int, int>> asked;
    // onEditMask is asked once for each editor opened, with the column and row, and can replace
    // the column's mask. The column's "00;0;_" becomes "99;_" on row 1, and the replacement
    // "000;0;_" becomes "999;_" on row 2.
    grid.onEditMask = [&](int c, int r, QString &mask) {
        asked.push_back({c, r});
        if (r == 2)
            mask = QStringLiteral("000;0;_");
    };
    grid.setCurrentCell(1, 1);
    grid.showEditor();
    EXPECT_EQ(grid.inplaceEditor()->inputMask(), QStringLiteral("99;_"));
    QTest::keyClick(grid.inplaceEditor(), Qt::Key_Down);
    grid.showEditor();
    EXPECT_EQ(grid.inplaceEditor()->inputMask(), QStringLiteral("999;_"));
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
}

// Three columns, each 50 wide, with column 0 fixed. Every cell is sampled 3 pixels in from its
// bottom-right corner, away from the grid lines.
TEST_F(DataGridTest, CellColoursAndBackgroundPicture)
{
    grid.setColCount(3);
    grid.setRows(3);
    grid.setFixedCols(1);
    for (int c = 0; c < 3; ++c)
        grid.setColWidths(c, 50);
    grid.columnItem(1).setColor(Qt::yellow);
    grid.setCurrentCell(2, 2);
    auto cellPixel = [&](const QImage &img, int c, int r) {
        const QRect rect = grid.visualRect(grid.model()->index(r, c));
        return QColor(img.pixel(rect.right() - 3, rect.bottom() - 3));
    };
    QImage img = grid.viewport()->grab().toImage();
    EXPECT_EQ(cellPixel(img, 0, 1), grid.fixedColor());
    EXPECT_EQ(cellPixel(img, 1, 1), QColor(Qt::yellow));
    EXPECT_EQ(cellPixel(img, 2, 1), grid.color());
    // The current cell (2, 2) is painted in the palette's Highlight colour.
    EXPECT_EQ(cellPixel(img, 2, 2), grid.palette().color(QPalette::Highlight));
    // The title row is the header, above the first data row.
    EXPECT_EQ(grid.visualRect(grid.model()->index(1, 0)).top(), 0);

    // A picture tiles the cells and the client area past the last column and row.
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.setPixel(0, 0, qRgb(255, 0, 0));
    tile.setPixel(1, 0, qRgb(0, 0, 255));
    tile.setPixel(0, 1, qRgb(0, 0, 255));
    tile.setPixel(1, 1, qRgb(255, 0, 0));
    grid.setBGImage(QPixmap::fromImage(tile));
    img = grid.viewport()->grab().toImage();
    auto tileAt = [&](int x, int y) { return tile.pixel(x % 2, y % 2); };
    // The three 50-wide columns end at x = 150, so x = 170 lies in the empty client area.
    const int x = 150 + 20, y = 10;   // right of the last column
    EXPECT_EQ(img.pixel(x, y), tileAt(x, y));
    EXPECT_EQ(img.pixel(x + 1, y), tileAt(x + 1, y));
    const int below = grid.visualRect(grid.model()->index(2, 0)).bottom() + 10;
    EXPECT_EQ(img.pixel(5, below), tileAt(5, below));
    const QRect cell = grid.visualRect(grid.model()->index(1, 1));
    const QPoint p(cell.right() - 3, cell.bottom() - 3);
    EXPECT_EQ(img.pixel(p), tileAt(p.x(), p.y()));
    // The selected cell shows it inverted; the fixed column keeps its colour.
    const QRect selected = grid.visualRect(grid.model()->index(2, 2));
    const QPoint q(selected.right() - 3, selected.bottom() - 3);
    // The selected cell shows the tile with its RGB bits inverted (XOR 0xffffff), while the alpha
    // byte is kept.
    EXPECT_EQ(img.pixel(q), tileAt(q.x(), q.y()) ^ 0x00ffffffu);
    EXPECT_EQ(cellPixel(img, 0, 1), grid.fixedColor());
}
