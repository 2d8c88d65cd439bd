// SPDX-License-Identifier: MIT
#include "ui/qttranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace comframe {

// Tries the folders in order with one translator and stops at the first catalogue that both loads
// and installs. The application owns the translator, which therefore outlives this call; it is
// deleted only when neither folder worked.
QString installQtTranslation(QCoreApplication &application)
{
    const QStringList folders {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    auto *translator = new QTranslator(&application);
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)
            && QCoreApplication::installTranslator(translator))
            return translator->filePath();
    }
    delete translator;
    return {};
}

} // namespace comframe
