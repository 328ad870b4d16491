#include "recorder/kelvotransport.h"

#include "recorder/recorderlink.h"

#include <atomic>
#include <cstdint>

// The library's exports used here (plain C, see the link library's header).
extern "C" {
std::int32_t btSend(const void *data, std::int32_t length);
std::int32_t btReceive(void *buffer, std::int32_t length, void (*callback)(void *buffer, std::int32_t count));
std::int32_t btIsOpened(void);
}

namespace sirmon {

namespace {
std::atomic<RecorderLink *> receiver{nullptr};

extern "C" void kelvoReceived(void *buffer, std::int32_t count)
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
    btSend(bytes.constData(), std::int32_t(bytes.size()));
}

void ArmKelvoReceive(RecorderLink &link)
{
    receiver.store(&link, std::memory_order_release);
    link.setRearm(&armRead);
    armRead();
}

} // namespace sirmon
