// The blood-pressure readings' view of the ergometer: its serial link's queue
// and tickets, direct commands and the last reading it reported.
#pragma once
#include "stress/bloodpressure.h"

namespace sirmon {

class ErgoLink;

class ErgoBpLink : public BpErgometerLink
{
public:
    explicit ErgoBpLink(ErgoLink &link) : m_link(link) {}
    bool portOpen() const override;
    int ergoType() const override;
    std::int64_t queueCommand(const QByteArray &command, int sends) override;
    int ticketResult(std::int64_t ticket) const override;
    void sendDirect(const QByteArray &command) override;
    int systolic() const override;
    int diastolic() const override;
    void setReading(int systolic, int diastolic) override;
    bool bpStale() const override;
    void setBpStale(bool stale) override;

private:
    ErgoLink &m_link;
};

} // namespace sirmon
