/*
 * Builds the screening statistics rows and writes them out. ScreeningWalk::run reads each
 * patient's row and that patient's analysed recordings in date order. For each recording it reads
 * the partner row, parses the recording's blob through one shared RecordingModel, then adds the
 * partner's tags and comment and hands the finished row to onRow. writeScreeningHead and
 * writeScreeningRow lay those rows out over the 194 workbook columns named by screeningHeaders.
 * screeningCsvHeader and screeningCsvLine give a shorter 14-field text form in Windows-1250. The
 * beforeQuery hook sees the text of every statement the walk opens.
 */
#include "exchange/screeningstats.h"

#include "core/codepage.h"
#include "core/datefmt.h"
#include "core/debuglog.h"
#include "core/database.h"
#include "core/settingsglobals.h"
#include "core/spreadsheet/xlswrite.h"
#include "core/ekgkinds.h"
#include "core/texttables.h"
#include "viewer/recordingmodel.h"
#include "viewer/viewerpages.h"

#include <QSqlQuery>
#include <memory>

namespace sirmon {

namespace {

// run reads the columns by position, so their order here fixes which ScreeningRow field each one
// fills.
const QString PatientRow =
    QStringLiteral("select kidcode,born,sex,name,keresztnev,mother,taj from patient where code=?");
// The kinds come from the program's own table, never from outside. Built on
// first use: the table is another file's static.
const QString &analysedRecordings()
{
    // A function-local static is built on the first call, after AnalysedRecordKinds is set. %1
    // receives that kinds list. A null kutyuid arrives as -1, which is then looked up like any
    // other partner code.
    static const QString sql = QStringLiteral(
        "select code,ekgtype,ekgdate,coalesce(kutyuid,-1) as kutyuid, ekg, suspall,suspdep,susprep,susprit "
        "from ecg where (patientcode=?) and (ekgtype in (%1)) order by ekgdate").arg(AnalysedRecordKinds);
    return sql;
}
// Missing height and weight read as 0, and missing ratings read as a single blank.
const QString PartnerRow = QStringLiteral(
    "select coalesce(kidheight,0) as kidheight,coalesce(kidweight,0) as kidweight,"
    "coalesce(suspall,' ') as suspall,coalesce(suspdep,' ') as suspdep,coalesce(susprep,' ') as susprep,"
    "coalesce(susprit,' ') as susprit from ecg where code=?");
// Each tag query sorts by text, so the first five tags kept by firstFive are the alphabetically
// first ones.
const QString PartnerRhythmTags = QStringLiteral(
    "select dg.dgritmus_txt as diagtxt from ecg_dgritmus edg,dgritmus dg where edg.ECG_CODE=? "
    "and edg.DGritmus_ID=dg.DGritmus_ID order by dg.DGritmus_txt");
const QString PartnerDepolTags = QStringLiteral(
    "select dg.dgdepol_txt as diagtxt from ecg_dgdepol edg,dgdepol dg where edg.ECG_CODE=? "
    "and edg.DGDEPOL_ID=dg.DGDEPOL_ID order by dg.DGDEPOL_txt");
const QString PartnerRepolTags = QStringLiteral(
    "select dg.dgrepol_txt as diagtxt from ecg_dgrepol edg,dgrepol dg where edg.ECG_CODE=? "
    "and edg.DGrEPOL_ID=dg.DGrEPOL_ID order by dg.DGrEPOL_txt");
const QString PartnerComment = QStringLiteral("select comment from ecg where CODE=?");

// Columns 0..10 hold the patient and interval fields, so measure group g, column c goes to column
// 11 + 12*g + c.
constexpr int FirstMeasureColumn = 11;
// Groups 9..11 come from leadMeasurementsRaw; groups 0..8 come from leadMeasurements.
constexpr int FirstStoredWholeGroup = 9;   // Qdur, SDur, QR

// Workbook formats of the screening writer.
constexpr int DateFormat = 0, BoldFormat = 1, PlainFormat = 2;

// Measurement records run V1..V6, I, II, III, aVR, aVL, aVF; the columns I..aVF, V1..V6.
constexpr std::array<BeatLead, 12> ColumnLeads = {BeatI,  BeatII, BeatIII, BeataVR, BeataVL, BeataVF,
                                                  BeatV1, BeatV2, BeatV3,  BeatV4,  BeatV5,  BeatV6};

// One row of analysedRecordings, kept in memory so that the recording query is finished before any
// partner query opens.
struct Recording
{
    qint32 code = 0;
    int type = 0;
    QDateTime recorded;
    // The partner's ecg code, or -1 when none is stored.
    qint32 partner = -1;
    QByteArray blob;
    QString suspAll, suspDepol, suspRepol, suspRhythm;
};

// Keeps the texts whose level is 1..3, in array order, and stops at five. Example: levels
// {0,2,4,1} give texts[1] and texts[3].
template <std::size_t N>
QStringList statementTexts(const std::array<std::int32_t, N> &levels, const std::array<QString, N> &texts)
{
    QStringList out;
    for (std::size_t i = 0; i < N && out.size() < 5; ++i)
        if (levels[i] >= 1 && levels[i] <= 3)
            out << texts[i];
    return out;
}

// A single blank stands in for an empty rating in the partner columns.
QString blankWhenEmpty(const QString &s)
{
    return s.isEmpty() ? QStringLiteral(" ") : s;
}

// Quotes a field only when it holds a comma, a quote, CR or LF, and doubles inner quotes. Example:
// a"b,c becomes "a""b,c".
QString csvField(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s;
    QString quoted = s;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Fifteen significant digits in 'g' form. Example: 0.1 gives "0.1".
QString number(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

// 11 fixed headers plus 12×12 measures make 155. Then 4 + 15 + 4 + 15 + 1 make 194, matching
// ScreeningColumns and the column numbers in writeScreeningRow.
const QStringList &screeningHeaders()
{
    static const QStringList headers = [] {
        QStringList h = {QStringLiteral("PatientID"), QStringLiteral("Felv. Datum"), QStringLiteral("Szül. dátum"),
                         QStringLiteral("Neme"),      QStringLiteral("Magasság"),    QStringLiteral("Súly"),
                         QStringLiteral("HR"),        QStringLiteral("QRSd"),        QStringLiteral("PQ"),
                         QStringLiteral("QT"),        QStringLiteral("QTc")};
        const char *measures[] = {"PPL", "PMI", "Q", "R1", "R2", "S", "ST", "TPL", "TMI", "Qdur", "SDur", "QR"};
        const char *leads[] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
        // Measures form the outer loop and leads the inner one, so header 11 + 12*g + c names
        // group g on column c.
        for (const char *m : measures)
            for (const char *l : leads)
                h << QStringLiteral("%1(%2)").arg(QLatin1String(m), QLatin1String(l));
        h << QStringLiteral("M_SA_All") << QStringLiteral("M_SA_Rit") << QStringLiteral("M_SA_Dep")
          << QStringLiteral("M_SA_Rep");
        for (const char *group : {"M_Rit", "M_Dep", "M_Rep"})
            for (int i = 1; i <= 5; ++i)
                h << QStringLiteral("%1_%2").arg(QLatin1String(group)).arg(i);
        h << QStringLiteral("H_SA_All") << QStringLiteral("H_SA_Rit") << QStringLiteral("H_SA_Dep")
          << QStringLiteral("H_SA_Rep");
        for (const char *group : {"H_Rit", "H_Dep", "H_Rep"})
            for (int i = 1; i <= 5; ++i)
                h << QStringLiteral("%1_%2").arg(QLatin1String(group)).arg(i);
        h << QStringLiteral("Orv. megjegyzés");
        return h;
    }();
    return headers;
}

void ScreeningWalk::run(const QList<qint32> &patientCodes, const std::function<void(const ScreeningRow &)> &onRow)
{
    // Every statement goes through this helper so that beforeQuery sees it before it opens.
    auto open = [this](const QString &sql, qint32 code) {
        if (beforeQuery)
            beforeQuery(sql);
        return m_dm.openSql(sql, {code});
    };
    // Stops reading after five rows, matching the five columns each tag list gets.
    auto firstFive = [&](const QString &sql, qint32 code) {
        QStringList out;
        QSqlQuery q = open(sql, code);
        for (; q.isValid() && out.size() < 5; q.next())
            out << q.value(0).toString();
        q.finish();
        return out;
    };
    // The parse's buffers are large: one model for the whole walk.
    auto model = std::make_unique<RecordingModel>();
    // The UseDUMCNR setting is read once, so it stays the same for the whole walk.
    model->useDUMCNR = UseDUMCNR;

    for (qint32 patient : patientCodes) {
        ScreeningRow base;
        {
            QSqlQuery q = open(PatientRow, patient);
            // A patient without a row gives no output rows; the walk goes on to the next code.
            if (!q.isValid())
                continue;   // deleted by another workstation meanwhile
            base.screeningCode = q.value(0).toString();
            base.born = q.value(1).toDateTime();
            base.sex = q.value(2).toString();
            base.name = q.value(3).toString();
            base.firstName = q.value(4).toString();
            base.mother = q.value(5).toString();
            base.taj = q.value(6).toString();
            q.finish();
        }
        QList<Recording> recordings;
        {
            QSqlQuery q = open(analysedRecordings(), patient);
            for (; q.isValid(); q.next()) {
                Recording r;
                r.code = q.value(0).toInt();
                r.type = q.value(1).toInt();
                r.recorded = storedRecordingTime(q.value(2));
                r.partner = q.value(3).toInt();
                r.blob = q.value(4).toByteArray();
                r.suspAll = q.value(5).toString();
                r.suspDepol = q.value(6).toString();
                r.suspRepol = q.value(7).toString();
                r.suspRhythm = q.value(8).toString();
                recordings.push_back(std::move(r));
            }
            q.finish();
        }
        for (const Recording &rec : recordings) {
            // Each recording starts from a copy of the patient fields.
            ScreeningRow row = base;
            {
                QSqlQuery q = open(PartnerRow, rec.partner);
                // Without a partner row the recording gives no output row, and the parse is
                // skipped.
                if (!q.isValid())
                    continue;
                row.height = q.value(0).toDouble();
                row.weight = q.value(1).toDouble();
                row.partnerSuspAll = blankWhenEmpty(q.value(2).toString());
                row.partnerSuspDepol = blankWhenEmpty(q.value(3).toString());
                row.partnerSuspRepol = blankWhenEmpty(q.value(4).toString());
                row.partnerSuspRhythm = blankWhenEmpty(q.value(5).toString());
                q.finish();
            }
            row.recorded = rec.recorded;
            row.suspAll = rec.suspAll;
            row.suspRhythm = rec.suspRhythm;
            row.suspDepol = rec.suspDepol;
            row.suspRepol = rec.suspRepol;

            // A view of the blob, not a copy; rec outlives its use within this iteration.
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(rec.blob.constData()),
                                                      std::size_t(rec.blob.size()));
            const int kind = slotKindOf(rec.type, 1);
            // Clears every slot and all measurements, so values from the previous recording cannot
            // remain in this row when a parse fills only part of the model.
            for (int s = 0; s < RecordingSlots; ++s)
                model->clearSlot(s);
            model->clearMeasurements();
            // Loads into slot 1, the same slot whose statements are read below.
            const RecordingError e = model->loadAndParse(1, bytes, kind, twelveLeadOf(kind, bytes.size()), true);
            // On failure, parsed stays false and the measures stay zero. The row is still given
            // with its partner data.
            if (e.ok()) {
                row.parsed = true;
                row.heartRate = model->heartRate;
                row.qrsDuration = model->qrsDuration;
                row.pqInterval = model->pqInterval;
                row.qtInterval = model->qtInterval;
                row.qtcInterval = model->qtcInterval;
                for (int g = 0; g < 12; ++g) {
                    for (int c = 0; c < 12; ++c) {
                        const std::size_t lead = std::size_t(ColumnLeads[std::size_t(c)]);
                        // The raw groups hold whole numbers and are widened to double.
                        row.measures[std::size_t(g)][std::size_t(c)] =
                            g >= FirstStoredWholeGroup ? double(model->leadMeasurementsRaw[lead][std::size_t(g)])
                                                       : model->leadMeasurements[lead][std::size_t(g)];
                    }
                }
                const SlotRecording &slot = model->slotRecordings[1];
                row.rhythm = statementTexts(slot.rhythmLevels, RhythmTexts);
                row.depol = statementTexts(slot.depolLevels, DepolTexts);
                row.repol = statementTexts(slot.repolLevels, RepolTexts);
            } else {
                // The reason is logged with the recording code, and the walk continues.
                writeDebugLog(QStringLiteral("screening statistics: recording %1 not parsed: %2")
                                  .arg(rec.code)
                                  .arg(QString::fromStdString(e.message)));
            }

            // The partner's tags are read whether or not the parse succeeded.
            row.partnerRhythm = firstFive(PartnerRhythmTags, rec.partner);
            row.partnerDepol = firstFive(PartnerDepolTags, rec.partner);
            row.partnerRepol = firstFive(PartnerRepolTags, rec.partner);
            {
                QSqlQuery q = open(PartnerComment, rec.partner);
                // The comment is empty when the partner row is gone.
                row.comment = q.isValid() ? q.value(0).toString() : QString();
                q.finish();
            }
            onRow(row);
        }
    }
}

void writeScreeningHead(XlsWriterBase &xls)
{
    // Column widths are set before any cell is written; the header goes in row 0, so data rows are
    // expected from row 1.
    xls.setColWidth(0, 4, PlainFormat, 3000);
    xls.setColWidth(6, 6, PlainFormat, 2500);
    const QStringList &h = screeningHeaders();
    for (int c = 0; c < h.size(); ++c)
        xls.writeString(c, 0, BoldFormat, h[c]);
}

void writeScreeningRow(XlsWriterBase &xls, int row, const ScreeningRow &r)
{
    auto text = [&](int col, const QString &s) {
        // A cell holds 255 bytes: a longer text (a partner's long comment)
        // is cut rather than ending the whole export.
        const QString fitting = xls.fittingCellText(s);
        if (fitting.size() < s.size())
            writeDebugLog(QStringLiteral("screening export: row %1, column %2 cut from %3 to %4 characters")
                              .arg(row)
                              .arg(col)
                              .arg(s.size())
                              .arg(fitting.size()));
        xls.writeString(col, row, PlainFormat, fitting);
    };
    auto num = [&](int col, double v) { xls.writeNumber(col, row, PlainFormat, v); };
    // An invalid date leaves the cell empty instead of writing serial zero.
    auto date = [&](int col, const QDateTime &d) {
        // An empty cell, not the spreadsheet's day zero.
        if (d.isValid())
            xls.writeNumber(col, row, DateFormat, xlsDateSerial(d));
    };
    // At most five items go into consecutive columns; the columns after a shorter list stay empty.
    auto list = [&](int first, const QStringList &items) {
        for (int i = 0; i < items.size() && i < 5; ++i)
            text(first + i, items[i]);
    };

    text(0, r.screeningCode);
    date(1, r.recorded);
    date(2, r.born);
    text(3, r.sex);
    num(4, r.height);
    num(5, r.weight);
    // An unparsed recording leaves columns 6..154 empty.
    if (r.parsed) {
        num(6, r.heartRate);
        num(7, r.qrsDuration);
        num(8, r.pqInterval);
        num(9, r.qtInterval);
        num(10, r.qtcInterval);
        for (int g = 0; g < 12; ++g)
            for (int c = 0; c < 12; ++c)
                num(FirstMeasureColumn + 12 * g + c, r.measures[std::size_t(g)][std::size_t(c)]);
    }
    text(155, r.suspAll);
    text(156, r.suspRhythm);
    text(157, r.suspDepol);
    text(158, r.suspRepol);
    list(159, r.rhythm);
    list(164, r.depol);
    list(169, r.repol);
    text(174, r.partnerSuspAll);
    text(175, r.partnerSuspRhythm);
    text(176, r.partnerSuspDepol);
    text(177, r.partnerSuspRepol);
    list(178, r.partnerRhythm);
    list(183, r.partnerDepol);
    list(188, r.partnerRepol);
    text(193, r.comment);
}

QByteArray screeningCsvHeader()
{
    // The text form has its own 14 columns; the blanks after some commas are part of those header
    // names.
    return encodeText(QStringLiteral("Név,Anyja neve,Szül. dátum,TAJ,Klin. kód,Neme, Felv. dátum, Súly, "
                                     "Magasság, HR, R(I),R(II),R(V1),R(V6)\r\n"),
                      CodePage::Windows1250);
}

QByteArray screeningCsvLine(const ScreeningRow &r)
{
    // Group 3 is the "R1" measure in the header order.
    constexpr std::size_t R1 = 3;
    QStringList f;
    // Weight precedes height here, matching the header line; an invalid date gives an empty field.
    f << csvField(r.name.trimmed() + QLatin1Char(' ') + r.firstName.trimmed()) << csvField(r.mother)
      << (r.born.isValid() ? formatShortDate(r.born.date()) : QString()) << csvField(r.taj) << csvField(r.screeningCode)
      << csvField(r.sex) << (r.recorded.isValid() ? formatDateTimeStr(r.recorded) : QString()) << number(r.weight)
      << number(r.height);
    if (r.parsed) {
        f << QString::number(r.heartRate);
        // Indices 0, 1, 6 and 11 select I, II, V1 and V6 in the ColumnLeads order.
        for (int c : {0, 1, 6, 11})   // I, II, V1, V6
            f << number(r.measures[R1][std::size_t(c)]);
    } else {
        // Five empty fields keep an unparsed line at the 14 fields of the header.
        f << QString() << QString() << QString() << QString() << QString();
    }
    return encodeText(f.join(QLatin1Char(',')) + QStringLiteral("\r\n"), CodePage::Windows1250);
}

} // namespace sirmon
