// Stored exercise protocols: one settings-file section "ErgoPrg<k>" each,
// k = 1..N with N in [Main] ErgoPrgNum, and the check of a protocol's fields
// before it is stored or used.
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace sirmon {

// A protocol as the editor shows it: numbers as their field texts.
struct ErgoProgramFields
{
    QString name;
    int Ergometer = 0;           // index in the ergometer list
    QString loadStart;
    QString loadMax;
    QString loadIncrement;
    QString loadHandIncrement;
    QString loadInterval = QStringLiteral("600");
    bool continuousLoad = false;
    QString recoveryLoad = QStringLiteral("25");
    QString recoveryInterval = QStringLiteral("60");
    int stPoint = 2;               // index of "ST40".."ST80"
    int bloodPressureEvery = 0;                  // 0 none, -1 every stage end, N every N minutes
    friend bool operator==(const ErgoProgramFields &, const ErgoProgramFields &) = default;
};

// The first field whose text is no whole number in its range.
struct FieldProblem
{
    QString field;   // the field's caption
    int min = 0;
    int max = 0;
    QString message() const;
};
std::optional<FieldProblem> checkProgramFields(const ErgoProgramFields &f);

class ErgoProgramStore
{
public:
    // `path`: the settings file (default: the program's).
    explicit ErgoProgramStore(QString path = QString());

    const QString &path() const { return m_path; }
    int count() const;                 // N, read anew
    QStringList names() const;         // Name of sections 1..N, in section order
    // "ErgoPrg<k>" of the first section 1..N whose Name is `name` exactly
    // (case counts), or "".
    QString findProgramSection(const QString &name) const;
    // A section's fields, missing keys with their defaults; nothing when the
    // section does not exist.
    std::optional<ErgoProgramFields> load(const QString &section) const;
    // Writes the fields into `section` and N, in one replacement of the file.
    bool save(const QString &section, const ErgoProgramFields &f, int n);
    // Moves the last section's keys into `section` and erases the last one;
    // N goes down by one. One replacement of the file.
    bool remove(const QString &section);
    QString writeError() const { return m_error; }

    static QString sectionName(int k) { return QStringLiteral("ErgoPrg%1").arg(k); }

private:
    QString m_path;
    QString m_error;
};

} // namespace sirmon
