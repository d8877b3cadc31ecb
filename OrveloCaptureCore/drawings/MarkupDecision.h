#pragma once

#include <optional>

#include <QString>

// The user's answer to an op the server held (conflict, superseded, rejected).
// saveAsCopy does what keepBoth does.
enum class MarkupDecision { KeepMine, KeepServer, KeepBoth, Retarget, Dismiss, SaveAsCopy };

QString rawValue(MarkupDecision decision);
// The decision whose word is exactly `raw` ("keepMine", ...; letter case counts), or none.
std::optional<MarkupDecision> markupDecisionFromRaw(const QString &raw);
