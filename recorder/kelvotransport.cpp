#include "recorder/kelvotransport.h"

#include "link/kelvo.h"
#include "recorder/recorderlink.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace sirmon {

namespace {
std::atomic<RecorderLink *> receiver{nullptr};
// Held through each delivery: taking it away waits for the one running.
std::mutex deliveryMutex;

void kelvoReceived(void *buffer, int count)
{
    std::lock_guard lock(deliveryMutex);
    if (RecorderLink *link = receiver.load(std::memory_order_acquire))
        link->onBtReceive(static_cast<const std::uint8_t *>(buffer), count);
}

void armRead()
{
    if (RecorderLink *link = receiver.load(std::memory_order_acquire))
        btReceive(link->btReceiveBuffer(), RecorderLink::btReceiveSize, &kelvoReceived);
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

void armKelvoReceive(RecorderLink &link)
{
    {
        std::lock_guard lock(deliveryMutex);
        receiver.store(&link, std::memory_order_release);
    }
    link.setRearm(&armRead);
    armRead();
}

void stopKelvoReceive()
{
    std::lock_guard lock(deliveryMutex);
    receiver.store(nullptr, std::memory_order_release);
}

void detachRecorderLink(RecorderLink &link)
{
    stopKelvoReceive();
    link.setNotifier({});
    link.setEffects(nullptr);
}

void closeKelvoLink()
{
    btClose();
}

bool kelvoEndpointOverridden()
{
    // The library takes the variable as it finds it at each open; empty means Bluetooth.
    const char *endpoint = std::getenv("KELVO_ENDPOINT");
    return endpoint && *endpoint;
}

} // namespace sirmon
