#include "ui/system_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallSystemTranslation(QTranslator& translator, const QLocale& locale)
{
    // Taken out first, so that loading another language never lists it twice.
    QCoreApplication::removeTranslator(&translator);
    if (!translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}
