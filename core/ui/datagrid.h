// The program's string grid: one column item per column (title in the fixed top
// row, look, display mask, value format, editing aids), row operations and a
// cell editor with a pick list and an ellipsis button. Row 0 is a real row that
// the title row shows, so row and column numbers are those of the stored grid.
#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFlags>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sirmon {

class DataGrid;
class GridColumn;

enum class GridAlignment
{
    Left,
    Right,
    Center,
};

enum class GridButtonStyle
{
    Auto,
    Ellipsis,
    None,
};

enum class GridColumnFormat
{
    String,
    Number,
    Date,
};

enum class DataGridOption
{
    AppendRow = 0x1,
    InsertRow = 0x2,
    DeleteRow = 0x4,
};
Q_DECLARE_FLAGS(DataGridOptions, DataGridOption)

enum class GridOption
{
    FixedVertLine = 0x1,
    FixedHorzLine = 0x2,
    VertLine = 0x4,
    HorzLine = 0x8,
    RangeSelect = 0x10,
    DrawFocusSelected = 0x20,
    RowSizing = 0x40,
    ColSizing = 0x80,
    RowMoving = 0x100,
    ColMoving = 0x200,
    Editing = 0x400,
    Tabs = 0x800,
    RowSelect = 0x1000,
    AlwaysShowEditor = 0x2000,
    ThumbTracking = 0x4000,
};
Q_DECLARE_FLAGS(GridOptions, GridOption)

// A column's title in the fixed top row. An empty caption lets the row's own
// text show.
class GridColumnTitle
{
public:
    explicit GridColumnTitle(GridColumn *column) : m_column(column) {}

    QString caption() const { return m_caption.value_or(QString()); }
    void setCaption(const QString &caption);
    GridAlignment alignment() const { return m_alignment.value_or(GridAlignment::Left); }
    void setAlignment(GridAlignment alignment);
    QFont font() const;
    void setFont(const QFont &font);

    // Only assigned values belong to a stored description of the grid.
    bool captionAssigned() const { return m_caption.has_value(); }
    bool alignmentAssigned() const { return m_alignment.has_value(); }
    bool fontAssigned() const { return m_font.has_value(); }
    void restoreDefaults();

private:
    GridColumn *m_column;
    std::optional<QString> m_caption;
    std::optional<GridAlignment> m_alignment;
    std::optional<QFont> m_font;
};

// One grid column's look and editing aids. Colour, font, alignment and
// read-only follow the grid until assigned.
class GridColumn
{
public:
    GridColumn(DataGrid *grid, int internalCol);

    DataGrid *grid() const { return m_grid; }
    // The grid column this item was made for.
    int internalCol() const { return m_internalCol; }

    QString editMask() const { return m_editMask; }
    void setEditMask(const QString &mask) { m_editMask = mask; }
    int maxLength() const { return m_maxLength; }   // 0: unlimited
    void setMaxLength(int length) { m_maxLength = qMax(0, length); }
    bool limitToList() const { return m_limitToList; }
    void setLimitToList(bool on) { m_limitToList = on; }
    GridAlignment alignment() const { return m_alignment.value_or(GridAlignment::Left); }
    void setAlignment(GridAlignment alignment);
    GridButtonStyle buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(GridButtonStyle style) { m_buttonStyle = style; }
    GridColumnFormat format() const { return m_format; }
    // A new format clears displayMask.
    void setFormat(GridColumnFormat format);
    QColor color() const;
    void setColor(const QColor &color);
    int dropDownRows() const { return m_dropDownRows; }
    void setDropDownRows(int rows) { m_dropDownRows = qMax(1, rows); }
    QFont font() const;
    void setFont(const QFont &font);
    // Made on first use.
    QStringList &pickList();
    bool hasPickList() const { return m_pickList && !m_pickList->isEmpty(); }
    QMenu *popupMenu() const { return m_popupMenu; }
    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }
    bool readOnly() const;
    void setReadOnly(bool on);
    GridColumnTitle &title() { return m_title; }
    const GridColumnTitle &title() const { return m_title; }
    QString displayMask() const { return m_displayMask; }
    void setDisplayMask(const QString &mask);

    bool colorAssigned() const { return m_color.has_value(); }
    bool fontAssigned() const { return m_font.has_value(); }
    bool alignmentAssigned() const { return m_alignment.has_value(); }
    bool readOnlyAssigned() const { return m_readOnly.has_value(); }
    // Clears the assigned marks, the pick list and the title; button style GridButtonStyle::Auto.
    void restoreDefaults();

    // Repaints what the column shows.
    void changed();

private:
    DataGrid *m_grid;
    int m_internalCol;
    QString m_editMask;
    int m_maxLength = 0;
    bool m_limitToList = false;
    GridButtonStyle m_buttonStyle = GridButtonStyle::Auto;
    GridColumnFormat m_format = GridColumnFormat::String;
    int m_dropDownRows = 7;
    std::unique_ptr<QStringList> m_pickList;
    QPointer<QMenu> m_popupMenu;
    QString m_displayMask;
    std::optional<QColor> m_color;
    std::optional<QFont> m_font;
    std::optional<GridAlignment> m_alignment;
    std::optional<bool> m_readOnly;
    GridColumnTitle m_title{this};
};

// The grid's column items, one per grid column.
class DataGridColumns
{
public:
    explicit DataGridColumns(DataGrid *grid) : m_grid(grid) {}
    virtual ~DataGridColumns() = default;

    int count() const { return int(m_items.size()); }
    GridColumn *items(int index) const;
    GridColumn &operator[](int index) const { return *items(index); }
    GridColumn *add();
    void remove(int index);
    void move(int from, int to);

protected:
    // The item class of the collection.
    virtual std::unique_ptr<GridColumn> newItem(int internalCol);

private:
    DataGrid *m_grid;
    std::vector<std::unique_ptr<GridColumn>> m_items;
};

class DataGridCellEditor;

// The drop-down list of a cell editor: a borderless tool window that does not
// take the focus. Typed characters search its items incrementally.
class GridPickList : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int itemHeight = 11;
    static constexpr quint32 searchPauseMs = 2000;
    static constexpr int searchMaxLength = 32;

    explicit GridPickList(DataGridCellEditor *editor);

    // The millisecond tick the search pause is measured on (tickCount unless set).
    void setTickSource(std::function<quint32()> tick) { m_tick = std::move(tick); }
    QString searchText() const { return m_searchText; }
    // The row height used for the list's size: 11, or the font's height when taller.
    int rowHeight() const;

    void keyPressEvent(QKeyEvent *event) override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DataGridCellEditor *m_editor;
    std::function<quint32()> m_tick;
    QString m_searchText;
    quint32 m_searchTick = 0;
};

enum class GridEditStyle
{
    Simple,
    Ellipsis,
    PickList,
};

// The grid's cell editor: plain, with an ellipsis button, or with a pick list.
class DataGridCellEditor : public QLineEdit
{
    Q_OBJECT
public:
    explicit DataGridCellEditor(DataGrid *grid, QWidget *parent);
    ~DataGridCellEditor() override;

    DataGrid *grid() const { return m_grid; }
    int col() const { return m_col; }
    int row() const { return m_row; }
    GridEditStyle editStyle() const { return m_style; }
    // The text the cell had when editing began.
    QString startText() const { return m_startText; }
    void setStartText(const QString &text) { m_startText = text; }
    QAbstractButton *button() const { return m_button; }
    GridPickList *pickList() const { return m_list; }
    bool listVisible() const { return m_listVisible; }

    // Takes the cell's text and the current column's editing aids.
    void fill(int col, int row);
    void dropDown();
    // Hides the list; accepting writes the selected item into the cell.
    void closeUp(bool accept);
    // Handles a key before the grid's item view does; true when it was taken.
    bool handleKey(QKeyEvent *event);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class GridPickList;
    friend class EditButton;
    void layoutButton();
    void buttonPressed();
    void buttonDragged(const QPoint &globalPos);
    void buttonReleasedAt(const QPoint &globalPos);
    void chooseByFirstLetter(QChar ch);

    DataGrid *m_grid;
    int m_col = -1;
    int m_row = -1;
    QString m_startText;
    GridEditStyle m_style = GridEditStyle::Simple;
    QAbstractButton *m_button = nullptr;
    GridPickList *m_list = nullptr;
    bool m_listVisible = false;
};

class DataGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    // The string grid's storage; c is the column, r the row, row 0 the title row.
    QString cells(int c, int r) const;
    void setCells(int c, int r, const QString &text);
    void setRows(int rows);
    int colCount() const { return columnCount(); }
    // Keeps one column item per grid column: extra items go, new columns get default items.
    void setColCount(int cols);
    int colWidths(int c) const;
    void setColWidths(int c, int width);
    int rowHeights(int r) const;
    void setRowHeights(int r, int height);
    int defaultRowHeight() const { return m_defaultRowHeight; }
    void setDefaultRowHeight(int height);
    int defaultColWidth() const { return m_defaultColWidth; }
    void setDefaultColWidth(int width);
    int fixedRows() const { return m_fixedRows; }
    void setFixedRows(int rows);
    int fixedCols() const { return m_fixedCols; }
    void setFixedCols(int cols);
    GridOptions options() const { return m_options; }
    void setOptions(GridOptions options);
    int col() const { return currentColumn(); }
    QColor fixedColor() const;
    QColor color() const;

    DataGridColumns &columns() { return *m_columns; }
    // The item of column c (0 <= c < colCount).
    GridColumn &columnItem(int c) { return *m_columns->items(c); }
    DataGridOptions dataGridOptions() const { return m_dataGridOptions; }
    void setDataGridOptions(DataGridOptions options) { m_dataGridOptions = options; }
    int rowCountMin() const { return m_rowCountMin; }
    // Negative values are taken as 0; the row count rises to the minimum.
    void setRowCountMin(int rows);
    QPixmap bgImage() const { return m_bgImage; }
    void setBGImage(const QPixmap &image);
    int selectedIndex() const { return currentColumn(); }
    void setSelectedIndex(int col);
    QString version() const { return QStringLiteral("2.0"); }
    void setVersion(const QString &) {}

    // The text a cell shows: its own, or read as a number or date and formatted
    // with the column's display mask. In the title row a title's caption.
    QString displayText(int c, int r) const;
    // The title row's text of a column: the caption, else the cell's own text.
    QString titleText(int c) const;

    void appendRow();
    void insertRowAt(int aRow);
    void deleteRow(int aRow);
    void moveColumn(int from, int to);

    // Events.
    std::function<void()> beforeInsert;
    std::function<void()> beforeDelete;
    std::function<void()> onEditButtonPressed;
    std::function<void(int col, int row, QString &mask)> onEditMask;
    // After the cell editor has committed a changed cell.
    std::function<void(int col, int row)> onCellEdited;

    virtual void editButtonPressed();
    virtual QString getEditMask(int c, int r);
    // Whether a typed character may go into the editor; whether the cell may change.
    virtual bool canEditAcceptKey(QChar key) const;
    virtual bool canEditModify() const;
    // Writes the editor's modified text into its cell by the column's format.
    void commitEditor(DataGridCellEditor *editor);
    // The open cell editor, if any.
    DataGridCellEditor *inplaceEditor() const { return m_editor; }
    // Opens the editor on the current cell.
    void showEditor();

    // Widens every column whose texts, the titles' included, would be cut
    // where they are drawn; never narrows one.
    void widenColumnsToText();
    // Draws a cell as the grid does; the title row is drawn by the header.
    void drawCell(QPainter *painter, const QRect &rect, int c, int r, bool selected, bool focused);
    // Used by the editor for the keys the row rules take.
    bool takesRowKey(const QKeyEvent *event) const;
    void forwardKeyFromEditor(QKeyEvent *event);

protected:
    virtual std::unique_ptr<DataGridColumns> createColumns();
    // Called after rowCountMin changed.
    virtual void rowCountMinChanged() {}

    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class GridColumn;
    friend class DataGridCellEditor;
    friend class GridDelegate;
    void syncColumns();
    void refreshTitles();
    void refreshTitle(int c);
    void applyOptions();
    void applyFixedRows();
    void setEditor(DataGridCellEditor *editor) { m_editor = editor; }
    void closeOpenEditor();
    bool isFixed(int c, int r) const { return c < m_fixedCols || r < m_fixedRows; }

    std::unique_ptr<DataGridColumns> m_columns;
    DataGridOptions m_dataGridOptions;
    GridOptions m_options;
    int m_rowCountMin = 0;
    int m_fixedRows = 1;
    int m_fixedCols = 1;
    int m_defaultRowHeight = 20;
    int m_defaultColWidth = 64;
    int m_titleHeight = 20;
    QPixmap m_bgImage;
    QPixmap m_bgImageInverted;
    QPointer<DataGridCellEditor> m_editor;
    bool m_refreshing = false;
    bool m_forwarding = false;
};

// An edit mask of the form "!99/99/0000;1;_" ('0' a digit required, '9' optional,
// then the literal flag and the blank character) as a line edit's input mask.
QString inputMaskOf(const QString &editMask);

} // namespace sirmon

Q_DECLARE_OPERATORS_FOR_FLAGS(sirmon::DataGridOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(sirmon::GridOptions)
