/*
 * Exercises two parts of the GDT exchange. findRecordingItem gives the index of the first list
 * item whose text, after its severity prefix, begins with the wanted time stamp, and
 * recordingItemBody strips that prefix. GdtRequestProcessor::apply takes a request, a read-only
 * flag and a doctor name and returns an outcome holding a patient code, a message and a detail
 * text. Against a fixture database it is checked for a GDT number shared by two patients, for
 * refusal in read-only mode and for a write the database rejects.
 */
#include "tests/support/patientfixture.h"

#include "exchange/gdtprocessor.h"
#include "exchange/recordingmatch.h"

using namespace sirmon;

TEST(RecordingMatch, BodyFollowsTheSeverityPrefix)
{
    const QStringList items = {"5 2024-05-01 13:00:00 PC", "  2024-05-01 12:00:00 ERG", "2024-04-30 12:00:00"};
    EXPECT_EQ(findRecordingItem(items, "2024-05-01 12:00:00"), 1);
    // Items 0 and 1 both begin with this date once their prefixes are stripped; the first one
    // wins.
    EXPECT_EQ(findRecordingItem(items, "2024-05-01"), 0);
    EXPECT_EQ(findRecordingItem(items, "2024-04-30 12"), 2);
    EXPECT_EQ(findRecordingItem(items, "2024-05-02"), -1);
    // An empty stamp matches nothing rather than every item.
    EXPECT_EQ(findRecordingItem(items, ""), -1);
    EXPECT_EQ(recordingItemBody("  x"), "x");
    // The two-character "20" comes back whole: a leading digit with no blank after it is not taken
    // as a severity.
    EXPECT_EQ(recordingItemBody("20"), "20");
}

class GdtProcessorTest : public PatientDbTest
{
protected:
    GdtRequest request(int type, const QString &id, const QString &name = {})
    {
        GdtRequest r;
        r.recordType = type;
        r.patientId = id;
        r.name = name;
        return r;
    }
};

TEST_F(GdtProcessorTest, ShowRequestTakesTheOldestPatientOfTheNumberAndUpdatesThemAll)
{
    const qint32 a = addPatient(QStringLiteral("A"), QStringLiteral("a"));
    const qint32 b = addPatient(QStringLiteral("B"), QStringLiteral("b"));
    // Both patients now share GDT number 9, so the show request below finds two rows.
    ddl(QStringLiteral("update patient set gdt_id='9'"));
    GdtRequestProcessor p(*dm);
    GdtRequest r = request(6311, QStringLiteral("9"), QStringLiteral("  Közös  "));
    const GdtOutcome o = p.apply(r, false, {});
    ASSERT_TRUE(o.ok()) << o.detail.toStdString();
    EXPECT_EQ(o.patientCode, std::min(a, b));
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where name='Közös'")), "2");

    // Read-only: found, nothing written; unknown number refused.
    r.name = QStringLiteral("Más");
    EXPECT_EQ(p.apply(r, true, {}).patientCode, std::min(a, b));
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where name='Közös'")), "2");
    // An unknown number would need a new patient, and read-only mode refuses that.
    EXPECT_EQ(p.apply(request(6311, QStringLiteral("10"), QStringLiteral("X")), true, {}).message, MessageId::GdtDatabaseReadOnly);
}

TEST_F(GdtProcessorTest, FailedWriteLeavesNothingAndSaysWhy)
{
    // The trigger raises an exception before any insert into PATIENT, so creating the patient for
    // request 6302 must fail.
    ddl(QStringLiteral("create exception E_TEST_FAIL 'refused by the test'"));
    ddl(QStringLiteral("create trigger PATIENT_BI_TEST for PATIENT before insert as begin "
                       "exception E_TEST_FAIL; end"));
    GdtRequestProcessor p(*dm);
    const GdtOutcome o = p.apply(request(6302, QStringLiteral("1"), QStringLiteral("Név")), false, "Dr. X");
    EXPECT_EQ(o.message, MessageId::GdtOtherError);
    EXPECT_FALSE(o.detail.isEmpty());
    EXPECT_EQ(count(QStringLiteral("patient")), 0);
    // The failed write is rolled back and no transaction stays open.
    EXPECT_FALSE(dm->inWriteTransaction());
}
