// Fuzz target of the archive reader and merge. Byte 0 is control: bit 0 reads
// the rest through the bounded inflater (as an archive file is read), else as
// the inflated stream itself. The whole-archive check and the import must
// agree: what the check refuses stores nothing, what it passes imports.
#include "tools/recfuzz/fuzzcheck.h"
#include "archive/archivefile.h"
#include "archive/archivemerge.h"

#include <QBuffer>

using namespace sirmon;

namespace {

using fuzz::check;

// A database that takes everything and knows nobody.
class MemoryStore : public ArchiveStore
{
public:
    bool begin() override { return !std::exchange(open, true); }
    bool commit() override { return std::exchange(open, false); }
    void rollback() override { open = false; }
    QString lastError() const override { return {}; }
    bool findPatientByHeader(const QString &, std::optional<qint32> &code) override { return none(code); }
    bool readPatientNames(qint32, std::optional<StoredPatientNames> &names) override
    {
        names.reset();
        return open;
    }
    bool findPatientByTaj(const QString &, std::optional<qint32> &code) override { return none(code); }
    bool findPatientByNames(const QString &, const QString &, const QString &, std::optional<qint32> &code) override
    {
        return none(code);
    }
    bool insertPatient(const ArchivePatient &p, qint32 &code) override
    {
        storable(p);
        return add(code);
    }
    bool updatePatient(qint32, const ArchivePatient &p) override
    {
        storable(p);
        return open;
    }
    bool findRecording(qint32, std::optional<ArchiveStamp>, qint32, std::optional<StoredRecording> &found) override
    {
        found.reset();
        return open;
    }
    bool insertRecording(qint32, const ArchiveRecording &r, qint32 &code) override
    {
        check(r.ekg.size() <= maxRecordingBytes(r.kind), "stored a recording larger than its kind");
        check(knownRecordingKind(r.kind), "stored a recording of an unknown kind");
        storable(r.ekgDate);
        storable(r.lastModified);
        return add(code);
    }
    bool updateRecording(qint32, const ArchiveRecording &r) override
    {
        storable(r.ekgDate);
        storable(r.lastModified);
        return open;
    }
    bool setPartner(qint32, std::optional<qint32>) override { return open; }

    bool open = false;
    qint32 next = 1;
    int inserts = 0;

private:
    // What the database would refuse only after codes were drawn.
    static void storable(std::optional<ArchiveStamp> s)
    {
        check(!s || (*s >= kFirstDatabaseStamp && *s <= kLastDatabaseStamp), "stored a date no database holds");
    }
    static void storable(const ArchivePatient &p)
    {
        storable(p.born);
        check(patientColumnsProblem(p).isEmpty(), "stored a text longer than its column");
    }
    bool none(std::optional<qint32> &code)
    {
        code.reset();
        return open;
    }
    bool add(qint32 &code)
    {
        check(open, "insert outside the transaction");
        code = next++;
        ++inserts;
        return true;
    }
};

// Reads `data` through the same device each time: the raw bytes or their
// inflation bounded to 4 MiB.
template <typename F> bool withStream(const QByteArray &data, bool deflated, F &&f)
{
    QBuffer raw;
    raw.setData(data);
    raw.open(QIODevice::ReadOnly);
    if (!deflated)
        return f(raw);
    InflateDevice inflate(raw, data.size());
    inflate.setMaxOutput(4 << 20);
    const bool ok = f(inflate);
    check(inflate.inflated() <= (4 << 20), "inflated past its bound");
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const bool deflated = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    MemoryStore checkOnly;
    ArchiveImporter checker(checkOnly);
    const bool checked = withStream(bytes, deflated, [&](QIODevice &s) { return checker.checkStream(s); });
    check(checkOnly.inserts == 0 && !checkOnly.open, "the check stored something");
    check(checked || checker.failureMessage() != MessageId::None, "refusal without a message");

    MemoryStore store;
    ArchiveImporter importer(store);
    const bool imported = withStream(bytes, deflated, [&](QIODevice &s) { return importer.importStream(s); });
    check(imported == checked, "the check and the import disagree");
    check(!store.open, "transaction left open");
    if (!imported)
        check(importer.failureMessage() == checker.failureMessage(), "the check and the import fail differently");
    return 0;
}
