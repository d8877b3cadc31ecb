#pragma once

#include <optional>

#include <QString>

// One shot (screenshot or section heading) of a local SOP. Declared here with the
// fields the REST client's tour bodies read; the tour library owns the rest.
struct TourShot
{
    static inline const QString sectionKind = QStringLiteral("section");

    QString id;
    QString label;
    QString kindRaw; // "browser", "native", "video" or "section"
    bool isDirtyScreenshot = false;
    std::optional<qint64> screenshotAttachmentId;
    std::optional<bool> personalDataCheckPending;

    bool isSection() const { return kindRaw == sectionKind; }
};
