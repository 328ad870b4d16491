// Fills a program database with made-up patients and recordings, the same rows
// for the same seed: for benchmarks and for trying the program on a big database.
#pragma once
#include <QString>
#include <cstdint>

namespace sirmon {

class Tdm1;

struct PatientFillOptions
{
    int patients = 1000;
    int recordingsPerPatient = 3;
    std::uint32_t seed = 1;
    int rowsPerTransaction = 20000;   // patients per commit
};

struct PatientFillResult
{
    int patients = 0;
    int recordings = 0;
};

// Inserts through prepared statements in a few large write transactions.
// Raises DbError; what was committed before a failure stays.
PatientFillResult FillPatients(Tdm1 &dm, const PatientFillOptions &options);

// Creates `file` from the schema script (tools/create-database.sh under
// `sourceDir`); false with the reason in `error` when it cannot.
bool CreateDatabaseFile(const QString &sourceDir, const QString &file, QString *error);

} // namespace sirmon
