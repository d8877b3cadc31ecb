#include "ui/FontRegistrar.h"

#include <QFile>
#include <QFontDatabase>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFonts, "com.orvelo.capture.Fonts")

namespace {

bool didRegister = false;

} // namespace

static void initCoreResources()
{
    // The resources are compiled into the static core library; this makes sure they are
    // linked and registered whichever executable links it.
    Q_INIT_RESOURCE(orvelo_core_resources);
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
    // Set first: a run in which some fonts fail is not repeated, and a nested call
    // returns at once.
    if (didRegister)
        return;
    didRegister = true;
    registerFrom(resourceRoot());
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
        if (QFontDatabase::addApplicationFont(path) < 0) {
            qCDebug(lcFonts, "Font register skipped %s: %s", qUtf8Printable(name),
                    "the font database refused the file");
            continue;
        }
        registered.append(name);
    }
    return registered;
}
