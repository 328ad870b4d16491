/*
 * Adapts ErgoLink to the BpErgometerLink interface. Commands go through the link's queue or
 * straight out, and tickets are packed into one 64-bit number. The reading and the stale flag are
 * read and written directly in the link's ergoComStatus, which its reply parser shares.
 */
#include "stress/ergobplink.h"
#include "stress/ergolink.h"

namespace sirmon {

bool ErgoBpLink::portOpen() const
{
    return m_link.port().isOpen();
}

int ErgoBpLink::ergoType() const
{
    return m_link.ergoType;
}

// A ticket travels as one number: the entry's generation above its index.
std::int64_t ErgoBpLink::queueCommand(const QByteArray &command, int sends)
{
    ErgoTicket t;
    if (m_link.sendErgoCommand(command, true, sends, &t) < 0 || !t.valid())
        return -1;
    // The index passes through uint32 so it fills only the low half. For example, generation 3 and
    // index 5 give 0x0000000300000005; ticketResult splits it back the same way.
    return (std::int64_t(t.generation) << 32) | std::int64_t(std::uint32_t(t.index));
}

int ErgoBpLink::ticketResult(std::int64_t ticket) const
{
    // A refused ticket (-1) reports 0, the same as a command with no reply yet.
    if (ticket < 0)
        return 0;
    ErgoTicket t;
    t.index = int(ticket & 0xFFFFFFFF);
    t.generation = std::uint32_t(ticket >> 32);
    return m_link.result(t);
}

void ErgoBpLink::sendDirect(const QByteArray &command)
{
    m_link.sendErgoCommand(command, false, 1);
}

int ErgoBpLink::systolic() const
{
    return m_link.ergoComStatus.systolic;
}

int ErgoBpLink::diastolic() const
{
    return m_link.ergoComStatus.diastolic;
}

void ErgoBpLink::setReading(int systolic, int diastolic)
{
    m_link.ergoComStatus.systolic = systolic;
    m_link.ergoComStatus.diastolic = diastolic;
}

bool ErgoBpLink::bpStale() const
{
    return m_link.ergoComStatus.bpStale;
}

void ErgoBpLink::setBpStale(bool stale)
{
    m_link.ergoComStatus.bpStale = stale;
}

} // namespace sirmon
