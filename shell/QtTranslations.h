#pragma once
// Qt's own texts (the standard buttons, the file and print dialogs, the editor's context menu) in
// Japanese like the rest of the program, whatever the user's locale.

namespace kevo {

// Installs Qt's Japanese translations into the running application, once. False when they are
// not installed on this system (Debian: qt6-translations-l10n); Qt's English texts remain.
bool InstallQtTranslations();

} // namespace kevo
