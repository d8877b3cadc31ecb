#include "tours/TourShot.h"

#include <QUuid>

std::optional<TourShot::Kind> TourShot::kindNamed(QStringView raw)
{
    for (Kind kind : {Kind::Browser, Kind::Native, Kind::Video, Kind::Section}) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString TourShot::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Browser:
        return QStringLiteral("browser");
    case Kind::Native:
        return QStringLiteral("native");
    case Kind::Video:
        return QStringLiteral("video");
    case Kind::Section:
        break;
    }
    return sectionKind;
}

QString TourShot::newShotId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

TourShot TourShot::decode(const RecordReader &r)
{
    TourShot s;
    s.id = r.required<QString>(u"id");
    s.label = r.required<QString>(u"label");
    s.customName = r.optional<QString>(u"customName");
    s.kindRaw = r.required<QString>(u"kindRaw");
    s.url = r.required<QString>(u"url");
    s.hasOriginal = r.required<bool>(u"hasOriginal");
    s.hasAnnotated = r.required<bool>(u"hasAnnotated");
    s.screenshotStagingId = r.optional<qint64>(u"screenshotStagingId");
    s.screenshotAttachmentId = r.optional<qint64>(u"screenshotAttachmentId");
    s.isDirtyScreenshot = r.required<bool>(u"isDirtyScreenshot");
    s.autoHiddenCount = r.optional<qint64>(u"autoHiddenCount");
    s.personalDataCheckPending = r.optional<bool>(u"personalDataCheckPending");
    s.personalDataNotChecked = r.optional<bool>(u"personalDataNotChecked");
    return s;
}

void TourShot::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"label", label);
    w.setIfPresent(u"customName", customName);
    w.set(u"kindRaw", kindRaw);
    w.set(u"url", url);
    w.set(u"hasOriginal", hasOriginal);
    w.set(u"hasAnnotated", hasAnnotated);
    w.setIfPresent(u"screenshotStagingId", screenshotStagingId);
    w.setIfPresent(u"screenshotAttachmentId", screenshotAttachmentId);
    w.set(u"isDirtyScreenshot", isDirtyScreenshot);
    w.setIfPresent(u"autoHiddenCount", autoHiddenCount);
    w.setIfPresent(u"personalDataCheckPending", personalDataCheckPending);
    w.setIfPresent(u"personalDataNotChecked", personalDataNotChecked);
}

void labelUnnamedScreenshots(QList<TourShot> &shots)
{
    int number = 0;
    for (TourShot &shot : shots) {
        if (shot.isSection())
            continue;
        ++number;
        if (shot.label.isEmpty())
            shot.label = QStringLiteral("Screenshot %1").arg(number);
    }
}
