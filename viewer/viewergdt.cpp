/*
 * Builds the viewer's GDT answer lines. gdtAnswerFor turns the answer mode and trigger into a yes
 * or no. viewerGdtResultBlock writes the 8402/6200/6201 head and, for kinds that answer findings,
 * the 6205 statement groups and the 6220 parameter lines. viewerGdtOpinionLines turns the opinion
 * text into 6227 lines.
 */
#include "viewer/viewergdt.h"

#include "core/gdtanswer.h"
#include "core/texttables.h"

namespace sirmon {

int gdtAnswerFor(int mode, GdtAnswerTrigger trigger, const std::function<bool()> &askYes)
{
    // gdtAnswerWanted is told that every trigger except an opinion counts as a stored recording;
    // its yes maps to 1 and its no to -1.
    return gdtAnswerWanted(mode, trigger != GdtAnswerTrigger::Opinion, askYes) ? 1 : -1;
}

bool gdtAnswersFindings(int kind)
{
    return kind != 8 && kind != 9 && (kind < 16 || kind > 19);
}

QList<GdtLine> viewerGdtResultBlock(const ViewerGdtResult &in)
{
    QList<GdtLine> block{{QStringLiteral("8402"), QStringLiteral("EKG00")},
                         {QStringLiteral("6200"), in.when.date().toString(QStringLiteral("ddMMyyyy"))},
                         {QStringLiteral("6201"), in.when.time().toString(QStringLiteral("hhmmss"))}};
    // Rhythm-only and raw-strip kinds stop after the three head lines.
    if (!gdtAnswersFindings(in.kind))
        return block;
    if (in.statements && in.slot) {
        const auto group = [&](MessageId head, const auto &levels, const auto &texts) {
            block.append({QStringLiteral("6205"), MessageTable[head]});
            for (std::size_t k = 0; k < levels.size() && k < texts.size(); ++k) {
                const int level = levels[k];
                // The level picks how much of " !!" is appended: 1 adds a blank that trimmed()
                // removes, 2 adds " !", 3 adds " !!". Levels outside 1..3 write no line, and a
                // group stops at the shorter of its levels and texts.
                if (level >= 1 && level <= 3)
                    block.append({QStringLiteral("6205"),
                                  (texts[k] + QStringLiteral(" !!").left(level)).trimmed()});
            }
        };
        group(MessageId::LabelRhythm, in.slot->rhythmLevels, RhythmTexts);
        group(MessageId::LabelDepolarisation, in.slot->depolLevels, DepolTexts);
        group(MessageId::LabelRepolarisation, in.slot->repolLevels, RepolTexts);
    }
    // With four or fewer parameter lines no 6220 line is written.
    if (in.parameters)
        for (qsizetype i = 4; i < in.parameterLines.size(); ++i)
            block.append({QStringLiteral("6220"), in.parameterLines[i]});
    return block;
}

QList<GdtLine> viewerGdtOpinionLines(const QString &opinion)
{
    QList<GdtLine> lines;
    QString text = opinion;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A closing line end starts no further line, as in the memo itself.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines.append({QStringLiteral("6227"), line});
    return lines;
}

} // namespace sirmon
