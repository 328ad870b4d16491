// Which viewer pages a loaded set of recordings shows, by the kind of the
// current recording (slot 1) and how many recordings are on top of each other.
#pragma once
#include <QString>
#include <cstddef>

namespace sirmon {

enum class ViewerPage { Report, Chest, Raw, Rhythm, Params, Diagnosis, Questionnaire, Opinion, ThreeD };
inline constexpr int ViewerPageCount = 9;

struct PagePlan
{
    bool visible[ViewerPageCount] = {true, false, true, true, true, true, true, true, false};
    QString reportCaption = QStringLiteral("Görbék");
    QString rawCaption = QStringLiteral("2 sec nyers EKG");
    ViewerPage active = ViewerPage::Report;
    bool paperSpeedEnabled = true;

    bool shows(ViewerPage p) const { return visible[static_cast<int>(p)]; }
    void set(ViewerPage p, bool on) { visible[static_cast<int>(p)] = on; }
};

// Kinds whose block carries raw strips (2 s: 10, 11, 14, 15, 20, 21; 4 s: 18, 19).
constexpr bool isRawStripKind(int kind)
{
    return kind == 10 || kind == 11 || kind == 14 || kind == 15 || (kind >= 18 && kind <= 21);
}
constexpr bool isFourSecondRawKind(int kind) { return kind == 18 || kind == 19; }
constexpr bool isLongRhythmKind(int kind) { return kind == 9 || kind == 17; }
// Kinds that carry all eight measured leads: their opener offers the 3D page.
constexpr bool isVectorKind(int kind)
{
    return kind == 3 || kind == 4 || kind == 7 || kind == 11 || kind == 13 || kind == 15 || kind == 20 || kind == 21;
}

// Kinds that carry all eight measured leads, so the 3D page can be offered.
constexpr bool showsVectorcardiogram(int kind)
{
    return kind == 3 || kind == 4 || kind == 7 || kind == 11 || kind == 13 || kind == 15 || kind == 20 || kind == 21;
}

// questionnaire: what the parse of slot 1 decided. justReceived: the
// recording came from the recorder (or the older family) and is not stored.
PagePlan planPages(int slot1Kind, int recordCount, bool questionnaire, bool justReceived);

// Slot kind from column EKGTYPE: the type itself from 6 on (25 excluded),
// else 1, or 2 for the reference slot 0.
int slotKindOf(int ekgType, int slot);
// Twelve-lead flag: kinds 7, 11, 13, 15, 19, 20, 21 of the current family;
// kinds 1..5 when the stored block is 12,288 bytes long.
bool twelveLeadOf(int kind, std::size_t blockLength);
// Whether a reference may be loaded beside a current recording of this kind.
constexpr bool kindTakesReference(int kind) { return !(kind == 8 || kind == 9 || (kind >= 16 && kind <= 19)); }

} // namespace sirmon
