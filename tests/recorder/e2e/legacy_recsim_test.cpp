// The older family's frames over the Bluetooth route: the link library's
// worker and the simulated recorder in its older-family mode.
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/linkopen.h"
#include "tests/recorder/e2e/legacylinkchecks.h"
#include "tests/recorder/e2e/recsimfixture.h"

using namespace sirmon;

namespace {

// Reports the Bluetooth API as loaded and the radio as found, but its inquiry finds no device and
// pickDevice returns 0. With BTAutoSearch turned off below, nothing here picks the address.
class NoBluetooth : public BluetoothApi {
public:
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

class LegacyLinkTest : public rectest::RecsimLinkTest {
protected:
    void SetUp() override
    {
        RecsimLinkTest::SetUp();
        resetSettingsGlobals();
        resetTextTables();
        UseBluetooth = true;
        // These six bytes are the same address that open() in the fixture passes. Written in
        // reverse, they are the simulator's socket name AddressText.
        BTAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
        BTAutoSearch = false;
        ComW4C = 2000;
        ComW4C2 = 0;
        // The opener gets this Bluetooth API and a null serial link, which sends connectDevice
        // down the Bluetooth route.
        opener = std::make_unique<LinkOpener>(*link, host, &bt, nullptr);
    }
    void TearDown() override
    {
        // Closes the library link and waits up to 2 s for btIsOpened() to report 1. It then stops
        // receiving and pumps events for 20 ms so that queued serviceInput calls run out.
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        stopKelvoReceive();
        pumpFor(20);
        // The opener holds references to link and host, so it is released before the base
        // tear-down resets rec and before the fixture's members are destroyed.
        opener.reset();
        RecsimLinkTest::TearDown();
    }
    NoBluetooth bt;
    LinkHost host;
    std::unique_ptr<LinkOpener> opener;
};

} // namespace

TEST_F(LegacyLinkTest, FramesRepliesAndTextShareTheBluetoothLink)
{
    rectest::checkLegacyFramesOnTheLink(*opener, *link, *rec);
}
