#include "api/OdooAPIClient.h"
#include "foundation/Clock.h"
#include "foundation/OffThread.h"
#include "tours/IngestStep.h"
#include "tours/TourExportPayload.h"
#include "tours/TourLocalStore.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

Q_LOGGING_CATEGORY(lcTourIntake, "com.orvelo.capture.TourLocalStore")

namespace {

IngestStep ingestStep(const TourExportStep &step)
{
    IngestStep ingest;
    ingest.shotId = step.screenshotStagingId
                        ? QStringLiteral("stg-%1").arg(*step.screenshotStagingId)
                        : TourShot::newShotId();
    ingest.displayType = step.displayType;
    ingest.content = step.content;
    ingest.trigger = step.trigger;
    ingest.run = step.run;
    ingest.position = step.position;
    ingest.elementInfo = step.elementInfo;
    ingest.fragile = step.fragile;
    ingest.inModal = step.inModal;
    ingest.stepUrl = step.stepUrl;
    ingest.metaJson = step.metaJson;
    ingest.appName = step.appName;
    return ingest;
}

QString sectionLabel(const RecordedTourFetchStep &step)
{
    if (step.name && !step.name->isEmpty())
        return *step.name;
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    const QString text = step.content.value_or(QString()).remove(tag).trimmed();
    return text.isEmpty() ? QStringLiteral("Section") : text;
}

TourLocalStep serverStep(const RecordedTourFetchStep &step, qsizetype index, const QString &shotId)
{
    TourLocalStep local;
    local.index = int(index);
    local.displayType = step.displayType.value_or(QString());
    local.content = step.content.value_or(QString());
    local.trigger = step.trigger.value_or(QString());
    local.run = step.run.value_or(QString());
    local.position = step.position.value_or(QStringLiteral("bottom"));
    local.elementInfo = step.elementInfo.value_or(QString());
    local.fragile = step.fragile;
    local.inModal = step.inModal;
    local.stepUrl = step.stepUrl.value_or(QString());
    local.metaJson = step.metaJson.value_or(QString());
    local.appName = step.appName.value_or(QString());
    local.odooStepId = step.stepId;
    local.shotId = shotId;
    local.markerX = step.markerX.value_or(50.0);
    local.markerY = step.markerY.value_or(50.0);
    return local;
}

// The client appends the path to the server address as text, so anything else
// ("@host/…", ".host/…") could carry the API key to another host.
bool isServerPath(const QString &path)
{
    return path.startsWith(u'/');
}

} // namespace

QString TourLocalStore::shotLabel(const std::optional<QString> &stepUrl,
                                  const std::optional<QString> &)
{
    if (!stepUrl)
        return {};
    const QUrl url(*stepUrl, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

TourLocalStore::ServerShotsAndSteps
TourLocalStore::buildShotsAndSteps(const QList<RecordedTourFetchStep> &steps)
{
    ServerShotsAndSteps built;
    std::optional<QString> currentShot;
    // The screenshot id of the step that opened the current shot, when it had one.
    qint64 openingScreenshot = 0;
    bool hasOpeningScreenshot = false;
    for (const RecordedTourFetchStep &step : steps) {
        if (step.displayType == RecordedTourStep::sectionDisplayType) {
            TourShot section;
            section.kindRaw = TourShot::sectionKind;
            section.label = sectionLabel(step);
            built.shots.append(section);
            currentShot.reset();
            hasOpeningScreenshot = false;
            continue;
        }
        const bool joins = currentShot && step.screenshotId && hasOpeningScreenshot &&
                           *step.screenshotId == openingScreenshot;
        if (!joins) {
            TourShot shot;
            const bool native = step.displayType == QStringLiteral("native");
            shot.kindRaw =
                TourShot::rawValue(native ? TourShot::Kind::Native : TourShot::Kind::Browser);
            shot.url = step.stepUrl.value_or(QString());
            shot.screenshotAttachmentId = step.screenshotId;
            shot.label = shotLabel(step.stepUrl, step.content);
            if (step.screenshotUrl)
                built.shotUrls.insert(shot.id, *step.screenshotUrl);
            currentShot = shot.id;
            hasOpeningScreenshot = step.screenshotId.has_value();
            openingScreenshot = step.screenshotId.value_or(0);
            built.shots.append(shot);
        }
        built.steps.append(serverStep(step, built.steps.size(), *currentShot));
    }
    labelUnnamedScreenshots(built.shots);
    return built;
}

QCoro::Task<std::shared_ptr<TourLocalStore>>
TourLocalStore::createFromExportPayload(const TourExportPayload &payload,
                                        bool personalDataCheckPending, std::shared_ptr<Clock> clock)
{
    if (!clock)
        clock = std::make_shared<SystemClock>();
    const TourExportPayload handedOver = payload;
    const QString id = newTourId();
    const QString directory = directoryFor(id);
    QList<IngestStep> steps;
    for (const TourExportStep &step : handedOver.steps)
        steps.append(ingestStep(step));
    auto work = [directory = directory, steps = steps] {
        createTourFolders(directory);
        return groupStepsIntoShots(steps, directory + QStringLiteral("/originals"));
    };
    const GroupedSteps grouped = co_await runOffThread(work);

    TourLocalMetadata metadata;
    metadata.steps = grouped.localSteps;
    // A step's index is the position of the payload step it came from; sections make
    // no step, so pairing by order alone would shift every staging id after one.
    for (TourLocalStep &step : metadata.steps)
        step.screenshotStagingId = handedOver.steps[step.index].screenshotStagingId;
    const QDateTime now = clock->now();
    metadata.id = id;
    metadata.name = handedOver.tourName.value_or(defaultTourName(now));
    metadata.odooTourId = handedOver.tourId;
    metadata.createdAt = now;
    metadata.lastModifiedAt = now;
    metadata.shots = grouped.shots;
    if (personalDataCheckPending)
        metadata.markPersonalDataCheckPending();

    auto store = std::make_shared<TourLocalStore>(Token{}, directory, std::move(metadata), clock);
    co_await store->writeFirstRecord();
    co_return store;
}

QCoro::Task<std::shared_ptr<TourLocalStore>>
TourLocalStore::createFromServerTour(const RecordedTourFetchResponse &remote, OdooAPIClient &api,
                                     std::shared_ptr<Clock> clock)
{
    const RecordedTourFetchResponse fetched = remote;
    OdooAPIClient *client = &api;
    const ServerShotsAndSteps built = buildShotsAndSteps(fetched.steps);

    TourExportPayload empty;
    empty.tourId = fetched.id;
    empty.tourName = fetched.name;
    const std::shared_ptr<TourLocalStore> store =
        co_await createFromExportPayload(empty, false, clock);

    // Headings travel as section shots, so the record's sections stay empty.
    const std::function<void(TourLocalMetadata &)> fill = [fetched,
                                                           built](TourLocalMetadata &record) {
        record.odooTourId = fetched.id;
        record.name = fetched.name;
        record.summary = fetched.summary.value_or(QString());
        record.description = fetched.description.value_or(QString());
        record.url = fetched.url;
        record.categoryId = fetched.categoryId;
        record.tagIds = fetched.tagIds;
        record.shots = built.shots;
        record.steps = built.steps;
        record.serverWriteDate = fetched.writeDate;
        record.needsSync = false;
    };
    co_await store->updateMetadata(fill);

    // One download at a time, in shot order.
    for (const TourShot &shot : built.shots) {
        const auto found = built.shotUrls.constFind(shot.id);
        if (shot.isSection() || found == built.shotUrls.cend())
            continue;
        const QString path = *found;
        const QString shotId = shot.id;
        if (!isServerPath(path)) {
            qCWarning(lcTourIntake, "Skipped the screenshot of shot %s: not a path on the server",
                      qUtf8Printable(shotId));
            continue;
        }
        QByteArray bytes;
        try {
            bytes = co_await client->downloadData(path);
        } catch (const std::exception &error) {
            qCWarning(lcTourIntake, "Could not download the screenshot of shot %s: %s",
                      qUtf8Printable(shotId), error.what());
            continue;
        }
        try {
            co_await store->saveOriginal(bytes, shotId);
        } catch (const std::exception &error) {
            qCWarning(lcTourIntake, "Could not save the screenshot of shot %s: %s",
                      qUtf8Printable(shotId), error.what());
        }
    }
    co_return store;
}
