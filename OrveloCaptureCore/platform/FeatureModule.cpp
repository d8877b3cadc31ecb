#include "platform/FeatureModule.h"

#include <map>
#include <mutex>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcModule, "com.orvelo.capture.FeatureModule")

namespace {

std::mutex lock;
QString folderOverride;
// Modules already asked for, by name: their table, or null for one that could not be
// loaded, which is not tried again (a recordings list probes every entry).
std::map<std::string, const void *> opened;

} // namespace

QString FeatureModule::folder()
{
    {
        const std::lock_guard locked(lock);
        if (!folderOverride.isEmpty())
            return folderOverride;
    }
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../lib/orvelo/modules"));
}

void FeatureModule::setFolderForTesting(const QString &path)
{
    const std::lock_guard locked(lock);
    folderOverride = path;
    opened.clear();
}

const void *FeatureModule::open(const char *name, const char *entryPoint, int version)
{
    const QString where = folder();
    const std::lock_guard locked(lock);
    if (const auto found = opened.find(name); found != opened.end())
        return found->second;

    // An absolute path: the loader's search path must not pick another file.
    QLibrary library(
        QDir(where).absoluteFilePath(QStringLiteral("lib%1.so").arg(QLatin1String(name))));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        qCWarning(lcModule).noquote()
            << "Module" << name << "could not be loaded:" << library.errorString();
        opened.emplace(name, nullptr);
        return nullptr;
    }
    using Entry = const void *(*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(entryPoint));
    const void *table = entry ? entry() : nullptr;
    if (!table || *static_cast<const int *>(table) != version) {
        qCWarning(lcModule).noquote()
            << "Module" << name << "has no table" << entryPoint << "of version" << version;
        opened.emplace(name, nullptr);
        return nullptr;
    }
    qCInfo(lcModule).noquote() << "Module" << name << "loaded from" << library.fileName();
    opened.emplace(name, table);
    return table;
}

QString FeatureModule::unavailableMessage(const QString &feature)
{
    return QStringLiteral("%1 is not available: its module could not be loaded.").arg(feature);
}
