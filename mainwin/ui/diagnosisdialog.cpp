/*
 * Builds the diagnosis check window: three checkable lists, one per statement group, on tabs in
 * Page order. Each item carries its statement number as Qt::UserRole data, so items are found by
 * number, not by row. DiagnosisStatementEditor::editStatements pre-checks the request's numbers,
 * decides which groups must keep a check, runs the window modally and reads back every listed and
 * checked number per group. OK goes through confirmStatements, which keeps the window open until
 * the rhythm group and each required group has a check.
 */
#include "mainwin/ui/diagnosisdialog.h"
#include "core/texttables.h"
#include "core/ui/accentrows.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

namespace sirmon {

namespace {

// Statement 0 of each group is the analysis's own remark and repolarisation
// 49 is not a statement, so neither is offered.
template <std::size_t N>
QListWidget *statementList(const std::array<QString, N> &texts, int last, const char *name)
{
    // Created without a parent; addTab in the constructor reparents it into the tab widget.
    auto *list = new QListWidget;
    list->setObjectName(QLatin1String(name));
    list->setItemDelegate(new AccentRowDelegate(list));
    // The caller gives the last statement number, inclusive; numbering starts at 1.
    for (int i = 1; i <= last; ++i) {
        const QString &text = texts[size_t(i)];
        // Blank texts are skipped, so row and number can differ: with text 3 blank, statement 4
        // sits in row 2. This is why lookups go through Qt::UserRole.
        if (text.trimmed().isEmpty())
            continue;
        auto *item = new QListWidgetItem(text, list);
        item->setData(Qt::UserRole, i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

bool anyChecked(const QListWidget *list)
{
    return !DiagnosisDialog::checkedStatements(list).isEmpty();
}

} // namespace

DiagnosisDialog::DiagnosisDialog(QWidget *parent) : SmallDialog(parent)
{
    setObjectName(QStringLiteral("ChDiagForm"));
    setWindowTitle(QStringLiteral("Diagnózis ellenőrzése"));
    resize(520, 420);

    // Repolarisation stops at 48, which leaves 49 out. The tabs must stay in Page order, since
    // confirmStatements and editStatements select tabs by those values.
    rhythmList = statementList(RhythmTexts, 39, "clb_ritmus");
    depolList = statementList(DepolTexts, 49, "clb_depol");
    repolList = statementList(RepolTexts, 48, "clb_repol");
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    pages->addTab(rhythmList, QStringLiteral("Ritmus"));
    pages->addTab(depolList, QStringLiteral("Depolarizáció"));
    pages->addTab(repolList, QStringLiteral("Repolarizáció"));
    setComponentClass(rhythmList, "TTabSheet", "TabSheet1");
    setComponentClass(depolList, "TTabSheet", "TabSheet2");
    setComponentClass(repolList, "TTabSheet", "TabSheet3");

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("ekgokbtn"));
    setComponentClass(okButton, "TBitBtn");
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Mégsem"), this);
    cancelButton->setObjectName(QStringLiteral("ekgcancelbtn"));
    setComponentClass(cancelButton, "TBitBtn");
    connect(okButton, &QPushButton::clicked, this, &DiagnosisDialog::confirmStatements);
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(DialogResult::Cancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);

    keepPositionIn(QStringLiteral("CHDG"));
}

void DiagnosisDialog::setStatementChecked(QListWidget *list, int number, bool checked)
{
    // Every item with that number is changed; a number with no item, because its text was blank or
    // it is out of range, is ignored.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == number)
            list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QList<int> DiagnosisDialog::checkedStatements(const QListWidget *list)
{
    QList<int> numbers;
    // Numbers come out in row order, which is ascending, since items are added with increasing
    // numbers.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            numbers.append(list->item(i)->data(Qt::UserRole).toInt());
    return numbers;
}

void DiagnosisDialog::confirmStatements()
{
    // Rhythm is required unconditionally, and the groups are tested in tab order, so only the
    // first group lacking a check is reported. With rhythm empty and a required depolarisation
    // group empty, the rhythm tab is opened.
    int missing = -1;
    if (!anyChecked(rhythmList))
        missing = RhythmPage;
    else if (depolRequired && !anyChecked(depolList))
        missing = DepolPage;
    else if (repolRequired && !anyChecked(repolList))
        missing = RepolPage;
    if (missing < 0) {
        done(DialogResult::Ok);
        return;
    }
    // The window stays open after the message, on the tab that needs a check.
    showMessageDlg(MessageTable[MessageId::SelectDiagnosis], DialogType::Error, DialogButton::Ok);
    pages->setCurrentIndex(missing);
}

StatementEditAnswer DiagnosisStatementEditor::editStatements(QWidget *owner, const StatementEditRequest &request)
{
    // The unique_ptr deletes the form on return, after the answer has been read out of its lists.
    auto form = std::make_unique<DiagnosisDialog>(owner);
    QListWidget *const lists[3] = {form->rhythmList, form->depolList, form->repolList};
    form->pages->setCurrentIndex(request.page);
    for (int l = 0; l < 3; ++l)
        for (int n : request.prechecked[std::size_t(l)])
            DiagnosisDialog::setStatementChecked(lists[l], n, true);
    // Required only when the recording had such a statement on entry.
    form->depolRequired = !DiagnosisDialog::checkedStatements(form->depolList).isEmpty();
    form->repolRequired = !DiagnosisDialog::checkedStatements(form->repolList).isEmpty();
    StatementEditAnswer answer;
    // The lists are read whether or not the user accepted; accepted tells the two apart.
    answer.accepted = form->exec() == DialogResult::Ok;
    for (int l = 0; l < 3; ++l) {
        // listed holds the numbers of every offered item. A listed number that is missing from
        // checked was left unchecked.
        for (int i = 0; i < lists[l]->count(); ++i)
            answer.listed[std::size_t(l)].append(lists[l]->item(i)->data(Qt::UserRole).toInt());
        answer.checked[std::size_t(l)] = DiagnosisDialog::checkedStatements(lists[l]);
    }
    return answer;
}

} // namespace sirmon
