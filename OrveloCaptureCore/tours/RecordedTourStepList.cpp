#include "tours/RecordedTourStepList.h"

#include "api/RecordedTourBodyError.h"
#include "foundation/SafePath.h"
#include "tours/SopSharePrivacy.h"
#include "tours/SopShareRefusedError.h"
#include "tours/TourLocalStep.h"
#include "tours/TourShot.h"

#include <QFile>

namespace {

const QString annotatedFolder = QStringLiteral("annotated");
const QString originalsFolder = QStringLiteral("originals");
const QString reportFolder = QStringLiteral("report");
const QString statesFolder = QStringLiteral("annotation_state");

// The Base64 of "<folder>/<shot id>.png" inside the tour folder, or nothing when the
// file is missing, empty or unreadable. The shot id comes from the tour's metadata,
// so it must name one file inside the folder.
std::optional<QString> pngBase64(const QString &tourFolder, const QString &folder,
                                 const QString &shotId)
{
    const QString fileName = shotId + QStringLiteral(".png");
    if (!isSafePathComponent(fileName))
        return std::nullopt;
    const std::optional<QString> path = resolveInside(tourFolder, folder + u'/' + fileName);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64());
}

// Whether the shot's saved annotations hide part of its original. A state that exists
// but cannot be read counts as hiding, like a damaged one. An id that names no file
// has no state (nor an original to send).
bool savedStateHidesContent(const QString &tourFolder, const QString &shotId)
{
    const QString fileName = shotId + QStringLiteral(".plist");
    if (!isSafePathComponent(fileName))
        return false;
    const std::optional<QString> path = resolveInside(tourFolder, statesFolder + u'/' + fileName);
    if (!path)
        return true;
    QFile file(*path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray state = file.readAll();
    return file.error() != QFileDevice::NoError || SopSharePrivacy::hasRedaction(state);
}

RecordedTourStep sectionRow(const TourShot &shot)
{
    RecordedTourStep row;
    row.displayType = RecordedTourStep::sectionDisplayType;
    row.name = shot.label;
    row.content = shot.label;
    return row;
}

RecordedTourStep stepRow(const TourLocalStep &step, const TourShot &shot)
{
    RecordedTourStep row;
    row.stepId = step.odooStepId;
    row.displayType = step.displayType;
    row.content = step.content;
    row.trigger = step.trigger;
    row.run = step.run;
    row.position = step.position;
    row.elementInfo = step.elementInfo;
    row.fragile = step.fragile;
    row.inModal = step.inModal;
    row.stepUrl = step.stepUrl;
    row.metaJson = step.metaJson;
    row.appName = step.appName;
    row.markerX = step.markerX;
    row.markerY = step.markerY;
    row.screenshotGroup = shot.id;
    return row;
}

} // namespace

QList<RecordedTourStep> buildRecordedTourSteps(const QList<TourShot> &shots,
                                               const QList<TourLocalStep> &steps,
                                               const QString &tourFolder, bool forCreate)
{
    QList<RecordedTourStep> rows;
    for (const TourShot &shot : shots) {
        if (shot.isSection()) {
            rows.append(sectionRow(shot));
            continue;
        }
        const bool sendImage =
            forCreate || shot.isDirtyScreenshot || !shot.screenshotAttachmentId.has_value();
        bool first = true;
        for (const TourLocalStep &step : steps) {
            if (step.shotId != shot.id)
                continue;
            RecordedTourStep row = stepRow(step, shot);
            if (!sendImage) {
                row.screenshotAttachmentId = shot.screenshotAttachmentId;
            } else if (first) {
                row.screenshotB64 = pngBase64(tourFolder, annotatedFolder, shot.id);
                if (!row.screenshotB64) {
                    // The original is what the covers were drawn over: it must not leave.
                    if (savedStateHidesContent(tourFolder, shot.id))
                        throw SopShareRefusedError(SopShareRefusedError::Kind::CoveredImageMissing);
                    row.screenshotB64 = pngBase64(tourFolder, originalsFolder, shot.id);
                }
                // Without its image the server would keep a step that points at nothing.
                if (!row.screenshotB64)
                    throw RecordedTourBodyError(shot.id, shot.label);
                row.reportImageB64 = pngBase64(tourFolder, reportFolder, shot.id);
            }
            first = false;
            rows.append(std::move(row));
        }
    }
    return rows;
}
