/*
 * Decides from the recorder's state and at most one user answer whether a real-time run opens and
 * whether it stays a reference recording. It then plans how the received block is sized, flagged
 * and captioned. planReceivedSlot expects the state to carry the typeSwitchDown that
 * decideRealtimeStart returned.
 */
#include "mainwin/realtimestart.h"

#include "core/dialogs.h"
#include "core/ekgkinds.h"
#include "core/settingsglobals.h"
#include "recorder/legacyuserstate.h"

namespace sirmon {

namespace {

// Device types 3, 4, 6 and 7 get the family dialog when user slot 2 is the only empty one.
bool olderFamilyDialogType(int deviceType)
{
    return deviceType == 3 || deviceType == 4 || deviceType == 6 || deviceType == 7;
}
} // namespace

RealtimeStartDecision decideRealtimeStart(const RealtimeStartState &state,
                                          const std::function<int(RealtimeQuestion)> &answer)
{
    RealtimeStartDecision d;
    d.typeSwitchDown = state.typeSwitchDown;
    d.bothUsersEmpty = state.user1Mode == EmptyUserSlot && state.user2Mode == EmptyUserSlot;
    // There is nothing to ask when no reference was requested or when the first slot is already
    // empty, but bothUsersEmpty is still reported.
    if (!state.typeSwitchDown || state.user1Mode == EmptyUserSlot)
        return d;
    // The recorder's first user holds recordings: no reference over them.
    if (state.newProtocol) {
        d.typeSwitchDown = false;
        return d;
    }
    if (state.user2Mode == EmptyUserSlot && olderFamilyDialogType(state.deviceType)) {
        d.asked = RealtimeQuestion::FamilyDialog;
        const int r = answer(d.asked);
        // A result other than Yes or No, such as the family dialog's third button, leaves both
        // open and typeSwitchDown true, so the run goes on as a reference.
        if (r == DialogResult::Yes)
            d.typeSwitchDown = false;
        else if (r == DialogResult::No)
            d.open = false;
        return d;
    }
    d.asked = RealtimeQuestion::NotEmpty;
    if (answer(d.asked) == DialogResult::Yes)
        d.typeSwitchDown = false;
    else
        d.open = false;
    return d;
}

ReceivedSlotPlan planReceivedSlot(const RealtimeStartState &state, bool chestLeadsShown, std::uint8_t firstByte)
{
    ReceivedSlotPlan p;
    // The base size is 12288 bytes with chest leads shown and 8192 without; a new-protocol
    // recorder then lets the kind read from the flag byte adjust it.
    p.size = chestLeadsShown ? 12288 : 8192;
    if (state.newProtocol) {
        p.kind = ekgTypeFromFlags(firstByte);
        p.size = ekgTypeBlobSize(p.kind, p.size);
    }
    p.pcFlag = !state.typeSwitchDown;
    // A reference run that faces an occupied first slot outside the family-dialog case, which is
    // the case decideRealtimeStart asks NotEmpty about, is still flagged PC.
    if (state.typeSwitchDown && state.user1Mode != EmptyUserSlot
        && (!olderFamilyDialogType(state.deviceType) || state.user2Mode != EmptyUserSlot))
        p.pcFlag = true;
    p.storeAsReference = state.user1Mode == EmptyUserSlot && state.user2Mode == EmptyUserSlot;
    p.storeCaption = p.pcFlag ? QStringLiteral("PC") : QStringLiteral("Ref");
    p.storeHidden = p.pcFlag && (state.deviceType == 2 || state.deviceType == 4);
    return p;
}

int realtimeRecordLength(int kidLen, int current)
{
    // A KidLen such as -1, or one equal to the table's size, keeps `current` instead of indexing
    // outside the table.
    if (kidLen < 0 || kidLen >= int(RecordLengthByKidLen.size()))
        return current;
    return RecordLengthByKidLen[size_t(kidLen)];
}

} // namespace sirmon
