// The recorder's patient slots: their list entries, the listing, the
// selection and the survey of their recordings. Window-free: the two slot
// windows show what these return; boxes go through the dialog layer.
#pragma once
#include "recorder/deviceoperations.h"
#include "recorder/linkopen.h"

#include <QString>
#include <QStringList>

namespace sirmon {

inline constexpr int RecorderUserCount = 9;
inline constexpr char SlotPlaceholder[] = "- - - - - -";

// A slot line's name field in the recorder's character set as text: the
// display's own codes back to their letters, other bytes as Windows-1250.
QString fromRecorderCharset(const QString &field);

// Which window lists the slots: the slot window names only a used slot
// (status exactly "0x00"), the pick window every slot but a free one
// (exactly "0xFE").
enum class SlotListKind { SlotWindow, PickWindow };

// n + ". " + the name without its quotes, or the placeholder. A name that
// the recorder's own line end cut short (its codes for "ó" and "É") shows
// what arrived.
QString slotEntry(int n, const QString &slotLine, SlotListKind kind);

struct SlotListing {
    QStringList entries;
    int selectedRow = -1;    // the recorder's selected slot, slot window only
    bool complete = false;   // every slot was read
};

class UserSlots {
public:
    UserSlots(LinkOpener &opener, DeviceOperations &device);

    // The slot window's refresh (a link check first) or the pick window's
    // recorder list (none). A slot that cannot be read ends the listing
    // with message ConnectionError; the slots read before stay.
    SlotListing readSlots(SlotListKind kind);
    // The slot of list row `row` (-1: none) selected on the recorder, then
    // the slot window's refresh.
    SlotListing selectSlot(int row);
    // The recordings of every used slot, one line each; the recorder is left
    // on the slot it had.
    QStringList survey();

    // The pause after a selection, in milliseconds.
    int selectPauseMs = 100;

private:
    // After a slot read that failed: its reply may still come, so the link
    // is checked (which drops it) before anything else is asked.
    void readFailed();
    bool sendSetUser(int slot);

    LinkOpener &m_opener;
    RecorderLink &m_link;
    DeviceOperations &m_device;
};

} // namespace sirmon
