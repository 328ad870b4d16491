// The exports for analysis programs: raw recordings as fixed-size
// four-channel files, and the screening statistics.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <utility>

namespace sirmon {

class MainWindow;

// What the raw export and the screening statistics ask beyond message boxes;
// tests answer here.
struct ExportSeams
{
    // statisticsSaveDialog: the file chosen and its filter (1 spreadsheet, 2 text);
    // an empty name when the user cancels.
    std::function<std::pair<QString, int>()> statisticsFile;
    // Runs before each statement of the statistics' walk.
    std::function<void(const QString &sql)> beforeStatisticsQuery;
};

class MainWindowExports : public QObject
{
    Q_OBJECT
public:
    // Registers the raw export's and the statistics' entries with `form`.
    explicit MainWindowExports(MainWindow &form);

    // Writes raw recording `code` to file `name`; false (reported) when it
    // could not, false without a message when there is no such recording.
    bool exportRawEcgFile(qint32 code, const QString &name);
    void exportRawRecordings();
    void writeScreeningStatistics();
    ExportSeams seams;

private:
    MainWindow &m_form;
};

} // namespace sirmon
