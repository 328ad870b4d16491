// Fills a program database with made-up patients and recordings, the same rows
// for the same seed: for benchmarks and for trying the program on a big database.
// The recordings are stored blocks of every kind the recording generator
// writes, each with its own date (2015..2024) as its time stamp and its row's
// EKGDATE, so that each one opens in the viewer.
#pragma once
#include <QString>
#include <cstdint>

namespace sirmon {

class Database;

struct PatientFillOptions
{
    int patients = 1000;
    int recordingsPerPatient = 3;
    std::uint32_t seed = 1;
    int rowsPerTransaction = 20000;   // patients per commit
    // False leaves EKG empty: for benchmarks of lists, where a block per row
    // would only make the database large.
    bool blocks = true;
};

struct PatientFillResult
{
    int patients = 0;
    int recordings = 0;
};

// Inserts through prepared statements in a few large write transactions.
// Raises DbError; what was committed before a failure stays.
PatientFillResult fillDatabaseWithPatients(Database &dm, const PatientFillOptions &options);

// Creates `file` from the schema script (tools/create-database.sh under
// `sourceDir`); false with the reason in `error` when it cannot.
bool createDatabaseFile(const QString &sourceDir, const QString &file, QString *error);

} // namespace sirmon
