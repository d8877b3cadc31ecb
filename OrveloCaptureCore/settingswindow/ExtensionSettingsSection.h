#pragma once

#include <QString>

// The General tab's "Browser extension" section: the extension's connection, its
// installation from the store, and the pairing of an unpacked build by its id. The
// section is appended to a form with addExtensionSection (SettingsForms.h); what it keeps
// lives in the panel's ExtensionState.
namespace ExtensionSection {

// An override id is stored only with at least this many characters once cleaned.
inline constexpr qsizetype minimumOverrideLength = 10;

// The typed override id as it is stored: spaces and tabs cut from both ends (line
// breaks stay), then lower-cased.
QString cleanedOverride(const QString &typed);
bool isStorableOverride(const QString &typed);

} // namespace ExtensionSection
