// The records of one stress test as the test makes them: kept in memory in
// the order made, copied block by block into a private temporary file, and
// stored at the end as one recording row in one short write transaction.
#pragma once
#include "stress/stressinterfaces.h"
#include "stress/stressstorehost.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace sirmon {

class StressRecordStore : public StressRecords
{
public:
    explicit StressRecordStore(StressStoreHost &host) : m_host(host) {}
    ~StressRecordStore() override;

    void attach(const StressRecordSources &sources) override { m_sources = sources; }
    void beginTest() override;
    void storeAnalysisRecord(const std::uint8_t *analysis, int size) override;
    void storeSnapshot(int timeMs, int load) override;
    void fixDemoSnapshots() override;
    void writeFinalRecords(const StressEngine &engine) override;
    bool storeTest(const StressEngine &engine, const QString &comment) override;
    void discard() override;

    // ergoRecordList: the blocks in the order made.
    const std::vector<QByteArray> &records() const { return ergoRecordList; }
    // The temporary copy ("" before a test begins).
    QString copyPath() const { return m_copy.fileName(); }
    // The row the last successful store made (-1: none).
    qint32 storedCode() const { return m_storedCode; }

private:
    void append(const QByteArray &listBlock, const QByteArray &copyBlock);
    void removeCopy();

    StressStoreHost &m_host;
    StressRecordSources m_sources;
    std::vector<QByteArray> ergoRecordList;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    QFile m_copy;
    bool m_copyFailureLogged = false;
    bool m_storeFailed = false;
    qint32 m_storedCode = -1;
};

} // namespace sirmon
