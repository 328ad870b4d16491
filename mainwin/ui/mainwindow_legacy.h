// The main window's side of the older recorder family: its menu items, the
// window parts its operations use, and the binding of its command link.
#pragma once
#include "mainwin/legacyoperations.h"

#include <QObject>
#include <functional>
#include <memory>

class QAction;

namespace sirmon {

class MainWindow;

class MainWindowLegacy : public QObject, public LegacyHost
{
    Q_OBJECT
public:
    explicit MainWindowLegacy(MainWindow &form);
    ~MainWindowLegacy() override;

    LegacyOperations &operations() { return *m_operations; }
    LegacyLink &link() { return m_binding; }

    // The memory read opens here; unset: a new offline viewer.
    std::function<void(const QByteArray &bytes)> openViewerHook;
    // The open dialog's choice; unset: the file dialog.
    std::function<QString(bool programFile)> chooseFileHook;

    // Menu items on the recorder menu, the debug ones on the second.
    QAction *loadAsReferenceAction = nullptr;
    QAction *writeReferenceBackAction = nullptr;
    QAction *swapOldReferenceAction = nullptr;
    QAction *eraseRecorderAction = nullptr;
    QAction *acceptReferenceAction = nullptr;
    QAction *startAnalysisAction = nullptr;
    QAction *readMemoryAction = nullptr;
    QAction *sendProgramFileAction = nullptr;
    QAction *sendProgramAndAnalyseAction = nullptr;
    QAction *sendDataFileAction = nullptr;

    // LegacyHost
    qint32 selectedPatientCode() const override;
    QList<qint32> selectedRecordingCodes() const override;
    QString patientHeader() const override;
    bool connectDevice() override;
    void powerOffDevice() override;
    void testConnection() override;
    void setStatusText(const QString &text) override;
    void smallProgressShow(const QString &caption) override;
    void smallProgressSet(int percent) override;
    void smallProgressClose() override;
    bool realtimeButtonEnabled() const override;
    void pressTypeSwitch() override;
    void startRealtime() override;
    void openOlderFamilyViewer(const QByteArray &bytes) override;
    QString chooseProgramFile() override;
    QString chooseDataFile() override;
    bool debugChecked() const override;
    void debugLine(const QString &text) override;

private:
    template <class F>
    void guarded(F &&run);

    MainWindow &m_form;
    std::unique_ptr<LegacyOperations> m_operations;
    RecorderLegacyLink m_binding;
};

} // namespace sirmon
