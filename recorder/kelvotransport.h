// The Bluetooth link library as the recorder link's transport and input.
#pragma once
#include "recorder/linktransport.h"

namespace sirmon {

class RecorderLink;

class KelvoTransport : public LinkTransport {
public:
    bool isUp() const override;
    void send(const QByteArray &bytes) override;
};

// Hands the library's deliveries to `link` (one link at a time) and arms the
// first read into its btReceiveBuffer; the link re-arms it from then on.
void armKelvoReceive(RecorderLink &link);
// Stops handing deliveries to any link (before a link object goes away);
// returns once no delivery runs any more.
void stopKelvoReceive();
// What the program's end does before the objects that the link worker calls
// back go away: no delivery and no notice runs once it returns. Close the
// link (btClose) first so that the worker stops reading.
void detachRecorderLink(RecorderLink &link);

// Closes the link library's Bluetooth link; its worker stops reading. The
// layers above reach the library only through the recorder layer.
void closeKelvoLink();

// The link library's endpoint override (KELVO_ENDPOINT) is set: its opens go
// to that socket, such as the simulated recorder's, and no Bluetooth adapter
// takes part.
bool kelvoEndpointOverridden();

} // namespace sirmon
