// The system's Bluetooth without an adapter, and our device picker.
#include "core/settingsglobals.h"
#include "recorder/qt/qtbluetoothapi.h"
#include "recorder/ui/bluetoothselectdialog.h"

#include <QBluetoothLocalDevice>
#include <QElapsedTimer>
#include <QListWidget>
#include <gtest/gtest.h>

using namespace sirmon;

TEST(QtBluetooth, NoAdapterIsReportedCleanly)
{
    // The checks below hold only where Qt lists no local adapter.
    if (!QBluetoothLocalDevice::allDevices().isEmpty())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    QtBluetoothApi api;
    EXPECT_TRUE(api.loadBluetoothApi());
    // Started before the radio lookup, so the 2000 ms bound covers the lookup, the inquiry and the
    // pick together.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(api.findBluetoothRadio());
    EXPECT_TRUE(api.inquiry().empty());
    bool pickerAsked = false;
    // pickDevice must still call the picker, with the empty list, and return what it returns.
    api.picker = [&](const std::vector<BtDeviceInfo> &devices) {
        pickerAsked = true;
        EXPECT_TRUE(devices.empty());
        return std::uint64_t(0);
    };
    EXPECT_EQ(api.pickDevice(), 0u);
    EXPECT_TRUE(pickerAsked);
    EXPECT_LT(t.elapsed(), 2000);   // no inquiry ran
}

TEST(QtBluetooth, PickerGivesTheFirstSelectedOrNothing)
{
    const std::vector<BtDeviceInfo> devices = {{"Phone", 0x0A0000000001, true, true, false, 1},
                                               {"Vistu1", 0x0B0000000002, true, false, false, 2},
                                               {"", 0x0C0000000003, false, false, false, 3}};
    {
        BluetoothSelectDialog form(devices);
        ASSERT_EQ(form.deviceList->count(), 3);
        // An empty name shows as "?", and only the second device's text carries the suffix.
        EXPECT_EQ(form.deviceList->item(1)->text(), "Vistu1  (0B:00:00:00:00:02)  párosítva");
        EXPECT_EQ(form.deviceList->item(2)->text(), "?  (0C:00:00:00:00:03)");
        // Item 2 is selected before item 1, yet item 1's address is chosen, so the first selected
        // in list order wins.
        form.deviceList->item(2)->setSelected(true);
        form.deviceList->item(1)->setSelected(true);
        form.accept();
        EXPECT_EQ(form.chosenAddress(), 0x0B0000000002u);
    }
    {
        BluetoothSelectDialog form(devices);
        form.deviceList->item(0)->setSelected(true);
        // Rejecting gives 0 despite a selection, and accepting with nothing selected gives 0 as
        // well.
        form.reject();
        EXPECT_EQ(form.chosenAddress(), 0u);
    }
    {
        BluetoothSelectDialog form(devices);
        form.accept();
        EXPECT_EQ(form.chosenAddress(), 0u);
    }
    // Six bytes, most significant first, in uppercase hex joined by colons.
    EXPECT_EQ(bluetoothAddressText(0x0123456789AB), "01:23:45:67:89:AB");
}
