/*
 * Derives the viewer's page plan, and the slot kind and lead layout, from stored types and block
 * lengths. planPages starts from PagePlan's defaults and applies its rules in order, so later
 * steps win. The single- or multi-recording rules come first, then the four-second raw override.
 * After that the opinion of a just-received recording is hidden, and the 3D page is decided last.
 */
#include "viewer/viewerpages.h"

#include "core/texttables.h"
#include "viewer/recordinglayout.h"

namespace sirmon {

PagePlan planPages(int kind, int recordCount, bool questionnaire, bool justReceived)
{
    PagePlan p;
    p.set(ViewerPage::Questionnaire, questionnaire);
    if (recordCount <= 1) {
        p.set(ViewerPage::Chest, false);
        if (!isRawStripKind(kind))
            p.set(ViewerPage::Raw, false);
        if (isRhythmOnlyKind(kind)) {
            // Clearing every page also clears the questionnaire set above, so it is put back
            // after.
            for (bool &v : p.visible)
                v = false;
            p.set(ViewerPage::Rhythm, true);
            p.set(ViewerPage::Opinion, true);
            // The recorder asks its questions on these recordings too.
            p.set(ViewerPage::Questionnaire, questionnaire);
            p.active = ViewerPage::Rhythm;
            p.paperSpeedEnabled = false;
        } else {
            p.set(ViewerPage::Rhythm, false);
        }
    } else {
        p.set(ViewerPage::Chest, true);
        p.set(ViewerPage::Opinion, false);
        p.set(ViewerPage::Raw, false);
        p.set(ViewerPage::Rhythm, isRhythmOnlyKind(kind));
        p.reportCaption = QStringLiteral("I,II,III,aVR,aVL,aVF");
    }
    // The 4-second strips are the point of these kinds: their page is shown
    // and opened whatever else is loaded (with several recordings it draws
    // their averaged beats).
    if (isFourSecondRawKind(kind)) {
        p.set(ViewerPage::Report, false);
        p.set(ViewerPage::Params, false);
        p.set(ViewerPage::Diagnosis, false);
        p.set(ViewerPage::Raw, true);
        p.rawCaption = MessageTable[MessageId::RawEcg4s];
        p.active = ViewerPage::Raw;
        p.paperSpeedEnabled = false;
    }
    // Runs after the rhythm-only branch, so a just-received rhythm recording has no opinion page
    // either.
    if (justReceived)
        p.set(ViewerPage::Opinion, false);
    p.set(ViewerPage::ThreeD, showsVectorcardiogram(kind));
    return p;
}

int slotKindOf(int ekgType, int slot)
{
    // Example: type 12 stays 12; types 3 and 25 become 1 in slots 1..5 and 2 in slot 0.
    if (ekgType >= 6 && ekgType != 25)
        return ekgType;
    return slot == 0 ? 2 : 1;
}

bool twelveLeadOf(int kind, std::size_t blockLength)
{
    if (kind >= 6 && kind <= 21)
        return kind == 7 || kind == 11 || kind == 13 || kind == 15 || kind == 19 || kind == 20 || kind == 21;
    // Kinds 1..5 are twelve-lead only with a 12,288-byte block; kind 0 and every other kind give
    // false.
    if (kind >= 1 && kind <= 5)
        return blockLength == 12288;
    return false;
}

} // namespace sirmon
