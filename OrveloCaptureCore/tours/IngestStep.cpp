#include "tours/IngestStep.h"

#include "api/RecordedTourRecords.h"
#include "tours/TourLocalStore.h"

#include <QFileInfo>
#include <QSet>

namespace {

bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

TourShot sectionShot(const IngestStep &step)
{
    TourShot section;
    section.kindRaw = TourShot::sectionKind;
    section.label = step.content.value_or(QString()).trimmed();
    if (section.label.isEmpty())
        section.label = QStringLiteral("Section");
    return section;
}

TourShot screenshotShot(const IngestStep &step, const QString &originalsDir)
{
    TourShot shot;
    shot.id = step.shotId;
    shot.label = TourLocalStore::shotLabel(step.stepUrl, step.content);
    const bool native = step.displayType == QStringLiteral("native");
    shot.kindRaw = TourShot::rawValue(native ? TourShot::Kind::Native : TourShot::Kind::Browser);
    shot.url = step.stepUrl.value_or(QString());
    shot.hasOriginal = isRegularFile(originalsDir + u'/' + step.shotId + QStringLiteral(".png"));
    return shot;
}

TourLocalStep localStep(const IngestStep &step, qsizetype position)
{
    TourLocalStep local;
    local.index = int(position);
    local.displayType = step.displayType.value_or(QString());
    local.content = step.content.value_or(QString());
    local.trigger = step.trigger.value_or(QString());
    local.run = step.run.value_or(QStringLiteral("click"));
    local.position = step.position.value_or(QStringLiteral("bottom"));
    local.elementInfo = step.elementInfo.value_or(QString());
    local.fragile = step.fragile.value_or(false);
    local.inModal = step.inModal.value_or(false);
    local.stepUrl = step.stepUrl.value_or(QString());
    local.metaJson = step.metaJson.value_or(QString());
    local.appName = step.appName.value_or(QString());
    local.shotId = step.shotId;
    local.markerX = step.markerX.value_or(50.0);
    local.markerY = step.markerY.value_or(50.0);
    return local;
}

} // namespace

GroupedSteps groupStepsIntoShots(const QList<IngestStep> &steps, const QString &originalsDir)
{
    GroupedSteps grouped;
    QSet<QString> opened;
    for (qsizetype position = 0; position < steps.size(); ++position) {
        const IngestStep &step = steps[position];
        if (step.displayType == RecordedTourStep::sectionDisplayType) {
            grouped.shots.append(sectionShot(step));
            continue;
        }
        if (!opened.contains(step.shotId)) {
            opened.insert(step.shotId);
            grouped.shots.append(screenshotShot(step, originalsDir));
        }
        grouped.localSteps.append(localStep(step, position));
    }
    labelUnnamedScreenshots(grouped.shots);
    return grouped;
}
