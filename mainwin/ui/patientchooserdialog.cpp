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

enum Column { CodeColumn = 0, NameColumn = 1, MotherColumn = 2 };

// Column titles of the grid, whatever the model calls its columns.
class PatientColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_titles.contains(section))
            return m_titles.value(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    // A language file retitles the columns.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) override
    {
        if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= columnCount())
            return false;
        m_titles.insert(section, value.toString());
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    QMap<int, QString> m_titles{{NameColumn, QStringLiteral("Páciens neve")},
                                {MotherColumn, QStringLiteral("Anyja neve")}};
};

} // namespace

PatientChooserDialog::PatientChooserDialog(const QSqlDatabase &db, QWidget *parent) : SmallDialog(parent)
{
    m_query = new QSqlQueryModel(this);
    QSqlQuery q(db);
    q.prepare(dbsql::PatientChooser);
    q.exec();
    m_query->setQuery(std::move(q));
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
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    setComponentClass(DBGrid1, "TDBGrid");
    DBGrid1->setModel(columns);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setColumnHidden(CodeColumn, true);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(NameColumn, 240);
    if (columns->rowCount() > 0)
        DBGrid1->selectRow(0);

    ekgokbtn = new QPushButton(QStringLiteral("OK"), this);
    ekgokbtn->setObjectName(QStringLiteral("ekgokbtn"));
    setComponentClass(ekgokbtn, "TBitBtn");
    ekgokbtn->setDefault(true);
    ekgcancelbtn = new QPushButton(QStringLiteral("Mégsem"), this);
    ekgcancelbtn->setObjectName(QStringLiteral("ekgcancelbtn"));
    setComponentClass(ekgcancelbtn, "TBitBtn");
    connect(ekgokbtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ekgcancelbtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ekgokbtn);
    buttons->addWidget(ekgcancelbtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1);
    layout->addLayout(buttons);
}

int PatientChooserDialog::selectedCode() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return 0;
    return DBGrid1->model()->index(current.row(), CodeColumn).data().toInt();
}

QString PatientChooserDialog::selectedName() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return QString();
    return DBGrid1->model()->index(current.row(), NameColumn).data().toString();
}

QSqlError PatientChooserDialog::queryError() const
{
    return m_query ? m_query->lastError() : QSqlError();
}

} // namespace sirmon
