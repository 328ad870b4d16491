// The few fields of one patient that the patient-pick window shows.
#pragma once
#include "core/database.h"

#include <QString>
#include <optional>

namespace sirmon {

struct PatientDetails {
    QString name, firstName, born, sex, taj;
};

// The patient `code`, birth date in the short date format; nothing when no
// such patient exists.
std::optional<PatientDetails> readPatientDetails(Database &dm, qint32 code);

} // namespace sirmon
