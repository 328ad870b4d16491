// What the offline viewer asks of the window that opened it (the main window):
// the recording list it came from, the code of the recording on show, and what
// storing a just-received recording and answering a GDT request need of the
// main window (clock, recorder, parameter file, GDT answer, export and upload).
// Every default does nothing, so a viewer without such a host only shows.
#pragma once
#include "core/gdtline.h"
#include "recorder/legacyuserstate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace sirmon {
class LegacyLink;
class RawRecordingRenderer;
class StatementEditor;
}

namespace sirmon {

class ViewerHost
{
public:
    virtual ~ViewerHost() = default;
    // Refreshes the recording list.
    virtual void refreshRecordingList() = 0;
    // The viewer's exit button closed it: the list is refreshed.
    virtual void viewerClosed() { refreshRecordingList(); }
    // Opens the recordings selected in the list in a new viewer.
    virtual void openSelectedInViewer() = 0;
    // Page Down (+1) / Page Up (-1): when exactly one recording is selected in the
    // list, moves the selection to the next or previous item and returns true.
    virtual bool moveRecordingSelection(int step) = 0;
    // The code of the recording a viewer shows (slot 1), for the list's marks.
    virtual void setViewedEcgCode(qint32 code) = 0;
    // The editor of a stored recording's statements; none: a right click on a
    // statement opens its help as a left click does.
    virtual StatementEditor *statementEditor() { return nullptr; }
    // Prints the 16-s page of the stored raw recording `code` (linked to the
    // recording on show); nothing where no such printing exists.
    virtual void printRawRecording(qint32 code) {}

    // --- Storing a just-received recording ---
    // The clock of stored recordings.
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // The raw recording of the run the received recording came from; <= 0: none.
    virtual qint32 linkedRawCode() const { return -1; }
    virtual void setLinkedRawCode(qint32 code) {}
    // The recorder: link state, family and type, reconnecting, power-off.
    virtual bool linkUp() const { return false; }
    virtual void setLinkUp() {}
    virtual bool newProtocol() const { return true; }
    virtual int deviceType() const { return 0; }
    virtual bool connectDevice() { return false; }
    virtual void powerOffDevice() {}
    // Asks (later, from the main window's own queue) whether to switch the recorder off.
    virtual void postAskPowerOff() {}
    // The older family's command link; none: every command fails.
    virtual LegacyLink *legacyLink() { return nullptr; }
    // The older family's user slots as last reported, when there is no link to ask.
    virtual LegacyUserState legacyUserState() const { return {}; }
    // The parameter file to log the recording in; empty outside that mode.
    virtual QString paramFilePath() const { return {}; }
    // The recording list after a store: reloaded, the newest recording
    // selected and shown, the measurement buttons set for the run.
    virtual void recordingStored() {}
    // Writes the silent patient archive of the selected (new) recording into
    // `fileName`; false when it failed.
    virtual bool exportToFile(const QString &fileName, qint32 mode) { return false; }
    // Sends a file to the measurement server; the server's reply. May throw.
    virtual QString postFileToServer(const QString &fileName) { return {}; }

    // --- The GDT answer of a running request ---
    virtual bool gdtMode() const { return false; }
    virtual int gdtAnswerMode() const { return 0; }
    virtual bool gdtAnswerStarted() const { return false; }
    virtual QString gdtPdfFile() const { return {}; }
    // The folder the requested report must land in or beneath; empty: anywhere.
    virtual QString gdtPdfFolder() const { return {}; }
    // Set by a download that stored the recording a request asked for.
    virtual bool gdtAnswerDue() const { return false; }
    virtual void setGdtAnswerDue(bool due) {}
    // Starts the answer when needed and appends `block`, the decision being
    // the caller's; false when nothing was written (the host has told why).
    virtual bool appendGdtAnswer(const QList<GdtLine> &block) { return false; }
    // Renders linked raw recordings for the PDF report; none: the page is left out.
    virtual RawRecordingRenderer *rawRecordingRenderer() { return nullptr; }
};

} // namespace sirmon
