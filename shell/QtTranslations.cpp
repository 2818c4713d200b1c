/*
 * Loads Qt's Japanese catalogue into the application object once and remembers the outcome there
 * as a property, so later calls only read it back.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kevo {

bool InstallQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // One per application object: tests make several windows in one process.
    static const char* kInstalled = "kevoQtTranslations";
    if (app->property(kInstalled).isValid())
        return app->property(kInstalled).toBool();
    auto* translator = new QTranslator(app);
    const bool ok = translator->load(QStringLiteral("qtbase_ja"),
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                    QCoreApplication::installTranslator(translator);
    if (!ok)
        delete translator;
    // A failure is stored as well, so a missing catalogue is looked for once, not at each call.
    app->setProperty(kInstalled, ok);
    return ok;
}

} // namespace kevo
