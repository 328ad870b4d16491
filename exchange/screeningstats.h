// The screening statistics: one row per analysed recording that is linked to a
// partner recording, with the patient's study data, the recorder's intervals,
// per-lead measurements and statements and the partner's rating, written as an
// Excel 5 workbook or as a comma-separated text.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace sirmon {

class Database;
class XlsWriterBase;

constexpr int ScreeningColumns = 194;

// The 194 column headers of the workbook.
const QStringList &screeningHeaders();

struct ScreeningRow
{
    // Patient.
    QString screeningCode, sex, name, firstName, mother, taj;
    QDateTime born;        // invalid when not stored
    // Recording.
    QDateTime recorded;    // invalid when not stored
    QString suspAll, suspRhythm, suspDepol, suspRepol;
    // Measurements and statements of the parse; false when the parse refused the block.
    bool parsed = false;
    int heartRate = 0, qrsDuration = 0, pqInterval = 0, qtInterval = 0, qtcInterval = 0;
    // [group][lead], leads I, II, III, aVR, aVL, aVF, V1..V6; the groups Qdur,
    // SDur and QR hold the stored whole numbers.
    std::array<std::array<double, 12>, 12> measures{};
    QStringList rhythm, depol, repol;   // at most five each
    // Partner.
    double height = 0, weight = 0;
    QString partnerSuspAll, partnerSuspRhythm, partnerSuspDepol, partnerSuspRepol;
    QStringList partnerRhythm, partnerDepol, partnerRepol;   // at most five each
    QString comment;
};

// Walks every listed patient's analysed recordings by date and gives a row
// for each one whose partner recording exists. Raises DbError.
class ScreeningWalk
{
public:
    explicit ScreeningWalk(Database &dm) : m_dm(dm) {}
    void run(const QList<qint32> &patientCodes, const std::function<void(const ScreeningRow &)> &onRow);
    // Runs before each statement with its text (tests fail a statement here).
    std::function<void(const QString &sql)> beforeQuery;

private:
    Database &m_dm;
};

// Cells of the workbook: the widths and the header row, and one data row.
void writeScreeningHead(XlsWriterBase &xls);
void writeScreeningRow(XlsWriterBase &xls, int row, const ScreeningRow &r);

// The text variant: its header line, and one line of a row (each with CR LF),
// in Windows-1250.
QByteArray screeningCsvHeader();
QByteArray screeningCsvLine(const ScreeningRow &r);

} // namespace sirmon
