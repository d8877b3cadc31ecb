#include "capture/UserAppWindows.h"

#include <algorithm>

const QSet<QString> &systemUIBundleIDs()
{
    static const QSet<QString> ids = {
        QStringLiteral("com.apple.notificationcenterui"),
        QStringLiteral("com.apple.controlcenter"),
        QStringLiteral("com.apple.dock"),
        QStringLiteral("com.apple.WindowManager"),
        QStringLiteral("com.apple.wallpaper"),
        QStringLiteral("com.apple.wallpaper.agent"),
        QStringLiteral("com.apple.systemuiserver"),
        QStringLiteral("com.apple.Spotlight"),
        QStringLiteral("com.apple.spotlight"),
        QStringLiteral("com.apple.screencaptureui"),
        // The Linux desktops' own panels, docks, desktop icon views and notification
        // daemons, by their WM_CLASS.
        QStringLiteral("Xfce4-panel"),
        QStringLiteral("Xfdesktop"),
        QStringLiteral("Xfce4-notifyd"),
        QStringLiteral("Plank"),
        QStringLiteral("Cairo-dock"),
        QStringLiteral("Docky"),
        QStringLiteral("Tint2"),
        QStringLiteral("Polybar"),
        QStringLiteral("Lxpanel"),
        QStringLiteral("Mate-panel"),
        QStringLiteral("Gnome-shell"),
        QStringLiteral("plasmashell"),
        QStringLiteral("Desktop-icons-ng"),
        QStringLiteral("trayer"),
        QStringLiteral("Dunst"),
    };
    return ids;
}

namespace {

bool isSystemWindowType(ScreenWindowType type)
{
    return type == ScreenWindowType::Dock || type == ScreenWindowType::Desktop ||
           type == ScreenWindowType::Notification;
}

bool isUserWindow(const ScreenWindow &w)
{
    return w.owningApplication && w.windowLayer == 0 && w.isOnScreen && w.frame.width() >= 50 &&
           w.frame.height() >= 50 && !isSystemWindowType(w.type) &&
           !systemUIBundleIDs().contains(w.owningApplication->bundleIdentifier);
}

// A strict weak ordering: every key is compared completely before the next.
struct SortKey
{
    QString foldedName;
    QString name;
    QString foldedTitle;

    explicit SortKey(const ScreenWindow &w)
        : foldedName(w.owningApplication->applicationName.toCaseFolded()),
          name(w.owningApplication->applicationName),
          foldedTitle(w.title.value_or(QString()).toCaseFolded())
    {
    }
};

bool before(const SortKey &a, const SortKey &b)
{
    if (const int c = QString::localeAwareCompare(a.foldedName, b.foldedName))
        return c < 0;
    if (const int c = QString::compare(a.name, b.name))
        return c < 0;
    return QString::localeAwareCompare(a.foldedTitle, b.foldedTitle) < 0;
}

} // namespace

QList<ScreenWindow> userAppWindows(const QList<ScreenWindow> &windows)
{
    QList<std::pair<SortKey, ScreenWindow>> kept;
    for (const ScreenWindow &w : windows) {
        if (isUserWindow(w))
            kept.append({SortKey(w), w});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return before(a.first, b.first); });
    QList<ScreenWindow> result;
    result.reserve(kept.size());
    for (auto &entry : kept)
        result.append(std::move(entry.second));
    return result;
}
