#include "shell/MainSection.h"

#include "settings/SettingsStore.h"

#include <iterator>

namespace MainSections {

namespace {

struct SectionInfo
{
    MainSection section;
    const char16_t *raw;
    const char16_t *title;
    RX::Glyph icon;
    const char16_t *subtitle;
};

constexpr SectionInfo sectionTable[] = {
    {MainSection::screenshot, u"screenshot", u"Screenshot", RX::crop,
     u"Capture, then annotate \u2014 your shots collect below."},
    {MainSection::record, u"record", u"Record", RX::vidicon,
     u"Screen, window or region \u2014 with audio, camera and live captions."},
    {MainSection::sop, u"sop", u"SOP", RX::route, u"Standard operating procedures saved to Orvelo."},
    {MainSection::dailyReport, u"dailyReport", u"Report", RX::clipboard,
     u"Daily construction report \u2014 activities and photos."},
    {MainSection::drawings, u"drawings", u"Drawings", RX::file,
     u"The current drawing set of a project \u2014 open a sheet, or keep the set offline."},
    {MainSection::settings, u"settings", u"Settings", RX::settings3, u""},
    {MainSection::about, u"about", u"About", RX::information, u""},
};

// Lookups index the table by the enumerator's value.
static_assert([] {
    for (int i = 0; i < int(std::size(sectionTable)); ++i) {
        if (static_cast<int>(sectionTable[i].section) != i)
            return false;
    }
    return true;
}());

const SectionInfo &info(MainSection section)
{
    return sectionTable[static_cast<int>(section)];
}

} // namespace

QList<MainSection> allCases()
{
    QList<MainSection> sections;
    for (const SectionInfo &entry : sectionTable)
        sections.append(entry.section);
    return sections;
}

QString rawValue(MainSection section)
{
    return QString::fromUtf16(info(section).raw);
}

std::optional<MainSection> fromRawValue(const QString &raw)
{
    for (const SectionInfo &entry : sectionTable) {
        if (raw == QStringView(entry.raw))
            return entry.section;
    }
    return std::nullopt;
}

QString title(MainSection section)
{
    return QString::fromUtf16(info(section).title);
}

RX::Glyph icon(MainSection section)
{
    return info(section).icon;
}

QString subtitle(MainSection section)
{
    return QString::fromUtf16(info(section).subtitle);
}

QList<MainSection> topSections(const SettingsStore &settings)
{
    QList<MainSection> sections{MainSection::screenshot, MainSection::record, MainSection::sop,
                                MainSection::dailyReport};
    if (settings.drawingsEnabled())
        sections.append(MainSection::drawings);
    return sections;
}

} // namespace MainSections
