// The decisions of a real-time measurement started from the main window that
// need no window: whether the recorder's first user slot lets the run go on
// as a reference recording, and how the analysed recording received after it
// is marked in the viewer. Pages and twelve-lead kinds of the received block
// are the viewer's own just-received rules.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

namespace sirmon {

struct RealtimeStartState
{
    bool typeSwitchDown = false;   // recorderTypeSwitch down: a reference recording
    bool newProtocol = false;
    int deviceType = 0;
    int user1Mode = 0;             // the older family's user slots; 255 = empty
    int user2Mode = 0;
};

enum class RealtimeQuestion { None, FamilyDialog, NotEmpty };

struct RealtimeStartDecision
{
    bool open = true;              // false: the user stopped before the window
    bool typeSwitchDown = false;   // what the run goes on with
    bool bothUsersEmpty = false;
    RealtimeQuestion asked = RealtimeQuestion::None;
};

// `answer` is called at most once, with the question to put; it returns the
// modal result (DialogResult::Yes, DialogResult::No, or any other of the family dialog).
RealtimeStartDecision decideRealtimeStart(const RealtimeStartState &state,
                                          const std::function<int(RealtimeQuestion)> &answer);

struct ReceivedSlotPlan
{
    int kind = 1;
    int size = 8192;               // bytes of the recorder's buffer that are the recording
    bool pcFlag = false;
    bool storeAsReference = false;
    QString storeCaption;          // "Ref" or "PC"
    bool storeHidden = false;      // a PC recording of device types 2 and 4 is not stored from here
};

// `state` as the run went on (decideRealtimeStart's typeSwitchDown);
// `firstByte` the received block's flag byte.
ReceivedSlotPlan planReceivedSlot(const RealtimeStartState &state, bool chestLeadsShown, std::uint8_t firstByte);

// RecordLength of the collection-length setting KidLen; other values keep `current`.
int realtimeRecordLength(int kidLen, int current);

} // namespace sirmon
