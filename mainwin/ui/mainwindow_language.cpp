/*
 * Keeps a registry of factories, keyed by window class names, that build each translatable window,
 * and uses it to write a language template. The template holds the main window's texts followed by
 * each window in templateWindowOrder, which is built, shown when its mode asks for it, saved and
 * then torn down in turn. registerBuiltIn fills the registry on the first lookup, and features add
 * their own windows through addTemplateWindow, which keeps a maker in the main window and
 * registers a factory that calls back into it. Loading runs the other way: a non-spontaneous show
 * reads the language file for LanguageIndex and refills the visible sex choice from the hidden
 * combo's translated items.
 */
#include "mainwin/ui/languagetemplate.h"

#include "core/codepage.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/languagesections.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/textutil.h"
#include "core/ui/language.h"
#include "core/ui/screenfit.h"
#include "mainwin/ui/aboutdialog.h"
#include "mainwin/ui/archivedialogs.h"
#include "mainwin/ui/diagnosisdialog.h"
#include "mainwin/ui/patientchooserdialog.h"
#include "mainwin/ui/commenteditordialog.h"
#include "mainwin/ui/familydialog.h"
#include "mainwin/ui/firstrunwizard.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/preferencesdialog.h"
#include "mainwin/ui/measurementsourcedialog.h"
#include "mainwin/ui/patientfilterdialog.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/recorderstatusdialog.h"
#include "recorder/linkrealtimedevice.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimewindow.h"
#include "viewer/ui/viewerwindow.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>

namespace sirmon {

namespace {

// A function-local static, so the map exists before the first registration whatever the order of
// static initialisation; registrations and lookups share this one map.
QMap<QString, TemplateFactory> &factories()
{
    static QMap<QString, TemplateFactory> map;
    return map;
}

// Serves any window whose constructor takes only its parent; the result is marked owned, so the
// template writer deletes it once its texts are saved.
template <typename W>
TemplateFactory created()
{
    return [](MainWindow &main) { return TemplateWindow{new W(&main), true}; };
}

// The windows that exist now; later windows register themselves.
void registerBuiltIn()
{
    // Registers the built-ins only once; QMap::insert replaces an existing key, so a name
    // registered again keeps the factory given last.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The wizard needs the main window itself as well as a parent, so it cannot go through
    // created<>.
    registerTemplateWindow(QStringLiteral("TFirstWizardForm"), [](MainWindow &main) {
        return TemplateWindow{new FirstRunWizard(main, &main), true};
    });
    registerTemplateWindow(QStringLiteral("TFamilyDlg"), created<FamilyDialog>());
    // Not owned: the patients part makes the dialog, and the template writer never deletes it. Its
    // entry is Saved, so it is not shown either.
    registerTemplateWindow(QStringLiteral("TSetPatientFilterdlg"), [](MainWindow &main) {
        return TemplateWindow{main.patients().createFilterDialog(), false};
    });
    registerTemplateWindow(QStringLiteral("TOffLineForm"), [](MainWindow &main) {
        return TemplateWindow{new ViewerWindow(&main, &main, appDatabase), true};
    });
    registerTemplateWindow(QStringLiteral("TRealtimeForm"), [](MainWindow &main) {
        // A window that never starts: it reaches the recorder only through its buttons.
        struct Form : RealtimeWindow
        {
            using RealtimeWindow::RealtimeWindow;
            // The window holds the device so that the device lives exactly as long as the window;
            // deps.device only points at it.
            std::unique_ptr<LinkRealtimeDevice> device;
        };
        auto device = std::make_unique<LinkRealtimeDevice>(main.linkOpener(), main.deviceOperations());
        RealtimeWindow::Deps deps;
        deps.link = &recorderLink();
        deps.device = device.get();
        auto *form = new Form(deps, &main);
        // Moved in only after the window is built, because deps.device has to point at the device
        // while the constructor runs.
        form->device = std::move(device);
        return TemplateWindow{form, true};
    });
    registerTemplateWindow(QStringLiteral("TAboutForm"), created<AboutDialog>());
    registerTemplateWindow(QStringLiteral("TChPaciForm"), [](MainWindow &main) {
        // The model is made without a parent and then given the dialog as parent, so it is deleted
        // together with the dialog.
        auto *model = new QStandardItemModel(0, 4);
        auto *form = new PatientChooserDialog(model, &main);
        model->setParent(form);
        return TemplateWindow{form, true};
    });
    registerTemplateWindow(QStringLiteral("TCompress"), created<CompressDialog>());
    registerTemplateWindow(QStringLiteral("TExportForm"), [](MainWindow &main) -> TemplateWindow {
        // With no database open the window is null, and the template writer logs that name and
        // skips it.
        return {appDatabase ? new ExportDialog(*appDatabase, &main) : nullptr, true};
    });
    registerTemplateWindow(QStringLiteral("TImportForm"), [](MainWindow &main) -> TemplateWindow {
        return {appDatabase ? new ImportDialog(*appDatabase, &main) : nullptr, true};
    });
    registerTemplateWindow(QStringLiteral("TPreferencesDlg"), [](MainWindow &main) {
        return TemplateWindow{new PreferencesDialog(main.preferencesSeams, {}, &main), true};
    });
    registerTemplateWindow(QStringLiteral("TStatuszForm"), created<RecorderStatusDialog>());
    registerTemplateWindow(QStringLiteral("TMeasSourceForm"), created<MeasurementSourceDialog>());
    registerTemplateWindow(QStringLiteral("TProgressForm"), created<ProgressDialog>());
    registerTemplateWindow(QStringLiteral("TProgressForm_small"), created<SmallProgressDialog>());
    registerTemplateWindow(QStringLiteral("TChDiagForm"), created<DiagnosisDialog>());
    registerTemplateWindow(QStringLiteral("TEditCommentForm"), created<CommentEditorDialog>());
    registerTemplateWindow(QStringLiteral("TEditKidCommentForm"), created<ScreeningOpinionDialog>());
}

} // namespace

// The order in which the template writer visits windows. Shown entries are shown and pumped before
// their texts are saved; Saved entries are saved without being shown. A name that nothing
// registered yields an empty factory and is logged and skipped.
const std::vector<TemplateEntry> &templateWindowOrder()
{
    static const std::vector<TemplateEntry> order = {
        {"TFirstWizardForm", TemplateMode::Shown},   {"TFamilyDlg", TemplateMode::Shown},
        {"TSetPatientFilterdlg", TemplateMode::Saved}, {"TOffLineForm", TemplateMode::Shown},
        {"TRealtimeForm", TemplateMode::Shown},      {"TAboutForm", TemplateMode::Shown},
        {"TChPaciForm", TemplateMode::Shown},        {"TCompress", TemplateMode::Shown},
        {"TExportForm", TemplateMode::Shown},        {"TImportForm", TemplateMode::Shown},
        {"TPreferencesDlg", TemplateMode::Shown},    {"TStatuszForm", TemplateMode::Shown},
        {"TMeasSourceForm", TemplateMode::Shown},    {"TWriteFlashForm", TemplateMode::Shown},
        {"TProgressForm", TemplateMode::Shown},      {"TProgressForm_small", TemplateMode::Shown},
        {"TTerhelesForm", TemplateMode::Saved},      {"TSetTerhForm", TemplateMode::Saved},
        {"TViewErgoForm", TemplateMode::Saved},      {"TStartTerhelesForm", TemplateMode::Saved},
        {"TChDiagForm", TemplateMode::Shown},        {"TEditKidCommentForm", TemplateMode::Saved},
        {"TEditCommentForm", TemplateMode::Saved},
    };
    return order;
}

void registerTemplateWindow(const QString &name, TemplateFactory factory)
{
    // A later registration under the same name replaces the earlier factory.
    factories().insert(name, std::move(factory));
}

TemplateFactory templateWindowFactory(const QString &name)
{
    // Lookups register the built-ins themselves, so they work even before installLanguage has run;
    // an unknown name gives an empty factory.
    registerBuiltIn();
    return factories().value(name);
}

void MainWindow::installLanguage()
{
    registerBuiltIn();
    connect(makeLanguageButton, &QPushButton::clicked, this, [this] { makeLanguageTemplate(); });
    connect(setupWizardButton, &QPushButton::clicked, this, [this] { runSetupWizard(); });
    // Any window handed to the hook gets the texts of the language selected at that moment,
    // because LanguageIndex is read on each call and not at install time.
    setLanguageHook([](QWidget *window) { LanguageTexts::loadTexts(window, languageFileName(LanguageIndex)); });
}

void MainWindow::loadLanguage(int Index)
{
    const QString path = languageFileName(Index);
    // The default help file is set before the existence check, so a missing language file still
    // resets it; loadProgramSections may then take another one from the file.
    HelpFileName = defaultHelpFile(Index);
    if (!QFileInfo(path).isFile())
        return;
    const IniFile ini(path);
    LanguageTexts::loadTexts(this, ini);
    loadProgramSections(ini, &HelpFileName);
    // The visible sex choice shows the hidden field's translated values.
    const int current = sexCombo->currentIndex();
    QStringList items;
    for (int i = 0; i < storedSexCombo->count(); ++i)
        items.append(storedSexCombo->itemText(i));
    const QSignalBlocker block(sexCombo);
    sexCombo->clear();
    sexCombo->addItems(items);
    sexCombo->setCurrentIndex(current < sexCombo->count() ? current : -1);
}

void MainWindow::showEvent(QShowEvent *e)
{
    // Shown, not merely restored from the task bar.
    if (!e->spontaneous())
        loadLanguage(LanguageIndex);
    QMainWindow::showEvent(e);
    // The design size is taller than a laptop's screen, and a kept place may
    // come from a larger one: the status bar must stay in sight.
    if (!e->spontaneous())
        keepOnScreen(*this);
}

QString MainWindow::writeLanguageTemplate(const QString &)
{
    // The live Hungarian file is written only while it does not exist and
    // Hungarian is loaded; any other run writes a template beside it, so an
    // existing language file is never changed.
    const QString live = ProgramDir + QStringLiteral("magyar.ini");
    const bool toLive = LanguageIndex == 1 && !QFileInfo::exists(live);
    const QString target = toLive ? live : ProgramDir + QStringLiteral("magyar_template.ini");
    // An earlier template is removed, so the batch begins from an empty file rather than from what
    // a previous run left.
    if (!toLive)
        QFile::remove(target);

    IniFile ini(target, CodePage::Windows1250);
    // Writes are collected in the batch and reach the disk only in commitBatch, once the encoding
    // has been chosen.
    ini.beginBatch();
    bool ok = LanguageTexts::saveTexts(this, ini);
    for (const TemplateEntry &entry : templateWindowOrder()) {
        const QString name = QString::fromLatin1(entry.name);
        const TemplateFactory factory = templateWindowFactory(name);
        // A missing factory gives an empty TemplateWindow whose null window is skipped below.
        TemplateWindow w = factory ? factory(*this) : TemplateWindow{};
        if (!w.window) {
            writeDebugLog(QStringLiteral("language template: %1 skipped").arg(name));
            continue;
        }
        if (entry.mode == TemplateMode::Shown) {
            w.window->show();
            // Lets the freshly shown window handle its pending events before its texts are read.
            pumpFor(0);
        }
        // saveTexts comes before && so that it runs even after an earlier failure: one bad window
        // is reported at the end and does not hold back the rest.
        ok = LanguageTexts::saveTexts(w.window, ini) && ok;
        if (entry.mode == TemplateMode::Shown)
            w.window->close();
        // Only owned windows are deleted; the filter dialog, marked not owned, is left to its
        // maker.
        if (w.owned)
            delete w.window;
    }
    ok = saveProgramSections(ini) && ok;
    // Texts that Windows-1250 cannot hold (a Greek or Cyrillic interface):
    // the whole template goes as UTF-8, so that none turns into '?'.
    if (!ini.batchEncodable(CodePage::Windows1250))
        ini.createAsUtf8();
    // On any failure the message names the target file and the empty result tells
    // makeLanguageTemplate to stay silent.
    if (!ok || !ini.commitBatch()) {
        showMessageDlg(QStringLiteral("%1: %2").arg(target, ini.writeError()), DialogType::Error, DialogButton::Ok);
        return QString();
    }
    return target;
}

void MainWindow::runSetupWizard()
{
    FirstRunWizard wizard(*this, this);
    wizard.dateFormatCombo->setCurrentIndex(1);
    wizard.exec();
}

void MainWindow::makeLanguageTemplate()
{
    if (!writeLanguageTemplate(QString()).isEmpty())
        showMessageDlg(QStringLiteral("Kesz - ready"), DialogType::Error, DialogButton::Ok);
}

void MainWindow::addTemplateWindow(const QString &name, std::function<QWidget *(QWidget *parent)> make)
{
    // The maker is kept in the main window, and the factory captures only the name, so the window
    // is always built by the current maker for that name.
    m_featureTemplates.insert(name, std::move(make));
    // The window the template is written from makes its own feature's window.
    registerTemplateWindow(name, [name](MainWindow &main) {
        return TemplateWindow{main.makeFeatureTemplateWindow(name), true};
    });
}

QWidget *MainWindow::makeFeatureTemplateWindow(const QString &name)
{
    // An unknown name gives a null window, which the template writer logs and skips.
    const auto make = m_featureTemplates.value(name);
    return make ? make(this) : nullptr;
}

} // namespace sirmon
