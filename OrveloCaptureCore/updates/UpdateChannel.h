#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QString>

// The two update feeds, in this order. The raw values are what the settings store keeps
// as the user's choice ("update_channel").
enum class UpdateChannel { stable, preview };

QString rawValue(UpdateChannel channel);
// "Stable" or "Preview", as the About page and the log show it.
QString displayName(UpdateChannel channel);

// The channel the application follows and whether the server lets this user choose
// the preview one. (preview, false) never results from resolve().
struct UpdateChannelState
{
    UpdateChannel channel = UpdateChannel::stable;
    bool previewAllowed = false;

    bool operator==(const UpdateChannelState &) const = default;
};

// GET /api/v1/orvelo_capture/update_channel. A "channel" that is not a string fails the
// decoding; a "preview_allowed" that is not a Boolean counts as false.
struct UpdateChannelResponse
{
    std::optional<QString> channel;
    bool previewAllowed = false;

    static UpdateChannelResponse decode(const RecordReader &r);
};

namespace UpdateChannels {

inline const QString endpointPath = QStringLiteral("/api/v1/orvelo_capture/update_channel");

// The server's permission decides whether there is a choice at all; then a valid stored
// choice wins over the channel the server names, which is only the default.
UpdateChannelState resolve(const std::optional<UpdateChannelResponse> &response,
                           const std::optional<QString> &choice);

} // namespace UpdateChannels
