#include "ui/LinuxWording.h"

#include <array>

#include <QRegularExpression>

namespace {

struct Modifier
{
    char16_t symbol;
    const char *name;
};

// In the order Linux shortcuts are written.
constexpr std::array<Modifier, 4> modifiers = {{
    {u'⌘', "Ctrl"},
    {u'⌥', "Alt"},
    {u'⇧', "Shift"},
    {u'⌃', "Super"},
}};

int modifierIndex(QChar c)
{
    for (size_t i = 0; i < modifiers.size(); ++i) {
        if (modifiers[i].symbol == c.unicode())
            return int(i);
    }
    return -1;
}

QString replaceModifierSymbols(const QString &text)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (modifierIndex(text[i]) < 0) {
            out += text[i++];
            continue;
        }
        std::array<bool, modifiers.size()> held{};
        while (i < text.size() && modifierIndex(text[i]) >= 0)
            held[size_t(modifierIndex(text[i++]))] = true;
        QStringList parts;
        for (size_t m = 0; m < modifiers.size(); ++m) {
            if (held[m])
                parts.append(QString::fromLatin1(modifiers[m].name));
        }
        // The key that follows, if any, ends the shortcut ("⌘B"); a symbol alone stays a
        // key name ("press ⌘").
        if (i < text.size() && !text[i].isSpace() && text[i] != u')' && text[i] != u']')
            parts.append(QString(text[i++]).toUpper());
        out += parts.join(u'+');
    }
    return out;
}

} // namespace

QString linuxWording(const QString &text)
{
    QString out = replaceModifierSymbols(text);
    out.replace(QStringLiteral("this Mac"), QStringLiteral("this computer"));
    out.replace(QStringLiteral("System Settings"), QStringLiteral("system settings"));
    out.replace(QStringLiteral("Finder"), QStringLiteral("file manager"));
    out.replace(QStringLiteral("Retina"), QStringLiteral("HiDPI"));
    // The icon that sits in a Mac's menu bar sits in the tray here.
    out.replace(QStringLiteral("menu bar"), QStringLiteral("tray"));
    out.replace(QStringLiteral("Menu bar"), QStringLiteral("Tray"));
    static const QRegularExpression dock(QStringLiteral("\\bDock\\b"));
    out.replace(dock, QStringLiteral("taskbar"));
    return out;
}
