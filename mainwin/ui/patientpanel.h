// The main window's patient part: the patient list with its filter and refresh,
// the patient fields, editing, saving and deleting. It works on the main
// window's named widgets; the window forwards its events here.
#pragma once
#include "mainwin/patientstore.h"

#include <QObject>
#include <QTimer>
#include <functional>

class QLabel;
class QListWidget;

namespace sirmon {

struct MainWindowUi;
class PatientFilterDialog;

// What the patient part needs to know of the main window beyond its widgets.
// ProgramStarted and ReadOnlyMode are the program-wide globals.
class PatientPanelHost
{
public:
    virtual ~PatientPanelHost() = default;
    virtual bool linkUp() const = 0;            // a recorder link is open
    virtual bool newProtocol() const = 0;       // ... with the current recorder family
    virtual bool paramFileMode() const = 0;     // m_paramFileMode
    virtual QString argumentFilePath() const = 0;  // the first argument, as a full path
    virtual bool mainWindowActive() const = 0;  // the main window is the active window
    virtual void closeMainWindow() = 0;
    // True, with the user told, while a recorder operation runs: a download
    // goes on storing recordings for the patient it took at its start.
    virtual bool refuseWhileRecorderBusy() { return false; }
    // The patient form opened (true) or closed: what the window offers beyond
    // the form's own controls for a patient or a measurement follows it.
    virtual void patientFormOpened(bool /*open*/) {}
    // The recording selection shown again: its opinion and its menu items.
    virtual void showRecordingSelection() {}
};

class PatientPanel : public QObject
{
    Q_OBJECT
public:
    PatientPanel(MainWindowUi &ui, Database &dm, PatientPanelHost &host, QObject *parent = nullptr);
    ~PatientPanel() override;

    // Connects the widgets' own signals to the handlers below (list clicks,
    // buttons, menu items, the count label's double click, the timer).
    void connectWidgets();

    // Mode 0 reloads the list, Mode 1 only counts. Returns the row count.
    int loadPatientList(int Mode);
    void buildPatientFilterSql();
    void showPatientFilter();
    void refreshPatientList();
    // Loads the list anew and shows the same patient, its fields and its
    // recordings again (nothing selected when the patient is gone).
    void reloadKeepingPatient();
    void showSelectedPatient();
    // The real-time, stress-test and download buttons as the selection and
    // the recorder's link allow; nothing changes while a patient is edited.
    void updateMeasurementButtons();
    void refreshPatientsOnDoubleClick();
    void filterOnLabelDoubleClick();
    void refreshPatientsOnTimer();
    void restartTimer();
    // Seconds between refresh ticks; below 1 the timer stays off.
    void setRefreshInterval(int seconds);

    void showPatientFields(const PatientRecord &patient);
    void clearPatientFields();
    void setEditMode(bool on);

    void startNewPatient();
    void startPatientEdit();
    void cancelPatientEdit();
    void savePatient();
    void deleteSelection();
    void confirmExit();

    // Clears the selection and the fields, makes the patient's item current,
    // visible and selected and runs the selection. False when it is not listed.
    bool selectPatient(qint32 code);
    // Item 0 becomes current and selected and its selection runs (list not empty).
    void selectFirstPatient();

    // The recording list of the patient at the list's current item.
    void fillRecordingList(qint32 patientCode);

    QString m_patientFilterSql;
    bool m_insertMode = false;
    QTimer patientRefreshTimer;

    // The filter dialog lives from the program's start to its end; the start
    // creates it once, after the main window. Made here when still missing.
    PatientFilterDialog *createFilterDialog();
    PatientFilterDialog *filterDialog() { return createFilterDialog(); }
    PatientStore &store() { return m_store; }
    // Test seam: runs the filter dialog modally and returns its result.
    std::function<int(PatientFilterDialog &)> runFilterDialog;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PatientInput fieldsInput() const;
    qint32 currentCode() const;
    QList<qint32> selectedCodes(QListWidget *list) const;
    bool selectCode(qint32 code);
    void selectRow(int row);
    void showCurrentPatient();
    void setAnamnesisVisible(bool visible);
    void setPopupItems();
    void disableMeasurementButtons();
    void clearRecordingList();
    void showDbError(const DbError &e);

    MainWindowUi &m_ui;
    Database &m_database;
    PatientPanelHost &m_host;
    PatientStore m_store;
    PatientFilterDialog *m_filterDialog = nullptr;
    int m_refreshSeconds = 0;
    bool m_filling = false;
    // Selections applied, and their number when the list was last pressed.
    quint64 m_selectionRuns = 0;
    quint64 m_selectionRunsAtPress = 0;
};

} // namespace sirmon
