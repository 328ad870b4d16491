// The older family's frames over the serial route: QSerialPort on the pty the
// simulated recorder publishes.
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/qt/qtseriallink.h"
#include "tests/recorder/e2e/legacylinkchecks.h"

#include <QTemporaryDir>

using namespace sirmon;

TEST(LegacySerial, FramesRepliesAndTextShareTheSerialLine)
{
    resetSettingsGlobals();
    resetTextTables();
    UseBluetooth = false;
    QTemporaryDir tmp;
    const QString line = tmp.path() + QStringLiteral("/ttyVistu");
    linktest::Recsim rec("pty:" + line.toStdString());
    RecorderLink link;
    QtSerialLink serial;
    LinkHost host;
    LinkOpener opener(link, host, nullptr, &serial);
    opener.irPort = line;
    rectest::checkLegacyFramesOnTheLink(opener, link, rec);
    serial.close();
}
