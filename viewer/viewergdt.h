// The viewer's GDT answer without a window: whether a trigger answers, by the
// answer mode, and the lines of its result and opinion blocks.
#pragma once
#include "core/gdtline.h"
#include "viewer/recordingmodel.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>

namespace sirmon {

// What asks for the answer: the store button, a recording the download stored
// for the request (due when its viewer closes), or a changed opinion.
enum class GdtAnswerTrigger { Store, DueAtClose, Opinion };

// 1 to answer, -1 not to, by the answer mode: 0 always, 1 when `askYes` says
// yes (asked only then), 2 for a stored recording but not for an opinion, 3 never.
int gdtAnswerFor(int mode, GdtAnswerTrigger trigger, const std::function<bool()> &askYes);

// Rhythm-only (8, 9, 16, 17) and raw-strip (18, 19) recordings answer no
// statements and no parameters.
bool gdtAnswersFindings(int kind);

struct ViewerGdtResult
{
    int kind = 0;
    const SlotRecording *slot = nullptr;   // the statement levels; none: no 6205 lines
    QStringList parameterLines;                     // the parameter text, one string per line
    bool statements = false;               // GDT_Diag
    bool parameters = false;               // GDT_Param and the parameter page shown
    QDateTime when;
};
// 8402 "EKG00", 6200 date, 6201 time, then the statements (6205) and the
// parameter lines from Memo1's fifth line on (6220).
QList<GdtLine> viewerGdtResultBlock(const ViewerGdtResult &in);

// One 6227 line per line of the opinion; a line too long for one GDT line
// continues on further 6227 lines.
QList<GdtLine> viewerGdtOpinionLines(const QString &opinion);

} // namespace sirmon
