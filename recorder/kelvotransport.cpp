#include "recorder/kelvotransport.h"

#include "link/kelvo.h"
#include "recorder/recorderlink.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace sirmon {

namespace {
std::atomic<RecorderLink *> receiver{nullptr};

void kelvoReceived(void *buffer, int count)
{
    if (RecorderLink *link = receiver.load(std::memory_order_acquire))
        link->OnBtReceive(static_cast<const std::uint8_t *>(buffer), count);
}

void armRead()
{
    if (RecorderLink *link = receiver.load(std::memory_order_acquire))
        btReceive(link->BtReceiveBuffer(), RecorderLink::BtReceiveSize, &kelvoReceived);
}
} // namespace

// The library answers 0 while its link is open.
bool KelvoTransport::isUp() const
{
    return btIsOpened() == 0;
}

void KelvoTransport::send(const QByteArray &bytes)
{
    btSend(bytes.constData(), int(bytes.size()));
}

void ArmKelvoReceive(RecorderLink &link)
{
    receiver.store(&link, std::memory_order_release);
    link.setRearm(&armRead);
    armRead();
}

void StopKelvoReceive()
{
    receiver.store(nullptr, std::memory_order_release);
}

bool KelvoEndpointOverridden()
{
    // The library takes the variable as it finds it at each open; empty means Bluetooth.
    const char *endpoint = std::getenv("KELVO_ENDPOINT");
    return endpoint && *endpoint;
}

} // namespace sirmon
