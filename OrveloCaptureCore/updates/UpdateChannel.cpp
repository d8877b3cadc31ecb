#include "updates/UpdateChannel.h"

QString rawValue(UpdateChannel channel)
{
    return channel == UpdateChannel::preview ? QStringLiteral("preview") : QStringLiteral("stable");
}

QString displayName(UpdateChannel channel)
{
    return channel == UpdateChannel::preview ? QStringLiteral("Preview") : QStringLiteral("Stable");
}

UpdateChannelResponse UpdateChannelResponse::decode(const RecordReader &r)
{
    UpdateChannelResponse response;
    response.channel = r.optional<QString>(u"channel");
    const QVariant allowed = r.map().value(QStringLiteral("preview_allowed"));
    response.previewAllowed = allowed.metaType().id() == QMetaType::Bool && allowed.toBool();
    return response;
}

namespace UpdateChannels {

UpdateChannelState resolve(const std::optional<UpdateChannelResponse> &response,
                           const std::optional<QString> &choice)
{
    if (!response || !response->previewAllowed)
        return {UpdateChannel::stable, false};
    if (choice) {
        const QString chosen = choice->trimmed().toLower();
        if (chosen == QLatin1String("stable"))
            return {UpdateChannel::stable, true};
        if (chosen == QLatin1String("preview"))
            return {UpdateChannel::preview, true};
    }
    if (!response->channel)
        return {UpdateChannel::stable, true};
    const bool preview = response->channel->trimmed().toLower() == QLatin1String("preview");
    return {preview ? UpdateChannel::preview : UpdateChannel::stable, true};
}

} // namespace UpdateChannels
