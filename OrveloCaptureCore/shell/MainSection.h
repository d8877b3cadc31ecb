#pragma once

#include "ui/RX.h"

#include <QList>
#include <QString>

#include <optional>

class SettingsStore;

// The main window's sections. The raw value is what "last_main_section", menu items
// and deep links store; the rail shows title and glyph, the content header title and
// subtitle.
enum class MainSection {
    screenshot,
    record,
    sop,
    dailyReport,
    drawings,
    settings,
    about,
};

namespace MainSections {

// Every section, in rail order.
QList<MainSection> allCases();

QString rawValue(MainSection section);
// Exact, case-sensitive match of a raw value; anything else is no section.
std::optional<MainSection> fromRawValue(const QString &raw);

QString title(MainSection section);
RX::Glyph icon(MainSection section);
QString subtitle(MainSection section);

// The rail's upper group: screenshot, record, SOP, report, and drawings only while
// drawings are enabled. Settings and About are never in it.
QList<MainSection> topSections(const SettingsStore &settings);

} // namespace MainSections
