#include "settings/ExtensionIdentity.h"

#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"

namespace {

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

namespace ExtensionIdentity {

QString overrideId(const UserDefaults &defaults)
{
    return trimSpacesAndTabs(defaults.string(SettingsKeys::chromeExtensionId).value_or(QString()));
}

QStringList effectiveIds(const QString &builtIn, const QString &override)
{
    const QString trimmed = trimSpacesAndTabs(override);
    if (!trimmed.isEmpty() && trimmed != builtIn)
        return {builtIn, trimmed};
    return {builtIn};
}

QStringList allowedOrigins(const QStringList &ids)
{
    QStringList origins;
    for (const QString &id : ids)
        origins.append(QStringLiteral("chrome-extension://") + id + u'/');
    return origins;
}

std::optional<QString> connectingExtensionId(const QStringList &arguments)
{
    static const QString prefix = QStringLiteral("chrome-extension://");
    for (const QString &argument : arguments) {
        if (!argument.startsWith(prefix))
            continue;
        const QString rest = argument.mid(prefix.size());
        const QString id = rest.left(rest.indexOf(u'/') < 0 ? rest.size() : rest.indexOf(u'/'));
        if (id.isEmpty())
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

bool isPaired(const std::optional<QString> &id, const UserDefaults &defaults)
{
    if (!id || id->isEmpty())
        return false;
    return effectiveIds(builtInId, overrideId(defaults)).contains(*id);
}

} // namespace ExtensionIdentity
