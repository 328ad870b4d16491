// What the offline viewer asks of the window that opened it (the main window):
// the recording list it came from, and the code of the recording on show.
#pragma once
#include <QtGlobal>

namespace sirmon {
class RawRecordingRenderer;
class StatementEditor;
}

namespace sirmon {

class ViewerHost
{
public:
    virtual ~ViewerHost() = default;
    // Refreshes the recording list; called after the viewer's exit button closed it.
    virtual void EkgLBClick() = 0;
    // Opens the recordings selected in the list in a new viewer.
    virtual void ViewOfflineBtnClick() = 0;
    // Page Down (+1) / Page Up (-1): when exactly one recording is selected in the
    // list, moves the selection to the next or previous item and returns true.
    virtual bool MoveRecordingSelection(int step) = 0;
    // The code of the recording a viewer shows (slot 1), for the list's marks.
    virtual void SetViewedEcgCode(qint32 code) = 0;
    // The editor of a stored recording's statements; none: a right click on a
    // statement opens its help as a left click does.
    virtual StatementEditor *statementEditor() { return nullptr; }
    // Prints the 16-s page of the stored raw recording `code` (linked to the
    // recording on show); nothing where no such printing exists.
    virtual void PrintRawRecording(qint32 code) {}
    // The raw recording linked to a recording just received (not stored yet);
    // -1 when there is none.
    virtual qint32 LinkedRawCode() const { return -1; }
    virtual void SetLinkedRawCode(qint32 code) {}
    // The connected recorder's device type (0 when unknown).
    virtual int RecorderDeviceType() { return 0; }
    // Renders linked raw recordings for the PDF report; none: the page is left out.
    virtual RawRecordingRenderer *rawRecordingRenderer() { return nullptr; }
};

} // namespace sirmon
