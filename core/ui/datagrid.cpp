#include "core/ui/datagrid.h"

#include "core/datefmt.h"
#include "core/globals.h"
#include "core/tickcount.h"
#include "core/ui/beep.h"
#include "core/valuetext.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace sirmon {

// ---------------------------------------------------------------- column items

void GridColumnTitle::setCaption(const QString &caption)
{
    caption_ = caption;
    column_->Changed();
}

void GridColumnTitle::setAlignment(GridAlignment alignment)
{
    alignment_ = alignment;
    column_->Changed();
}

QFont GridColumnTitle::Font() const
{
    if (font_)
        return *font_;
    return column_->Grid() ? column_->Grid()->font() : QApplication::font();
}

void GridColumnTitle::setFont(const QFont &font)
{
    font_ = font;
    column_->Changed();
}

void GridColumnTitle::RestoreDefaults()
{
    caption_.reset();
    alignment_.reset();
    font_.reset();
}

GridColumn::GridColumn(DataGrid *grid, int internalCol) : grid_(grid), internalCol_(internalCol) {}

void GridColumn::setAlignment(GridAlignment alignment)
{
    alignment_ = alignment;
    Changed();
}

void GridColumn::setFormat(GridColumnFormat format)
{
    if (format_ == format)
        return;
    format_ = format;
    displayMask_.clear();
    Changed();
}

QColor GridColumn::Color() const
{
    if (color_)
        return *color_;
    return grid_ ? grid_->Color() : QApplication::palette().color(QPalette::Base);
}

void GridColumn::setColor(const QColor &color)
{
    color_ = color;
    Changed();
}

QFont GridColumn::Font() const
{
    if (font_)
        return *font_;
    return grid_ ? grid_->font() : QApplication::font();
}

void GridColumn::setFont(const QFont &font)
{
    font_ = font;
    Changed();
}

QStringList &GridColumn::PickList()
{
    if (!pickList_)
        pickList_ = std::make_unique<QStringList>();
    return *pickList_;
}

bool GridColumn::ReadOnly() const
{
    if (readOnly_)
        return *readOnly_;
    return grid_ && !(grid_->Options() & GridOption::goEditing);
}

void GridColumn::setReadOnly(bool on)
{
    readOnly_ = on;
}

void GridColumn::setDisplayMask(const QString &mask)
{
    displayMask_ = mask;
    Changed();
}

void GridColumn::RestoreDefaults()
{
    color_.reset();
    font_.reset();
    alignment_.reset();
    readOnly_.reset();
    pickList_.reset();
    title_.RestoreDefaults();
    buttonStyle_ = GridButtonStyle::cbsAuto;
    Changed();
}

void GridColumn::Changed()
{
    if (!grid_)
        return;
    grid_->refreshTitles();
    grid_->viewport()->update();
}

GridColumn *DataGridColumns::Items(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return items_[size_t(index)].get();
}

GridColumn *DataGridColumns::Add()
{
    items_.push_back(NewItem(Count()));
    return items_.back().get();
}

void DataGridColumns::Delete(int index)
{
    if (index >= 0 && index < Count())
        items_.erase(items_.begin() + index);
}

void DataGridColumns::Move(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    auto item = std::move(items_[size_t(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
}

std::unique_ptr<GridColumn> DataGridColumns::NewItem(int internalCol)
{
    return std::make_unique<GridColumn>(grid_, internalCol);
}

// ---------------------------------------------------------------- edit mask

QString InputMaskOf(const QString &editMask)
{
    if (editMask.isEmpty())
        return {};
    QString mask;
    QChar blank = QLatin1Char('_');
    int field = 0;
    for (int i = 0; i < editMask.size(); ++i) {
        const QChar ch = editMask[i];
        if (field == 0 && ch == QLatin1Char('\\') && i + 1 < editMask.size()) {
            mask += ch;
            mask += editMask[++i];
            continue;
        }
        if (ch == QLatin1Char(';')) {
            ++field;
            continue;
        }
        if (field == 2) {
            blank = ch;
            break;
        }
        if (field != 0)
            continue;
        switch (ch.unicode()) {
        case '!':
            break;
        case '<':
            if (i + 1 < editMask.size() && editMask[i + 1] == QLatin1Char('>')) {
                mask += QLatin1Char('!');
                ++i;
            } else {
                mask += ch;
            }
            break;
        case '0':
            mask += QLatin1Char('9');
            break;
        case '9':
            mask += QLatin1Char('0');
            break;
        case '>': case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': case '#':
            mask += ch;
            break;
        case '/':
            mask += DateSeparator;
            break;
        case 'N': case 'n': case 'X': case 'x': case 'D': case 'd': case 'H': case 'h':
        case 'B': case 'b': case '[': case ']': case '{': case '}':
            // Letters the line edit would read as placeholders stay literal.
            mask += QLatin1Char('\\');
            mask += ch;
            break;
        default:
            mask += ch;
        }
    }
    return mask + QLatin1Char(';') + blank;
}

// ---------------------------------------------------------------- drawing and editing glue

class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new DataGridCellEditor(grid_, parent);
        grid_->setEditor(editor);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *e = static_cast<DataGridCellEditor *>(editor);
        // Filled once: a cell written while editing (the pick list) must not
        // reset the editor's text kept at the start.
        if (e->Row() < 0)
            e->Fill(index.column(), index.row());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const override
    {
        grid_->CommitEditor(static_cast<DataGridCellEditor *>(editor));
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        grid_->DrawCell(painter, option.rect, index.column(), index.row(),
                        option.state & QStyle::State_Selected, option.state & QStyle::State_HasFocus);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            if (auto *e = qobject_cast<DataGridCellEditor *>(object))
                if (e->HandleKey(static_cast<QKeyEvent *>(event)))
                    return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DataGrid *grid_;
};

// The editor's button: an ellipsis push button or a combo-box arrow.
class EditButton : public QAbstractButton
{
public:
    explicit EditButton(DataGridCellEditor *editor) : QAbstractButton(editor), editor_(editor)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (editor_->EditStyle() == GridEditStyle::esEllipsis)
                editor_->Grid()->EditButtonClick();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (editor_->EditStyle() == GridEditStyle::esEllipsis) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
            // Three square dots, each an eighth of the editor's height.
            const int side = qMax(1, editor_->height() / 8);
            const int gap = qMax(1, side);
            const int total = 3 * side + 2 * gap;
            int x = (width() - total) / 2 + (isDown() ? 1 : 0);
            const int y = (height() - side) / 2 + (isDown() ? 1 : 0);
            for (int i = 0; i < 3; ++i, x += side + gap)
                p.fillRect(x, y, side, side, palette().color(QPalette::ButtonText));
        } else {
            QStyleOptionComboBox option;
            option.initFrom(this);
            option.rect = rect();
            option.subControls = QStyle::SC_ComboBoxArrow;
            option.activeSubControls = isDown() ? QStyle::SC_ComboBoxArrow : QStyle::SC_None;
            if (isDown())
                option.state |= QStyle::State_Sunken;
            const GridColumn *column = editor_->Grid()->Columns().Items(editor_->Col());
            if (!column || !column->HasPickList())
                option.state &= ~QStyle::State_Enabled;
            QStyleOption arrow;
            arrow.initFrom(this);
            arrow.rect = rect().adjusted(2, 2, -2, -2);
            arrow.state = option.state;
            style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p, this);
            style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        QAbstractButton::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && editor_->EditStyle() == GridEditStyle::esPickList)
            editor_->buttonPressed();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        QAbstractButton::mouseMoveEvent(event);
        if (editor_->ListVisible())
            editor_->buttonDragged(event->globalPosition().toPoint());
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (editor_->ListVisible())
            editor_->buttonReleasedAt(event->globalPosition().toPoint());
        QAbstractButton::mouseReleaseEvent(event);
    }

    // A second click on the button is not a double click.
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

private:
    DataGridCellEditor *editor_;
};

// ---------------------------------------------------------------- pick list

GridPickList::GridPickList(DataGridCellEditor *editor)
    : QListWidget(nullptr), editor_(editor), tick_([] { return TickCount(); })
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int GridPickList::RowHeight() const
{
    // Eleven pixels cut the text of any larger font in half.
    return qMax(ItemHeight, fontMetrics().height());
}

void GridPickList::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Escape) {
        searchText_.clear();
        return;
    }
    if (!text.isEmpty() && text[0].isPrint()) {
        const quint32 now = tick_();
        if (quint32(now - searchTick_) >= SearchPauseMs)
            searchText_.clear();
        searchTick_ = now;
        if (searchText_.size() < SearchMaxLength)
            searchText_ += text[0];
        for (int i = 0; i < count(); ++i) {
            if (item(i)->text().startsWith(searchText_, Qt::CaseInsensitive)) {
                setCurrentRow(i);
                break;
            }
        }
        return;
    }
    QListWidget::keyPressEvent(event);
}

void GridPickList::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    editor_->CloseUp(viewport()->rect().contains(event->position().toPoint()));
}

// ---------------------------------------------------------------- cell editor

DataGridCellEditor::DataGridCellEditor(DataGrid *grid, QWidget *parent)
    : QLineEdit(parent), grid_(grid)
{
    setFrame(false);
}

DataGridCellEditor::~DataGridCellEditor()
{
    delete list_;
}

void DataGridCellEditor::Fill(int col, int row)
{
    col_ = col;
    row_ = row;
    GridColumn *column = grid_->Columns().Items(col);
    style_ = GridEditStyle::esSimple;
    if (column) {
        if (column->ButtonStyle() == GridButtonStyle::cbsEllipsis)
            style_ = GridEditStyle::esEllipsis;
        else if (column->ButtonStyle() == GridButtonStyle::cbsAuto && column->HasPickList()
                 && !column->ReadOnly())
            style_ = GridEditStyle::esPickList;
        setFont(column->Font());
        const GridAlignment a = column->Alignment();
        setAlignment(a == GridAlignment::taCenter ? Qt::AlignHCenter
                     : a == GridAlignment::taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    }
    setReadOnly(column && (column->ReadOnly() || (style_ == GridEditStyle::esPickList && column->LimitToList())));
    setMaxLength(column && column->MaxLength() > 0 ? column->MaxLength() : 32767);
    setInputMask(InputMaskOf(grid_->GetEditMask(col, row)));
    setText(grid_->Cells(col, row));
    startText_ = text();
    setModified(false);
    if (style_ != GridEditStyle::esSimple && !button_)
        button_ = new EditButton(this);
    if (button_)
        button_->setVisible(style_ != GridEditStyle::esSimple);
    layoutButton();
    selectAll();
}

void DataGridCellEditor::layoutButton()
{
    const int buttonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (style_ != GridEditStyle::esSimple && button_) {
        button_->setGeometry(width() - buttonWidth, 0, buttonWidth, height());
        setTextMargins(2, 0, buttonWidth, 0);
    } else {
        setTextMargins(2, 0, 0, 0);
    }
}

void DataGridCellEditor::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutButton();
}

void DataGridCellEditor::DropDown()
{
    GridColumn *column = grid_->Columns().Items(col_);
    if (style_ != GridEditStyle::esPickList || listVisible_ || !column)
        return;
    if (!list_)
        list_ = new GridPickList(this);
    list_->clear();
    list_->setFont(font());
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, column->Color());
    list_->setPalette(pal);
    list_->addItems(column->PickList());
    const int rowHeight = list_->RowHeight();
    int widest = 0;
    for (int i = 0; i < list_->count(); ++i) {
        list_->item(i)->setSizeHint(QSize(-1, rowHeight));
        widest = qMax(widest, list_->fontMetrics().horizontalAdvance(list_->item(i)->text()));
    }
    const int rows = qMin(list_->count(), column->DropDownRows());
    const int height = rows * rowHeight + 4;
    int width = qMax(this->width(), widest + 8);
    if (list_->count() > rows)
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    list_->resize(qMax(this->width(), width), height);
    const QList<QListWidgetItem *> same = list_->findItems(text(), Qt::MatchExactly);
    list_->setCurrentItem(same.isEmpty() ? list_->item(0) : same.first());
    QPoint at = mapToGlobal(QPoint(0, this->height()));
    if (const QScreen *s = screen()) {
        if (at.y() + height > s->availableGeometry().bottom() + 1)
            at.setY(mapToGlobal(QPoint(0, 0)).y() - height);
    }
    list_->move(at);
    list_->show();
    listVisible_ = true;
    if (button_)
        button_->update();
}

void DataGridCellEditor::CloseUp(bool accept)
{
    if (!listVisible_)
        return;
    listVisible_ = false;
    if (QWidget::mouseGrabber() == list_)
        list_->releaseMouse();
    list_->hide();
    if (button_)
        button_->update();
    if (accept && list_->currentItem() && grid_->CanEditModify()) {
        const QString value = list_->currentItem()->text();
        setText(value);
        grid_->SetCells(col_, row_, value);
        setModified(true);
    }
}

void DataGridCellEditor::buttonPressed()
{
    if (listVisible_)
        CloseUp(false);
    else
        DropDown();
}

void DataGridCellEditor::buttonDragged(const QPoint &globalPos)
{
    const QPoint local = list_->viewport()->mapFromGlobal(globalPos);
    if (QListWidgetItem *item = list_->itemAt(local))
        list_->setCurrentItem(item);
}

void DataGridCellEditor::buttonReleasedAt(const QPoint &globalPos)
{
    if (list_->rect().contains(list_->mapFromGlobal(globalPos)))
        CloseUp(true);
}

void DataGridCellEditor::chooseByFirstLetter(QChar ch)
{
    GridColumn *column = grid_->Columns().Items(col_);
    if (!column)
        return;
    for (const QString &line : column->PickList()) {
        if (line.startsWith(ch, Qt::CaseInsensitive)) {
            setText(line);
            grid_->SetCells(col_, row_, line);
            setModified(true);
            return;
        }
    }
}

bool DataGridCellEditor::HandleKey(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool alt = mods & Qt::AltModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed[0].isPrint() && !ctrl && !alt;

    if (listVisible_) {
        if (enter || key == Qt::Key_Escape || (alt && (key == Qt::Key_Up || key == Qt::Key_Down))) {
            CloseUp(key != Qt::Key_Escape);
            return true;
        }
        if (printable || key == Qt::Key_Backspace || key == Qt::Key_Up || key == Qt::Key_Down
            || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            list_->keyPressEvent(event);
            return true;
        }
    }
    if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (style_ == GridEditStyle::esPickList)
            DropDown();
        return true;
    }
    if (grid_->TakesRowKey(event)) {
        grid_->ForwardKeyFromEditor(event);
        return true;
    }
    if (enter) {
        if (ctrl && style_ == GridEditStyle::esEllipsis) {
            grid_->EditButtonClick();
        } else if (hasSelectedText() && selectedText() == text()) {
            deselect();
        } else {
            selectAll();
        }
        return true;
    }
    const bool navigation = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up
                            || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown
                            || (ctrl && (key == Qt::Key_Home || key == Qt::Key_End))
                            || (key == Qt::Key_Left && cursorPosition() == 0 && !hasSelectedText())
                            || (key == Qt::Key_Right && cursorPosition() == text().size() && !hasSelectedText());
    if (navigation && !alt) {
        grid_->ForwardKeyFromEditor(event);
        return true;
    }
    if (printable) {
        if (!grid_->CanEditAcceptKey(typed[0])) {
            Beep();
            return true;
        }
        if (isReadOnly() && style_ == GridEditStyle::esPickList) {
            chooseByFirstLetter(typed[0]);
            return true;
        }
    }
    const bool editing = printable || key == Qt::Key_Backspace || key == Qt::Key_Delete
                         || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut);
    if (editing && !grid_->CanEditModify())
        return true;
    return false;
}

void DataGridCellEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (style_ == GridEditStyle::esPickList && isReadOnly()) {
        buttonPressed();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void DataGridCellEditor::focusOutEvent(QFocusEvent *event)
{
    CloseUp(false);
    QLineEdit::focusOutEvent(event);
}

void DataGridCellEditor::hideEvent(QHideEvent *event)
{
    CloseUp(false);
    QLineEdit::hideEvent(event);
}

// ---------------------------------------------------------------- grid

DataGrid::DataGrid(QWidget *parent) : QTableWidget(parent)
{
    columns_ = CreateColumns();
    setItemDelegate(new GridDelegate(this));
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *title = horizontalHeader();
    title->setMinimumSectionSize(1);
    title->setDefaultSectionSize(defaultColWidth_);
    title->setSectionsClickable(false);
    title->setHighlightSections(false);
    title->setStretchLastSection(false);
    title->setFixedHeight(titleHeight_);
    options_ = GridOption::goFixedVertLine | GridOption::goFixedHorzLine | GridOption::goVertLine
               | GridOption::goHorzLine | GridOption::goColSizing | GridOption::goEditing;
    applyOptions();
    setColumnCount(5);
    setRowCount(5);
    syncColumns();
    applyFixedRows();
    // A title dragged to another place moves the column's cells and item, not only the picture.
    connect(title, &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        {
            const QSignalBlocker block(horizontalHeader());
            horizontalHeader()->moveSection(to, from);
        }
        MoveColumn(from, to);
    });
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (topLeft.row() == 0)
                    for (int c = topLeft.column(); c <= bottomRight.column(); ++c)
                        refreshTitle(c);
            });
}

DataGrid::~DataGrid() = default;

std::unique_ptr<DataGridColumns> DataGrid::CreateColumns()
{
    return std::make_unique<DataGridColumns>(this);
}

QString DataGrid::Cells(int c, int r) const
{
    const QTableWidgetItem *cell = item(r, c);
    return cell ? cell->text() : QString();
}

void DataGrid::SetCells(int c, int r, const QString &text)
{
    if (c < 0 || c >= ColCount() || r < 0 || r >= RowCount())
        return;
    if (QTableWidgetItem *cell = item(r, c))
        cell->setText(text);
    else if (!text.isEmpty())
        setItem(r, c, new QTableWidgetItem(text));
}

void DataGrid::SetRowCount(int rows)
{
    rows = qMax(1, rows);
    if (rows <= fixedRows_)
        fixedRows_ = rows - 1;
    setRowCount(rows);
    applyFixedRows();
}

void DataGrid::SetColCount(int cols)
{
    cols = qMax(1, cols);
    if (cols <= fixedCols_)
        fixedCols_ = cols - 1;
    setColumnCount(cols);
    syncColumns();
}

int DataGrid::ColWidths(int c) const
{
    return columnWidth(c);
}

void DataGrid::SetColWidths(int c, int width)
{
    setColumnWidth(c, width);
}

int DataGrid::RowHeights(int r) const
{
    return r == 0 && fixedRows_ > 0 ? titleHeight_ : rowHeight(r);
}

void DataGrid::SetRowHeights(int r, int height)
{
    if (r == 0) {
        titleHeight_ = height;
        horizontalHeader()->setFixedHeight(height);
    }
    setRowHeight(r, height);
}

void DataGrid::SetDefaultRowHeight(int height)
{
    defaultRowHeight_ = height;
    verticalHeader()->setDefaultSectionSize(height);
    for (int r = 0; r < RowCount(); ++r)
        setRowHeight(r, height);
    SetRowHeights(0, height);
}

void DataGrid::SetDefaultColWidth(int width)
{
    defaultColWidth_ = width;
    horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < ColCount(); ++c)
        setColumnWidth(c, width);
}

void DataGrid::SetFixedRows(int rows)
{
    fixedRows_ = qBound(0, rows, RowCount() - 1);
    applyFixedRows();
    viewport()->update();
}

void DataGrid::SetFixedCols(int cols)
{
    fixedCols_ = qBound(0, cols, ColCount() - 1);
    viewport()->update();
}

void DataGrid::SetOptions(TGridOptions options)
{
    options_ = options;
    applyOptions();
}

QColor DataGrid::FixedColor() const
{
    return palette().color(QPalette::Button);
}

QColor DataGrid::Color() const
{
    return palette().color(QPalette::Base);
}

void DataGrid::SetRowCountMin(int rows)
{
    rowCountMin_ = qMax(0, rows);
    if (RowCount() < rowCountMin_)
        SetRowCount(rowCountMin_);
    RowCountMinChanged();
}

void DataGrid::SetBGImage(const QPixmap &image)
{
    bgImage_ = image;
    QImage inverted = image.toImage();
    inverted.invertPixels();
    bgImageInverted_ = QPixmap::fromImage(inverted);
    viewport()->update();
}

void DataGrid::SetSelectedIndex(int col)
{
    if (col >= 0 && col < ColCount())
        setCurrentCell(qMax(currentRow(), fixedRows_), col);
}

QString DataGrid::DisplayText(int c, int r) const
{
    const QString text = Cells(c, r);
    const GridColumn *column = columns_->Items(c);
    if (!column)
        return text;
    if (r < fixedRows_ && !column->Title().Caption().isEmpty())
        return column->Title().Caption();
    const QString mask = column->DisplayMask();
    if (mask.isEmpty())
        return text;
    if (column->Format() == GridColumnFormat::cfNumber) {
        double v = 0;
        if (TryStrToFloat(text, v))
            return FormatFloat(mask, v);
    } else if (column->Format() == GridColumnFormat::cfDate) {
        QDateTime dt;
        if (TryStrToDateTime(text, dt))
            return FormatDateTime(mask, dt);
    }
    return text;
}

QString DataGrid::TitleText(int c) const
{
    return DisplayText(c, 0);
}

void DataGrid::refreshTitle(int c)
{
    if (refreshing_ || c < 0 || c >= ColCount())
        return;
    refreshing_ = true;
    QTableWidgetItem *header = horizontalHeaderItem(c);
    if (!header) {
        header = new QTableWidgetItem;
        setHorizontalHeaderItem(c, header);
    }
    header->setText(TitleText(c));
    if (const GridColumn *column = columns_->Items(c)) {
        const GridAlignment a = column->Title().Alignment();
        header->setTextAlignment(Qt::AlignVCenter
                                 | (a == GridAlignment::taCenter ? Qt::AlignHCenter
                                    : a == GridAlignment::taRightJustify ? Qt::AlignRight : Qt::AlignLeft));
        header->setFont(column->Title().Font());
    }
    refreshing_ = false;
}

void DataGrid::refreshTitles()
{
    for (int c = 0; c < ColCount(); ++c)
        refreshTitle(c);
}

void DataGrid::syncColumns()
{
    while (columns_->Count() > ColCount())
        columns_->Delete(columns_->Count() - 1);
    while (columns_->Count() < ColCount())
        columns_->Add();
    refreshTitles();
}

void DataGrid::applyOptions()
{
    setEditTriggers(options_ & GridOption::goEditing
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                              | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(options_ & GridOption::goRowSelect ? SelectRows : SelectItems);
    setSelectionMode(options_ & GridOption::goRangeSelect ? ContiguousSelection : SingleSelection);
    horizontalHeader()->setSectionResizeMode(options_ & GridOption::goColSizing ? QHeaderView::Interactive
                                                                                 : QHeaderView::Fixed);
    setShowGrid(options_ & (GridOption::goVertLine | GridOption::goHorzLine));
    setTabKeyNavigation(options_ & GridOption::goTabs);
    horizontalHeader()->setSectionsMovable(options_ & GridOption::goColMoving);
}

void DataGrid::applyFixedRows()
{
    // The first fixed row is shown by the header so that it stays in view.
    horizontalHeader()->setVisible(fixedRows_ > 0);
    if (RowCount() > 0)
        setRowHidden(0, fixedRows_ > 0);
}

void DataGrid::closeOpenEditor()
{
    if (!editor_)
        return;
    QPointer<DataGridCellEditor> e = editor_;
    commitData(e);
    if (e)
        closeEditor(e, QAbstractItemDelegate::NoHint);
    editor_ = nullptr;
}

void DataGrid::ShowEditor()
{
    const QModelIndex index = currentIndex();
    if (index.isValid() && state() != EditingState)
        edit(index, AllEditTriggers, nullptr);
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == editor_)
        editor_ = nullptr;
    QTableWidget::closeEditor(editor, hint);
}

bool DataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (index.isValid() && isFixed(index.column(), index.row()))
        return false;
    return QTableWidget::edit(index, trigger, event);
}

bool DataGrid::CanEditAcceptKey(QChar) const
{
    return true;
}

bool DataGrid::CanEditModify() const
{
    if (!(options_ & GridOption::goEditing))
        return false;
    const int c = editor_ ? editor_->Col() : currentColumn();
    const GridColumn *column = columns_->Items(c);
    return !column || !column->ReadOnly();
}

void DataGrid::EditButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick();
}

QString DataGrid::GetEditMask(int c, int r)
{
    QString mask;
    if (const GridColumn *column = columns_->Items(c))
        mask = column->EditMask();
    if (OnGetEditMask)
        OnGetEditMask(c, r, mask);
    return mask;
}

void DataGrid::CommitEditor(DataGridCellEditor *editor)
{
    if (!editor || !editor->isModified())
        return;
    const int c = editor->Col();
    const int r = editor->Row();
    editor->setModified(false);
    if (c < 0 || c >= ColCount() || r < 0 || r >= RowCount())
        return;
    const GridColumn *column = columns_->Items(c);
    const GridColumnFormat format = column ? column->Format() : GridColumnFormat::cfString;
    const QString text = editor->text();
    QString value = text;
    bool ok = true;
    if (format == GridColumnFormat::cfNumber) {
        double v = 0;
        ok = TryStrToFloat(text, v);
        if (ok)
            value = FloatToStr(v);
    } else if (format == GridColumnFormat::cfDate) {
        QDate d;
        if (!text.isEmpty() && QStringLiteral("NTHJD").contains(text[0].toUpper()))
            value = FormatShortDate(QDate::currentDate());
        else if ((ok = TryStrToDate(text, d)))
            value = FormatShortDate(d);
    }
    if (!ok) {
        Beep();
        SetCells(c, r, editor->StartText());
        editor->setText(editor->StartText());
        return;
    }
    SetCells(c, r, value);
    editor->setText(value);
    editor->setStartText(value);
    if (OnUserChanged)
        OnUserChanged(c, r);
}

void DataGrid::AppendRow()
{
    if (BeforeInsert)
        BeforeInsert();
    setRowCount(RowCount() + 1);
    viewport()->update();
}

void DataGrid::InsertRow(int aRow)
{
    aRow = qBound(fixedRows_, aRow, RowCount());
    if (BeforeInsert)
        BeforeInsert();
    const bool reopen = editor_;
    closeOpenEditor();
    insertRow(aRow);
    setRowHeight(aRow, defaultRowHeight_);
    if (reopen && (options_ & GridOption::goAlwaysShowEditor))
        ShowEditor();
}

void DataGrid::DeleteRow(int aRow)
{
    if (aRow < fixedRows_ || aRow >= RowCount())
        return;
    if (BeforeDelete)
        BeforeDelete();
    const bool reopen = editor_;
    closeOpenEditor();
    if (RowCount() - fixedRows_ <= 1 || (rowCountMin_ > 0 && rowCountMin_ >= RowCount())) {
        for (int c = fixedCols_; c < ColCount(); ++c)
            SetCells(c, aRow, QString());
    } else {
        removeRow(aRow);
    }
    if (reopen && (options_ & GridOption::goAlwaysShowEditor))
        ShowEditor();
}

void DataGrid::MoveColumn(int from, int to)
{
    if (from < 0 || from >= ColCount() || to < 0 || to >= ColCount() || from == to)
        return;
    closeOpenEditor();
    const int width = columnWidth(from);
    for (int r = 0; r < RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < ColCount(); ++c)
            row << Cells(c, r);
        row.move(from, to);
        for (int c = qMin(from, to); c <= qMax(from, to); ++c)
            SetCells(c, r, row[c]);
    }
    QList<int> widths;
    for (int c = 0; c < ColCount(); ++c)
        widths << columnWidth(c);
    widths.move(from, to);
    widths[to] = width;
    for (int c = qMin(from, to); c <= qMax(from, to); ++c)
        setColumnWidth(c, widths[c]);
    columns_->Move(from, to);
    refreshTitles();
    viewport()->update();
}

bool DataGrid::TakesRowKey(const QKeyEvent *event) const
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const int r = currentRow();
    const int c = currentColumn();
    const bool lastRow = r == RowCount() - 1;
    if (dataGridOptions_ & DataGridOption::dgoAppendRow) {
        if (key == Qt::Key_Tab && !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && lastRow
            && c == ColCount() - 1)
            return true;
        if (key == Qt::Key_Down && !ctrl && lastRow)
            return true;
    }
    if (ctrl && key == Qt::Key_Insert && (dataGridOptions_ & DataGridOption::dgoInsertRow))
        return true;
    if (ctrl && key == Qt::Key_Delete && (dataGridOptions_ & DataGridOption::dgoDeleteRow))
        return true;
    return false;
}

void DataGrid::ForwardKeyFromEditor(QKeyEvent *event)
{
    closeOpenEditor();
    // The editor opens again after the key has moved, not on the cell it left.
    forwarding_ = true;
    setFocus();
    forwarding_ = false;
    const int key = event->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(options_ & GridOption::goTabs)) {
        focusNextPrevChild(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    QKeyEvent copy(QEvent::KeyPress, key, event->modifiers(), event->text());
    keyPressEvent(&copy);
    if ((options_ & GridOption::goEditing) && (options_ & GridOption::goAlwaysShowEditor))
        ShowEditor();
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (TakesRowKey(event)) {
        const int key = event->key();
        const int r = currentRow();
        if (key == Qt::Key_Tab) {
            AppendRow();
            setCurrentCell(r + 1, fixedCols_);
            event->accept();
            return;
        }
        if (key == Qt::Key_Down) {
            AppendRow();
        } else {
            if (key == Qt::Key_Insert)
                InsertRow(r);
            else
                DeleteRow(r);
            event->accept();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void DataGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const GridColumn *column = index.isValid() ? columns_->Items(index.column()) : nullptr;
        if (column && column->PopupMenu()) {
            column->PopupMenu()->popup(event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    QTableWidget::mouseReleaseEvent(event);
}

void DataGrid::paintEvent(QPaintEvent *event)
{
    QTableWidget::paintEvent(event);
    if (bgImage_.isNull())
        return;
    // The picture also fills the client area past the last column and row.
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    const int right = horizontalHeader()->length() - horizontalHeader()->offset();
    int bottom = 0;
    for (int r = 0; r < RowCount(); ++r)
        if (!isRowHidden(r))
            bottom += rowHeight(r);
    bottom -= verticalHeader()->offset();
    const QBrush tile(bgImage_);
    if (right < area.width())
        p.fillRect(QRect(right, 0, area.width() - right, area.height()), tile);
    if (bottom < area.height())
        p.fillRect(QRect(0, bottom, qMin(right, area.width()), area.height() - bottom), tile);
}

void DataGrid::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    if (!bgImage_.isNull())
        viewport()->update();
}

void DataGrid::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    if (!currentIndex().isValid() || isFixed(currentColumn(), currentRow()))
        if (RowCount() > fixedRows_ && ColCount() > fixedCols_)
            setCurrentCell(fixedRows_, fixedCols_);
    if ((options_ & GridOption::goEditing) && (options_ & GridOption::goAlwaysShowEditor) && !forwarding_)
        ShowEditor();
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableWidget::currentChanged(current, previous);
    if ((options_ & GridOption::goEditing) && (options_ & GridOption::goAlwaysShowEditor) && hasFocus())
        QMetaObject::invokeMethod(this, [this] { ShowEditor(); }, Qt::QueuedConnection);
}

void DataGrid::DrawCell(QPainter *painter, const QRect &rect, int c, int r, bool selected, bool focused)
{
    painter->save();
    const QString text = DisplayText(c, r);
    const GridColumn *column = columns_->Items(c);
    GridAlignment alignment = GridAlignment::taLeftJustify;
    QFont font = this->font();
    QColor brush = selected ? palette().color(QPalette::Highlight) : Color();
    QColor pen = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (column) {
        alignment = column->Alignment();
        font = column->Font();
        if (!(focused || (selected && (options_ & GridOption::goRowSelect)))) {
            brush = column->Color();
            pen = palette().color(QPalette::Text);
        }
        if (r < fixedRows_) {
            alignment = column->Title().Alignment();
            font = column->Title().Font();
        }
    }
    const bool fixed = isFixed(c, r);
    if (fixed) {
        brush = FixedColor();
        pen = palette().color(QPalette::ButtonText);
    }
    if (!fixed && !bgImage_.isNull())
        painter->fillRect(rect, QBrush(selected ? bgImageInverted_ : bgImage_));
    else
        painter->fillRect(rect, brush);
    painter->setClipRect(rect);
    painter->setFont(font);
    painter->setPen(pen);
    const Qt::Alignment h = alignment == GridAlignment::taCenter ? Qt::AlignHCenter
                            : alignment == GridAlignment::taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    const QRect textRect = alignment == GridAlignment::taCenter ? rect.adjusted(0, 2, 0, 0) : rect.adjusted(2, 2, -3, 0);
    painter->drawText(textRect, int(h | Qt::AlignTop | Qt::TextSingleLine), text);
    painter->restore();
}

} // namespace sirmon
