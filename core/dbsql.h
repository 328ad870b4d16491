// Statement texts of the data module's shared queries. Values are bound ('?' or
// named placeholders), never spliced in.
#pragma once
#include <QString>

namespace sirmon::dbsql {

inline const QString PatientNames =
    QStringLiteral("select CODE, NAME, KERESZTNEV  from PATIENT order by name, keresztnev");
inline const QString PatientByCode = QStringLiteral("select * from PATIENT where code=:acode");
inline const QString PatientChooser = QStringLiteral(
    "select CODE,NAME||coalesce(' '||KERESZTNEV,'') as name, MOTHER from PATIENT order by name");
inline const QString EcgsOfPatient = QStringLiteral(
    "select CODE, PATIENTCODE, EKGDATE, EKGTYPE, REFERENCIA, PC, KUTYUID from ECG "
    "where PATIENTCODE=:apatientcode order by EKGDATE desc");
inline const QString EcgBlob = QStringLiteral("select EKG  from ECG where CODE=:acode");
inline const QString EcgInsert = QStringLiteral(
    "Insert into ecg (patientcode,ekgdate,comment,referencia,ekg)"
    "values (:apatientcode,:aekgdate,:acomment,:areferencia,:aekg) returning CODE");
inline const QString OneEcg = QStringLiteral(
    "select CODE, PATIENTCODE, EKGDATE, EKGTYPE, COMMENT, KUTYUID, coalesce(PC,'F') PC, "
    "coalesce(REFERENCIA,'F') referencia, EKG from ECG where CODE=:acode");

// The generators' current values. Not a way to learn a new key: another
// attachment may have drawn from the generator in between; inserts use RETURNING.
inline const QString PatientGeneratorValue =
    QStringLiteral("select GEN_ID(GEN_patient_code,0) from RDB$DATABASE");
inline const QString EcgGeneratorValue =
    QStringLiteral("select GEN_ID(GEN_ecg_code,0) from RDB$DATABASE");

inline const QString EcgCodeByDeviceId = QStringLiteral("select code from ecg where kutyuid=?");
inline const QString PatientHeight = QStringLiteral("select height from patient where code=?");
inline const QString PatientWeight = QStringLiteral("select weight from Patient where code=?");

inline const QString DatabaseCharacterSet =
    QStringLiteral("select rdb$character_set_name from rdb$database");

// The collation of the patient's name: lists and filters rely on its Hungarian order.
inline const QString PatientNameCollation = QStringLiteral(
    "select c.rdb$collation_name from rdb$relation_fields rf "
    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "join rdb$collations c on c.rdb$character_set_id = f.rdb$character_set_id "
    " and c.rdb$collation_id = coalesce(rf.rdb$collation_id, f.rdb$collation_id, 0) "
    "where rf.rdb$relation_name = 'PATIENT' and rf.rdb$field_name = 'NAME'");

inline const QString EcgLastModPresent = QStringLiteral(
    "select rdb$field_name from rdb$relation_fields where rdb$relation_name='ECG' "
    "and rdb$field_name='LASTMOD'");
inline const QString AddEcgLastMod = QStringLiteral("alter table ECG add LASTMOD TIMESTAMP");
inline const QString DownloadTablePresent = QStringLiteral(
    "select rdb$field_name from rdb$relation_fields where rdb$relation_name='LETOLT' "
    "and rdb$field_name='FILENAME'");
inline const QString CreateDownloadTable = QStringLiteral(
    "CREATE TABLE letolt ( filename varchar(200), downloaded DATE, status integer, "
    "cstatus varchar(40), PRIMARY KEY (filename,downloaded))");

inline const QString PatientsWithoutHeader = QStringLiteral(
    "select code,name,KERESZTNEV,TAJ,BECENEV,header from patient where (header is null) "
    "or (header='') or (header='HEADERHEADERHEADER')");
inline const QString SetPatientHeader =
    QStringLiteral("update patient set header=? where code=?");
// The same for a patient that still has no header: another workstation may
// have given it one since it was read.
inline const QString SetMissingPatientHeader = QStringLiteral(
    "update patient set header=? where code=? and ((header is null) or (header='') "
    "or (header='HEADERHEADERHEADER'))");

// The patient statements as the start sets them (lines joined by line breaks).
inline const QString PatientInsert = QStringLiteral(
    "insert into PATIENT ( BECENEV, BECENEV2, BORN, COMMENT, DIAGNOSIS, DOCTOR, GDT_ID, \n"
    "HEADER, HEIGHT, KERESZTNEV, KUTYUID, KUTYUPROFILE, MOTHER, NAME, SEX, TAJ, WEIGHT)\n"
    "values ( :abecenev, :abecenev2, :aborn, :acomment, :adiagnosis,\n"
    " :adoctor, :agdt_id, :aheader, :aheight, :akeresztnev, :akutyuid, :akutyuprofile, :amother, "
    ":aname, :asex, :ataj, :aweight)");
inline const QString PatientUpdate = QStringLiteral(
    "update PATIENT set BECENEV=:abecenev, BECENEV2=:abecenev2, BORN=:aborn, COMMENT=:acomment, "
    "DIAGNOSIS=:adiagnosis,\n"
    " DOCTOR=:adoctor, GDT_ID=:agdt_id, HEIGHT=:aheight, HEADER=:aheader,\n"
    "KERESZTNEV=:akeresztnev, KUTYUID=:akutyuid, KUTYUPROFILE=:akutyuprofile,\n"
    "MOTHER=:amother, NAME=:aname, SEX=:asex, TAJ=:ataj, WEIGHT=:aweight\n"
    "where  CODE=:acode");

} // namespace sirmon::dbsql
