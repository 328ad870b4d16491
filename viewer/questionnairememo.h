// Lines of the viewer's questionnaire page from the answers a parse found.
#pragma once
#include <QDateTime>
#include <QStringList>
#include <vector>

namespace sirmon {

// Header (now, patient name, recording date, "Panaszok:") and then the text of
// every answered line k (2..95) in order. now is passed in so that tests and
// reports can fix it.
QStringList questionnaireMemoLines(const std::vector<int> &answers, const QString &patientName,
                                   const QDateTime &recorded, const QDateTime &now);

} // namespace sirmon
