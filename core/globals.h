// Program-wide state that more than one window needs. Plain variables, touched
// on the user-interface thread unless their comment says otherwise.
#pragma once
#include <QString>
#include <atomic>

namespace sirmon {

// Folder of the program file with a trailing '/'. SIRMON_PROGRAM_DIR overrides
// it: a setting the README lists (the demo and the tests run the program on
// a folder of their own).
extern QString ProgramDir;
void initProgramDir(const QString &applicationFilePath);

// Date formats ([Main] Date): pattern letters yyyy mm dd hh nn ss.
extern QString DateFormatCode;     // "HU", "EN", "DE"
extern QString ShortDateFormat;    // "yyyy-mm-dd"
extern QChar DateSeparator;        // '-'
extern QString DateTimeFormatStr;  // "yyyy-mm-dd hh:mm:ss" ("mm" after "hh" is minutes)

// Debug log and dialogs.
extern std::atomic<bool> LogOpen;
extern bool ModalDialogActive;
extern bool DialogJustClosed;

// Start and update state.
extern bool ProgramStarted;
// The main window's recorder type switch is down.
extern bool TypeSwitchDown;
extern bool UpdateForAll;
extern bool UpdateInstalled;
extern QString ProgramUpdateUrl;
extern QString TitleText;          // [Main] Title, the main window's caption
extern QString WindowTitle;        // TitleText cut to 99 characters: the instance's name

// The window title built into the program (the default of [Main] Title).
extern const QString BuiltInTitle;
// The maker's update folder; [Main] UP is appended to it at start.
extern const QString BuiltInUpdateUrl;
// [Main] UP naming this channel (any case) sets UpdateForAll, which switches
// to the alternative update folder.
extern const QString UpdateChannelWord;
extern const QString AlternativeUpdateUrl;
// The upload address of server measurements' archives, and the one in use
// (tests point it at their own peer).
extern const QString BuiltInUploadUrl;
extern QString UploadUrl;

// Name of the help file; only stored until help is offered.
extern QString HelpFileName;

} // namespace sirmon
