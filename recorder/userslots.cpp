/*
 * Reads the recorder's user slots over the link and turns each slot line into a numbered list
 * entry, decoding its name field from the recorder's character set. readSlots reads slots 1 to
 * RecorderUserCount in order and stops at the first read that fails. selectSlot sends AT.SETUSER,
 * pauses and lists again. survey selects each used slot in turn to count its files through the
 * device's directory read, then selects the slot the recorder had before. The link's
 * recorderStatus gives the selected slot; the opener's link check refreshes it.
 */
#include "recorder/userslots.h"

#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/pumpwait.h"
#include "core/texttables.h"
#include "core/textutil.h"
#include "recorder/commandtable.h"

namespace sirmon {

namespace {

// The display's codes of the accented letters; the inverse of the table the
// names are written with.
QChar displayLetter(quint8 c)
{
    switch (c) {
    case 8: return QChar(0x00C1);    // Á
    case 9: return QChar(0x00E1);    // á
    case 10: return QChar(0x00C9);   // É
    case 11: return QChar(0x00E9);   // é
    case 12: return QChar(0x00D3);   // Ó
    case 13: return QChar(0x00F3);   // ó
    case 14: return QChar(0x00DA);   // Ú
    case 15: return QChar(0x00FA);   // ú
    case 153: return QChar(0x00D6);  // Ö
    case 148: return QChar(0x00F6);  // ö
    case 139: return QChar(0x0150);  // Ő
    case 138: return QChar(0x0151);  // ő
    case 129: return QChar(0x00DC);  // Ü
    case 154: return QChar(0x00FC);  // ü
    case 251: return QChar(0x0170);  // Ű
    case 235: return QChar(0x0171);  // ű
    // A null QChar makes fromRecorderCharset decode the byte as Windows-1250 instead.
    default: return {};
    }
}

void linkError()
{
    showMessageDlg(MessageTable[MessageId::ConnectionError], DialogType::Error, DialogButton::Ok);
}

} // namespace

QString fromRecorderCharset(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar ch : field) {
        // Only the low byte of each character is used: the field holds one recorder byte per
        // character.
        const quint8 b = quint8(ch.unicode() & 0xFF);
        const QChar letter = displayLetter(b);
        if (!letter.isNull()) {
            out += letter;
        } else {
            const char c = char(b);
            out += decodeText(QByteArrayView(&c, 1), CodePage::Windows1250);
        }
    }
    return out;
}

QString slotEntry(int n, const QString &slotLine, SlotListKind kind)
{
    const QString status = getCsvField(slotLine, 2);
    // A slot that fails its test shows the placeholder.
    const bool named = kind == SlotListKind::SlotWindow ? status == QLatin1String("0x00")
                                                        : status != QLatin1String("0xFE");
    QString name = QLatin1String(SlotPlaceholder);
    if (named) {
        const QString field = getCsvField(slotLine, 8);
        name.clear();
        // Field 8 is quoted: the first character is dropped, and the last only if it is a quote.
        // "\"ABC\"" gives ABC, a line cut short as "\"AB" gives AB, and a field under two
        // characters gives an empty name.
        if (field.size() >= 2) {
            name = field.mid(1);
            if (field.endsWith(QLatin1Char('"')))
                name.chop(1);
        }
        name = fromRecorderCharset(name);
    }
    return QString::number(n) + QStringLiteral(". ") + name;
}

UserSlots::UserSlots(LinkOpener &opener, DeviceOperations &device)
    : m_opener(opener), m_link(opener.link()), m_device(device)
{
}

void UserSlots::readFailed()
{
    m_opener.checkLink();
}

bool UserSlots::sendSetUser(int slot)
{
    return m_link.sendCommand(CmdSetUser, QStringLiteral("AT.SETUSER") + QString::number(slot), true);
}

SlotListing UserSlots::readSlots(SlotListKind kind)
{
    SlotListing listing;
    if (!m_link.linkUp) {
        linkError();
        return listing;
    }
    if (kind == SlotListKind::SlotWindow)
        m_opener.checkLink();
    for (int n = 1; n <= RecorderUserCount; ++n) {
        QString line;
        if (!m_link.readDeviceUser(n, line)) {
            // Its late reply would otherwise be taken for the next slot's.
            readFailed();
            linkError();
            return listing;
        }
        listing.entries << slotEntry(n, line, kind);
        // The row is zero-based: slot 3 gives row 2. It stays -1 when the reported slot is outside
        // 1 to 9.
        if (kind == SlotListKind::SlotWindow && n == m_link.recorderStatus.userSlot)
            listing.selectedRow = n - 1;
    }
    listing.complete = true;
    return listing;
}

SlotListing UserSlots::selectSlot(int row)
{
    // Row -1, and any row outside the list, becomes slot 0.
    int n = row + 1;
    if (n < 0 || n > RecorderUserCount)
        n = 0;
    sendSetUser(n);
    // The pause comes before the link check, so the status it reads can show the new selection.
    pumpFor(selectPauseMs);
    m_opener.checkLink();
    return readSlots(SlotListKind::SlotWindow);
}

QStringList UserSlots::survey()
{
    QStringList lines;
    m_opener.checkLink();
    // Taken after the link check, so it is the slot the recorder reported just now.
    const int remembered = m_link.recorderStatus.userSlot;
    bool failed = false;
    for (int n = 1; n <= RecorderUserCount && !failed; ++n) {
        QString line;
        if (!m_link.readDeviceUser(n, line)) {
            failed = true;
            break;
        }
        // Only a slot whose status is exactly "0x00" is selected and counted.
        if (getCsvField(line, 2) != QLatin1String("0x00"))
            continue;
        sendSetUser(n);
        const int count = m_device.readDeviceDirectory();
        // A negative count or an empty directory memo counts as a failure and ends the survey.
        if (count < 0 || m_link.dirMemo.isEmpty()) {
            failed = true;
            break;
        }
        lines << fromRecorderCharset(getCsvField(line, 8)) + QStringLiteral("in slot ") + QString::number(n)
                     + QStringLiteral(" has ") + QString::number(count) + QStringLiteral("files");
    }
    // The recorder files what it records next under its selected slot: it
    // goes back to the one it had, whatever happened above. An answer still
    // owed must not be taken for the selection's.
    if (failed)
        m_link.resetLinkInput();
    sendSetUser(remembered);
    // Waits until no command is pending, or at most statusMs, so the check below sees the answer
    // to the selection.
    m_link.pumpWhileUp([this] { return m_link.pendingCommands.count() == 0; }, m_link.waits.statusMs);
    m_opener.checkLink();
    // Restored only when the recorder is connected and reports the remembered slot.
    const bool restored = m_link.recorderStatus.connected != 0 && m_link.recorderStatus.userSlot == remembered;
    if (!restored)
        lines << QStringLiteral("slot restore failed");
    if (failed || !restored)
        linkError();
    return lines;
}

} // namespace sirmon
