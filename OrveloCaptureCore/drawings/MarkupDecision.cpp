#include "drawings/MarkupDecision.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<MarkupDecision, const char16_t *>, 6> decisionWords{{
    {MarkupDecision::KeepMine, u"keepMine"},
    {MarkupDecision::KeepServer, u"keepServer"},
    {MarkupDecision::KeepBoth, u"keepBoth"},
    {MarkupDecision::Retarget, u"retarget"},
    {MarkupDecision::Dismiss, u"dismiss"},
    {MarkupDecision::SaveAsCopy, u"saveAsCopy"},
}};

} // namespace

QString rawValue(MarkupDecision decision)
{
    for (const auto &[candidate, word] : decisionWords) {
        if (candidate == decision)
            return QString::fromUtf16(word);
    }
    return {};
}

std::optional<MarkupDecision> markupDecisionFromRaw(const QString &raw)
{
    for (const auto &[candidate, word] : decisionWords) {
        if (raw == QStringView(word))
            return candidate;
    }
    return std::nullopt;
}
