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
    taLeftJustify,
    taRightJustify,
    taCenter,
};

enum class GridButtonStyle
{
    cbsAuto,
    cbsEllipsis,
    cbsNone,
};

enum class GridColumnFormat
{
    cfString,
    cfNumber,
    cfDate,
};

enum class DataGridOption
{
    dgoAppendRow = 0x1,
    dgoInsertRow = 0x2,
    dgoDeleteRow = 0x4,
};
Q_DECLARE_FLAGS(TDataGridOptions, DataGridOption)

enum class GridOption
{
    goFixedVertLine = 0x1,
    goFixedHorzLine = 0x2,
    goVertLine = 0x4,
    goHorzLine = 0x8,
    goRangeSelect = 0x10,
    goDrawFocusSelected = 0x20,
    goRowSizing = 0x40,
    goColSizing = 0x80,
    goRowMoving = 0x100,
    goColMoving = 0x200,
    goEditing = 0x400,
    goTabs = 0x800,
    goRowSelect = 0x1000,
    goAlwaysShowEditor = 0x2000,
    goThumbTracking = 0x4000,
};
Q_DECLARE_FLAGS(TGridOptions, GridOption)

// A column's title in the fixed top row. An empty caption lets the row's own
// text show.
class GridColumnTitle
{
public:
    explicit GridColumnTitle(GridColumn *column) : column_(column) {}

    QString Caption() const { return caption_.value_or(QString()); }
    void setCaption(const QString &caption);
    GridAlignment Alignment() const { return alignment_.value_or(GridAlignment::taLeftJustify); }
    void setAlignment(GridAlignment alignment);
    QFont Font() const;
    void setFont(const QFont &font);

    // Only assigned values belong to a stored description of the grid.
    bool CaptionAssigned() const { return caption_.has_value(); }
    bool AlignmentAssigned() const { return alignment_.has_value(); }
    bool FontAssigned() const { return font_.has_value(); }
    void RestoreDefaults();

private:
    GridColumn *column_;
    std::optional<QString> caption_;
    std::optional<GridAlignment> alignment_;
    std::optional<QFont> font_;
};

// One grid column's look and editing aids. Colour, font, alignment and
// read-only follow the grid until assigned.
class GridColumn
{
public:
    GridColumn(DataGrid *grid, int internalCol);

    DataGrid *Grid() const { return grid_; }
    // The grid column this item was made for.
    int InternalCol() const { return internalCol_; }

    QString EditMask() const { return editMask_; }
    void setEditMask(const QString &mask) { editMask_ = mask; }
    int MaxLength() const { return maxLength_; }   // 0: unlimited
    void setMaxLength(int length) { maxLength_ = qMax(0, length); }
    bool LimitToList() const { return limitToList_; }
    void setLimitToList(bool on) { limitToList_ = on; }
    GridAlignment Alignment() const { return alignment_.value_or(GridAlignment::taLeftJustify); }
    void setAlignment(GridAlignment alignment);
    GridButtonStyle ButtonStyle() const { return buttonStyle_; }
    void setButtonStyle(GridButtonStyle style) { buttonStyle_ = style; }
    GridColumnFormat Format() const { return format_; }
    // A new format clears DisplayMask.
    void setFormat(GridColumnFormat format);
    QColor Color() const;
    void setColor(const QColor &color);
    int DropDownRows() const { return dropDownRows_; }
    void setDropDownRows(int rows) { dropDownRows_ = qMax(1, rows); }
    QFont Font() const;
    void setFont(const QFont &font);
    // Made on first use.
    QStringList &PickList();
    bool HasPickList() const { return pickList_ && !pickList_->isEmpty(); }
    QMenu *PopupMenu() const { return popupMenu_; }
    void setPopupMenu(QMenu *menu) { popupMenu_ = menu; }
    bool ReadOnly() const;
    void setReadOnly(bool on);
    GridColumnTitle &Title() { return title_; }
    const GridColumnTitle &Title() const { return title_; }
    QString DisplayMask() const { return displayMask_; }
    void setDisplayMask(const QString &mask);

    bool ColorAssigned() const { return color_.has_value(); }
    bool FontAssigned() const { return font_.has_value(); }
    bool AlignmentAssigned() const { return alignment_.has_value(); }
    bool ReadOnlyAssigned() const { return readOnly_.has_value(); }
    // Clears the assigned marks, the pick list and the title; button style cbsAuto.
    void RestoreDefaults();

    // Repaints what the column shows.
    void Changed();

private:
    DataGrid *grid_;
    int internalCol_;
    QString editMask_;
    int maxLength_ = 0;
    bool limitToList_ = false;
    GridButtonStyle buttonStyle_ = GridButtonStyle::cbsAuto;
    GridColumnFormat format_ = GridColumnFormat::cfString;
    int dropDownRows_ = 7;
    std::unique_ptr<QStringList> pickList_;
    QPointer<QMenu> popupMenu_;
    QString displayMask_;
    std::optional<QColor> color_;
    std::optional<QFont> font_;
    std::optional<GridAlignment> alignment_;
    std::optional<bool> readOnly_;
    GridColumnTitle title_{this};
};

// The grid's column items, one per grid column.
class DataGridColumns
{
public:
    explicit DataGridColumns(DataGrid *grid) : grid_(grid) {}
    virtual ~DataGridColumns() = default;

    int Count() const { return int(items_.size()); }
    GridColumn *Items(int index) const;
    GridColumn &operator[](int index) const { return *Items(index); }
    GridColumn *Add();
    void Delete(int index);
    void Move(int from, int to);

protected:
    // The item class of the collection.
    virtual std::unique_ptr<GridColumn> NewItem(int internalCol);

private:
    DataGrid *grid_;
    std::vector<std::unique_ptr<GridColumn>> items_;
};

class DataGridCellEditor;

// The drop-down list of a cell editor: a borderless tool window that does not
// take the focus. Typed characters search its items incrementally.
class GridPickList : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int ItemHeight = 11;
    static constexpr quint32 SearchPauseMs = 2000;
    static constexpr int SearchMaxLength = 32;

    explicit GridPickList(DataGridCellEditor *editor);

    // The millisecond tick the search pause is measured on (TickCount unless set).
    void setTickSource(std::function<quint32()> tick) { tick_ = std::move(tick); }
    QString SearchText() const { return searchText_; }
    // The row height used for the list's size: 11, or the font's height when taller.
    int RowHeight() const;

    void keyPressEvent(QKeyEvent *event) override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DataGridCellEditor *editor_;
    std::function<quint32()> tick_;
    QString searchText_;
    quint32 searchTick_ = 0;
};

enum class GridEditStyle
{
    esSimple,
    esEllipsis,
    esPickList,
};

// The grid's cell editor: plain, with an ellipsis button, or with a pick list.
class DataGridCellEditor : public QLineEdit
{
    Q_OBJECT
public:
    explicit DataGridCellEditor(DataGrid *grid, QWidget *parent);
    ~DataGridCellEditor() override;

    DataGrid *Grid() const { return grid_; }
    int Col() const { return col_; }
    int Row() const { return row_; }
    GridEditStyle EditStyle() const { return style_; }
    // The text the cell had when editing began.
    QString StartText() const { return startText_; }
    void setStartText(const QString &text) { startText_ = text; }
    QAbstractButton *Button() const { return button_; }
    GridPickList *PickList() const { return list_; }
    bool ListVisible() const { return listVisible_; }

    // Takes the cell's text and the current column's editing aids.
    void Fill(int col, int row);
    void DropDown();
    // Hides the list; accepting writes the selected item into the cell.
    void CloseUp(bool accept);
    // Handles a key before the grid's item view does; true when it was taken.
    bool HandleKey(QKeyEvent *event);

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

    DataGrid *grid_;
    int col_ = -1;
    int row_ = -1;
    QString startText_;
    GridEditStyle style_ = GridEditStyle::esSimple;
    QAbstractButton *button_ = nullptr;
    GridPickList *list_ = nullptr;
    bool listVisible_ = false;
};

class DataGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    // The string grid's storage; c is the column, r the row, row 0 the title row.
    QString Cells(int c, int r) const;
    void SetCells(int c, int r, const QString &text);
    int RowCount() const { return rowCount(); }
    void SetRowCount(int rows);
    int ColCount() const { return columnCount(); }
    // Keeps one column item per grid column: extra items go, new columns get default items.
    void SetColCount(int cols);
    int ColWidths(int c) const;
    void SetColWidths(int c, int width);
    int RowHeights(int r) const;
    void SetRowHeights(int r, int height);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int width);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int rows);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int cols);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);
    int Col() const { return currentColumn(); }
    int Row() const { return currentRow(); }
    QColor FixedColor() const;
    QColor Color() const;

    DataGridColumns &Columns() { return *columns_; }
    // The item of column c (0 <= c < ColCount).
    GridColumn &Column(int c) { return *columns_->Items(c); }
    TDataGridOptions DataGridOptions() const { return dataGridOptions_; }
    void SetDataGridOptions(TDataGridOptions options) { dataGridOptions_ = options; }
    int RowCountMin() const { return rowCountMin_; }
    // Negative values are taken as 0; the row count rises to the minimum.
    void SetRowCountMin(int rows);
    QPixmap BGImage() const { return bgImage_; }
    void SetBGImage(const QPixmap &image);
    int SelectedIndex() const { return currentColumn(); }
    void SetSelectedIndex(int col);
    QString Version() const { return QStringLiteral("2.0"); }
    void SetVersion(const QString &) {}

    // The text a cell shows: its own, or read as a number or date and formatted
    // with the column's display mask. In the title row a title's caption.
    QString DisplayText(int c, int r) const;
    // The title row's text of a column: the caption, else the cell's own text.
    QString TitleText(int c) const;

    void AppendRow();
    void InsertRow(int aRow);
    void DeleteRow(int aRow);
    void MoveColumn(int from, int to);

    // Events.
    std::function<void()> BeforeInsert;
    std::function<void()> BeforeDelete;
    std::function<void()> OnEditButtonClick;
    std::function<void(int col, int row, QString &mask)> OnGetEditMask;
    // After the cell editor has committed a changed cell.
    std::function<void(int col, int row)> OnUserChanged;

    virtual void EditButtonClick();
    virtual QString GetEditMask(int c, int r);
    // Whether a typed character may go into the editor; whether the cell may change.
    virtual bool CanEditAcceptKey(QChar key) const;
    virtual bool CanEditModify() const;
    // Writes the editor's modified text into its cell by the column's format.
    void CommitEditor(DataGridCellEditor *editor);
    // The open cell editor, if any.
    DataGridCellEditor *InplaceEditor() const { return editor_; }
    // Opens the editor on the current cell.
    void ShowEditor();

    // Draws a cell as the grid does; the title row is drawn by the header.
    void DrawCell(QPainter *painter, const QRect &rect, int c, int r, bool selected, bool focused);
    // Used by the editor for the keys the row rules take.
    bool TakesRowKey(const QKeyEvent *event) const;
    void ForwardKeyFromEditor(QKeyEvent *event);

protected:
    virtual std::unique_ptr<DataGridColumns> CreateColumns();
    // Called after RowCountMin changed.
    virtual void RowCountMinChanged() {}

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
    void setEditor(DataGridCellEditor *editor) { editor_ = editor; }
    void closeOpenEditor();
    bool isFixed(int c, int r) const { return c < fixedCols_ || r < fixedRows_; }

    std::unique_ptr<DataGridColumns> columns_;
    TDataGridOptions dataGridOptions_;
    TGridOptions options_;
    int rowCountMin_ = 0;
    int fixedRows_ = 1;
    int fixedCols_ = 1;
    int defaultRowHeight_ = 20;
    int defaultColWidth_ = 64;
    int titleHeight_ = 20;
    QPixmap bgImage_;
    QPixmap bgImageInverted_;
    QPointer<DataGridCellEditor> editor_;
    bool refreshing_ = false;
    bool forwarding_ = false;
};

// An edit mask of the form "!99/99/0000;1;_" ('0' a digit required, '9' optional,
// then the literal flag and the blank character) as a line edit's input mask.
QString InputMaskOf(const QString &editMask);

} // namespace sirmon

Q_DECLARE_OPERATORS_FOR_FLAGS(sirmon::TDataGridOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(sirmon::TGridOptions)
