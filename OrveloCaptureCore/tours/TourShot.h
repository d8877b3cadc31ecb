#pragma once

#include "foundation/RecordCodec.h"

#include <optional>

#include <QList>
#include <QString>

// One shot of a local SOP: a screenshot, or a titled section heading in the shot
// list. Its id is the file stem of all its files in the tour's working folder.
struct TourShot
{
    // The kinds this program names. The stored kind is text (kindRaw), so a kind
    // written by a newer program survives reading and writing unchanged.
    enum class Kind { Browser, Native, Video, Section };

    static inline const QString sectionKind = QStringLiteral("section");

    QString id = newShotId();
    QString label;
    std::optional<QString> customName;
    QString kindRaw = QStringLiteral("browser");
    QString url;
    bool hasOriginal = false;
    bool hasAnnotated = false;
    std::optional<qint64> screenshotStagingId;
    std::optional<qint64> screenshotAttachmentId;
    bool isDirtyScreenshot = false;
    std::optional<qint64> autoHiddenCount;
    std::optional<bool> personalDataCheckPending;
    std::optional<bool> personalDataNotChecked;

    // Only the exact text "section" is a heading; any other kind, known or not, is a
    // screenshot.
    bool isSection() const { return kindRaw == sectionKind; }
    bool isPersonalDataCheckPending() const
    {
        return !isSection() && personalDataCheckPending.value_or(false);
    }

    // Takes what the personal-data check decided for this shot from `checked`: the
    // covers' count, whether it waits or was left unchecked, and its image flags.
    void takeCheckVerdict(const TourShot &checked)
    {
        autoHiddenCount = checked.autoHiddenCount;
        personalDataCheckPending = checked.personalDataCheckPending;
        personalDataNotChecked = checked.personalDataNotChecked;
        hasAnnotated = checked.hasAnnotated;
        isDirtyScreenshot = checked.isDirtyScreenshot;
    }

    static std::optional<Kind> kindNamed(QStringView raw);
    static QString rawValue(Kind kind);
    // Upper-case hyphenated UUID text, as new tours and shots get.
    static QString newShotId();

    friend bool operator==(const TourShot &, const TourShot &) = default;
    static TourShot decode(const RecordReader &r);
    void encode(RecordWriter &w) const;
};

// Numbers the screenshots 1, 2, 3… in list order, sections not counted, and labels
// each one without a label "Screenshot <number>".
void labelUnnamedScreenshots(QList<TourShot> &shots);
