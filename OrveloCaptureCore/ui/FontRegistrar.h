#pragma once

#include <QString>
#include <QStringList>

// Makes the application's font files available to this process (and to no other).
// OrveloType registers them when a view first asks for one of its faces, so a start
// that shows nothing does not wait for the font database.
class FontRegistrar
{
public:
    // The shipped files, by base name (each "<name>.ttf"), in registration order.
    static const QStringList &fontNames();

    // Registers the shipped fonts from the application's resources. Only the first call
    // in a process does anything; failures are logged, never reported to the caller.
    static void registerAll();

    // Registers every font of fontNames() found under `root`, in its "Fonts" folder or
    // else at `root` itself; returns the names registered. registerAll() uses the
    // resource root; tests use a folder of their own.
    static QStringList registerFrom(const QString &root);

    // The resource folder the application's fonts and images live in.
    static QString resourceRoot();
};
