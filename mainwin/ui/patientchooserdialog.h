// The patient chooser: a read-only list of every patient with the mother's
// name, from which the user picks the one recordings move to.
#pragma once
#include "mainwin/ui/smalldialog.h"

#include <QSqlDatabase>
#include <QSqlError>

class QAbstractItemModel;
class QPushButton;
class QSqlQueryModel;
class QTableView;

namespace sirmon {

class PatientChooserDialog : public SmallDialog
{
    Q_OBJECT
public:
    // Runs the patient query on `db`; the query lives as long as the window.
    explicit PatientChooserDialog(const QSqlDatabase &db, QWidget *parent = nullptr);
    // Shows `model`, whose columns are those of the query.
    explicit PatientChooserDialog(QAbstractItemModel *model, QWidget *parent = nullptr);

    QTableView *patientGrid = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // The patient on the grid's current row; 0 and "" when there is none.
    int selectedCode() const;
    QString selectedName() const;
    // Why the query failed; no error when it ran.
    QSqlError queryError() const;

private:
    void build(QAbstractItemModel *model);

    QSqlQueryModel *m_query = nullptr;
};

} // namespace sirmon
