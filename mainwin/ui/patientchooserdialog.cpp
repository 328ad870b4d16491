/*
 * Shows patients in a single-selection grid and reports the chosen row's code and name. The
 * patients come either from the patient chooser query run on a database or from a model handed in.
 * Both constructors end in build, which wraps the model in a proxy that supplies the column
 * titles, hides the code column and preselects the first row. After the dialog ends with Ok, the
 * caller reads selectedCode and selectedName, and queryError tells whether the query failed.
 */
#include "mainwin/ui/patientchooserdialog.h"
#include "core/dbsql.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMap>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

namespace sirmon {

namespace {

// These are column positions in the source model, so the query or model must deliver code, name
// and mother's name in this order.
enum Column { CodeColumn = 0, NameColumn = 1, MotherColumn = 2 };

// Column titles of the grid, whatever the model calls its columns.
class PatientColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only horizontal display titles set here are replaced; everything else comes from the
        // source model.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_titles.contains(section))
            return m_titles.value(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    // A language file retitles the columns.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) override
    {
        // Rejects vertical headers, other roles and columns outside the model by returning false.
        if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= columnCount())
            return false;
        m_titles.insert(section, value.toString());
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    // The code column gets no title of its own because it is hidden.
    QMap<int, QString> m_titles{{NameColumn, QStringLiteral("Páciens neve")},
                                {MotherColumn, QStringLiteral("Anyja neve")}};
};

} // namespace

PatientChooserDialog::PatientChooserDialog(const QSqlDatabase &db, QWidget *parent) : SmallDialog(parent)
{
    m_query = new QSqlQueryModel(this);
    QSqlQuery q(db);
    q.prepare(dbsql::PatientChooser);
    // Errors from prepare or exec are not raised here; they surface through queryError.
    q.exec();
    m_query->setQuery(std::move(q));
    // All rows are fetched at once, so the grid and its row count cover every patient, not just
    // the first batch.
    while (m_query->canFetchMore())
        m_query->fetchMore();
    build(m_query);
}

PatientChooserDialog::PatientChooserDialog(QAbstractItemModel *model, QWidget *parent) : SmallDialog(parent)
{
    build(model);
}

void PatientChooserDialog::build(QAbstractItemModel *model)
{
    setObjectName(QStringLiteral("ChPaciForm"));
    setWindowTitle(QStringLiteral("Válasszon pácienst"));
    resize(460, 380);

    auto *columns = new PatientColumns(this);
    columns->setSourceModel(model);
    patientGrid = new QTableView(this);
    patientGrid->setObjectName(QStringLiteral("DBGrid1"));
    setComponentClass(patientGrid, "TDBGrid");
    patientGrid->setModel(columns);
    patientGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    patientGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    patientGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    patientGrid->verticalHeader()->hide();
    // The code column is hidden but is still read by selectedCode.
    patientGrid->setColumnHidden(CodeColumn, true);
    patientGrid->horizontalHeader()->setStretchLastSection(true);
    patientGrid->setColumnWidth(NameColumn, 240);
    // An empty list leaves no current row, so selectedCode gives 0 and selectedName gives an empty
    // string.
    if (columns->rowCount() > 0)
        patientGrid->selectRow(0);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("ekgokbtn"));
    setComponentClass(okButton, "TBitBtn");
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Mégsem"), this);
    cancelButton->setObjectName(QStringLiteral("ekgcancelbtn"));
    setComponentClass(cancelButton, "TBitBtn");
    connect(okButton, &QPushButton::clicked, this, [this] { done(DialogResult::Ok); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(DialogResult::Cancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(patientGrid);
    layout->addLayout(buttons);
}

int PatientChooserDialog::selectedCode() const
{
    const QModelIndex current = patientGrid->currentIndex();
    if (!current.isValid())
        return 0;
    // Reads through the proxy at the current row, so the hidden code column is found whichever
    // cell is current.
    return patientGrid->model()->index(current.row(), CodeColumn).data().toInt();
}

QString PatientChooserDialog::selectedName() const
{
    const QModelIndex current = patientGrid->currentIndex();
    if (!current.isValid())
        return QString();
    return patientGrid->model()->index(current.row(), NameColumn).data().toString();
}

QSqlError PatientChooserDialog::queryError() const
{
    // Returns an empty QSqlError when there is no query model.
    return m_query ? m_query->lastError() : QSqlError();
}

} // namespace sirmon
