// Qt's own texts (standard buttons, file dialogs) in the program's language.
#pragma once

namespace sirmon {

// Loads Qt's Hungarian catalogue from the system's Qt translations into the
// application; false when it is not installed (Qt's English texts stay).
bool installQtTranslations();

} // namespace sirmon
