#include "ui/FontRegistrar.h"

#include <QFile>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QResource>

#include <mutex>

Q_LOGGING_CATEGORY(lcFonts, "com.orvelo.capture.Fonts")

static void initCoreResources()
{
    // The resources are compiled into the static core library; this makes sure they are
    // linked and registered whichever executable links it.
    Q_INIT_RESOURCE(orvelo_core_resources);
    Q_INIT_RESOURCE(orvelo_core_fonts);
}

const QStringList &FontRegistrar::fontNames()
{
    static const QStringList names = {
        QStringLiteral("Kalam-Regular"),      QStringLiteral("Kalam-Bold"),
        QStringLiteral("PatrickHand-Regular"),
        QStringLiteral("CutiveMono-Regular"), QStringLiteral("Poppins-Regular"),
        QStringLiteral("Poppins-SemiBold"),   QStringLiteral("Poppins-Bold"),
        QStringLiteral("remixicon"),
    };
    return names;
}

QString FontRegistrar::resourceRoot()
{
    initCoreResources();
    return QStringLiteral(":/orvelo");
}

void FontRegistrar::registerAll()
{
    // Once per process, from whichever thread asks first (views on the GUI thread,
    // renderers on the pool); a run in which some fonts fail is not repeated.
    static std::once_flag once;
    std::call_once(once, [] { registerFrom(resourceRoot()); });
}

QStringList FontRegistrar::registerFrom(const QString &root)
{
    QStringList registered;
    for (const QString &name : fontNames()) {
        const QString file = name + QStringLiteral(".ttf");
        QString path = root + QStringLiteral("/Fonts/") + file;
        if (!QFile::exists(path))
            path = root + QLatin1Char('/') + file;
        if (!QFile::exists(path)) {
            qCCritical(lcFonts, "Font resource not found: %s.ttf", qUtf8Printable(name));
            continue;
        }
        // An uncompressed resource is handed over where it lies: the database keeps
        // what it is given for the whole process, and resources are never unloaded.
        const QResource resource(path);
        const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())))
                           : QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            qCDebug(lcFonts, "Font register skipped %s: %s", qUtf8Printable(name),
                    "the font database refused the file");
            continue;
        }
        registered.append(name);
    }
    return registered;
}
