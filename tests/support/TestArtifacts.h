#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

// The build folder's "artifacts", where tests leave screenshots to look at: every test
// executable lives in the build's "tests" folder.
inline QString artifactsFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts"));
}
