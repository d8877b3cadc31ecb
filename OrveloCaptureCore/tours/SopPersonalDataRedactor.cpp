#include "tours/SopPersonalDataRedactor.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationRenderer.h"
#include "foundation/OffThread.h"
#include "foundation/OrveloError.h"
#include "settings/SettingsStore.h"
#include "tours/OCREngine.h"
#include "tours/TourLocalStore.h"
#include "ui/BrandColor.h"
#include "ui/ColorHex.h"

#include <cxxabi.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSopPersonalData, "com.orvelo.capture.SopPersonalData")

namespace {

using Result = TourLocalStore::PersonalDataCheckResult;
using Kind = TourLocalStore::OriginalForCheck::Kind;

// Why a shot could not be covered although it was read.
class CheckError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

// The error's type only: its message may quote what the screenshot shows or a path.
QByteArray typeName(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QByteArray name(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

QList<Annotation> automaticCovers(const AnnotationDocument &document)
{
    QList<Annotation> covers;
    for (const Annotation &annotation : document.annotations()) {
        if (annotation.autoDetected)
            covers.append(annotation);
    }
    return covers;
}

struct Rendered
{
    QImage flat;
    QImage report;
};

} // namespace

SopPersonalDataRedactor::SopPersonalDataRedactor(const SettingsStore &settings, Recognize recognize)
    : m_settings(settings)
    , m_recognize(recognize ? std::move(recognize) : Recognize(&SopPersonalDataRedactor::recognizeWithEngine))
{
}

QCoro::Task<SopPersonalDataRedactor::Lines> SopPersonalDataRedactor::recognizeWithEngine(QImage image)
{
    auto work = [image = std::move(image)] { return OCREngine::recognizeLinesSync(image); };
    co_return co_await runOffThread(work);
}

QList<Annotation> SopPersonalDataRedactor::buildAnnotations(const QList<PersonalDataBox> &boxes,
                                                            int imageWidth, int imageHeight)
{
    const QRectF bounds(0, 0, imageWidth, imageHeight);
    QList<Annotation> annotations;
    for (const PersonalDataBox &box : boxes) {
        const QRectF clipped = box.box.normalized().intersected(bounds);
        if (clipped.width() < 0.5 || clipped.height() < 0.5)
            continue;
        annotations.append(Annotation::make(AnnotationShape::FilledRect{clipped, Qt::black},
                                            /*autoDetected=*/true));
    }
    return annotations;
}

QCoro::Task<std::optional<int>> SopPersonalDataRedactor::apply(AnnotationDocument &document)
{
    if (!m_settings.sopHidePersonalData() || !OCREngine::isAvailable())
        co_return std::nullopt;
    co_return co_await cover(document);
}

QCoro::Task<int> SopPersonalDataRedactor::cover(AnnotationDocument &document)
{
    const std::weak_ptr<int> life = m_life;
    const QImage image = document.baseImage();
    const Lines lines = co_await m_recognize(image);
    if (life.expired())
        co_return 0;
    const QList<PersonalDataBox> boxes =
        PersonalDataDetector::detectBoxes(lines, m_settings.sopPersonalDataMinDigits(), padding);
    QList<Annotation> covers = buildAnnotations(boxes, image.width(), image.height());
    const int count = int(covers.size());
    document.replaceAutoRedactions(std::move(covers));
    qCInfo(lcSopPersonalData, "SOP screenshot checked for personal data: %d item(s) hidden", count);
    co_return count;
}

QCoro::Task<SopPersonalDataRedactor::Outcome>
SopPersonalDataRedactor::check(std::shared_ptr<TourLocalStore> store)
{
    const QString tourId = store->metadata().id;
    std::shared_ptr<SerialExecutor> queue = m_inFlight.value(tourId);
    if (!queue) {
        queue = std::make_shared<SerialExecutor>();
        m_inFlight.insert(tourId, queue);
    }
    // Each check reads the record when its turn comes, so a second check finds what
    // the first released.
    const std::weak_ptr<int> life = m_life;
    auto job = [this, store, life]() -> QCoro::Task<Outcome> {
        if (life.expired())
            co_return Outcome{};
        co_return co_await checkWaiting(store);
    };
    Outcome outcome = co_await queue->run(job);
    if (life.expired())
        co_return outcome;
    if (queue->pendingCount() == 0 && m_inFlight.value(tourId) == queue)
        m_inFlight.remove(tourId);
    co_return outcome;
}

QCoro::Task<SopPersonalDataRedactor::Outcome>
SopPersonalDataRedactor::checkWaiting(std::shared_ptr<TourLocalStore> store)
{
    const std::weak_ptr<int> life = m_life;
    const bool hide = m_settings.sopHidePersonalData();
    const bool available = hide && OCREngine::isAvailable();

    QList<TourShot> waiting;
    bool sectionFlagged = false;
    for (const TourShot &shot : store->metadata().shots) {
        if (shot.isSection()) {
            sectionFlagged = sectionFlagged || shot.personalDataCheckPending.value_or(false);
            continue;
        }
        // Shots let through unchecked while recognition was missing are checked once
        // it is there.
        if (shot.personalDataCheckPending.value_or(false) ||
            (available && shot.personalDataNotChecked.value_or(false)))
            waiting.append(shot);
    }
    if (waiting.isEmpty() && !sectionFlagged)
        co_return Outcome{};

    QHash<QString, Result> results;
    QHash<QString, CheckedShot> checked;
    for (const TourShot &shot : std::as_const(waiting)) {
        const TourLocalStore::OriginalForCheck original = co_await store->originalForCheck(shot.id);
        if (life.expired())
            co_return Outcome{};
        std::optional<QString> fingerprint;
        if (original.kind != Kind::Missing)
            fingerprint = original.fingerprint;

        Result result;
        result.original = fingerprint;
        if (!hide) {
            // Covering is off: released as it is.
        } else if (!available) {
            result.notChecked = true;
        } else if (original.kind == Kind::Missing) {
            result.autoHiddenCount = shot.autoHiddenCount;
        } else if (original.kind == Kind::Undecodable) {
            result.pending = true;
            qCCritical(lcSopPersonalData, "A SOP screenshot could not be read as an image; it "
                                          "stays waiting for the personal-data check");
        } else {
            std::optional<QByteArray> failure;
            try {
                // A state that cannot be loaded is the user's work: leave it and the shot
                // waiting rather than save covers over it.
                const std::optional<QList<Annotation>> existing = co_await store->savedAnnotations(shot.id);
                if (life.expired())
                    co_return Outcome{};
                const bool hadAnnotations = existing && !existing->isEmpty();
                AnnotationDocument document(original.image);
                if (existing)
                    document.setAnnotations(*existing);
                // Availability was asked once for the whole check: asking loads a model.
                if (!m_settings.sopHidePersonalData())
                    throw CheckError(QStringLiteral("Covering was switched off."));
                const int count = co_await cover(document);
                if (life.expired())
                    co_return Outcome{};
                if (count > 0 || hadAnnotations)
                    co_await saveCovered(*store, shot.id, document, *fingerprint);
                if (life.expired())
                    co_return Outcome{};
                result.autoHiddenCount = count;
                checked.insert(shot.id, CheckedShot{automaticCovers(document), original.image.width(),
                                                    original.image.height()});
            } catch (const std::exception &error) {
                failure = typeName(error);
            }
            if (failure) {
                result = Result{};
                result.original = fingerprint;
                result.pending = true;
                qCCritical(lcSopPersonalData, "Personal-data check failed for a SOP screenshot: %s",
                           failure->constData());
            }
        }
        results.insert(shot.id, result);
    }

    Outcome outcome;
    outcome.changed = true;
    QSet<QString> accepted;
    try {
        accepted = co_await store->applyPersonalDataCheckResults(results);
    } catch (const std::exception &error) {
        qCCritical(lcSopPersonalData, "Could not record the personal-data check: %s", error.what());
        co_return outcome;
    }
    for (auto it = checked.cbegin(); it != checked.cend(); ++it) {
        if (accepted.contains(it.key()))
            outcome.checked.insert(it.key(), it.value());
    }
    co_return outcome;
}

QCoro::Task<> SopPersonalDataRedactor::saveCovered(TourLocalStore &store, const QString &shotId,
                                                   const AnnotationDocument &document,
                                                   const QString &fingerprint)
{
    const TourLocalMetadata &record = store.metadata();
    QList<AnnotationRenderer::Marker> markers;
    for (const TourReportMarker &marker : record.reportMarkers(shotId))
        markers.append({marker.number, marker.x, marker.y});
    const QColor color = colorFromHex(record.markerColorHex).value_or(BrandColor::orveloOrvOrange);
    const int radius = record.markerRadius;

    // Rendered off the GUI thread from a copy nobody edits.
    std::shared_ptr<const AnnotationDocument> copy(document.snapshot().release());
    auto render = [copy = copy, markers = markers, color = color, radius = radius] {
        return Rendered{AnnotationRenderer::render(*copy),
                        AnnotationRenderer::render(*copy, markers, radius, color)};
    };
    const Rendered rendered = co_await runOffThread(render);
    if (rendered.flat.isNull() || rendered.report.isNull())
        throw CheckError(QStringLiteral("The covered screenshot could not be drawn."));
    // Saves nothing when the original was replaced meanwhile; the tour then drops this
    // verdict because its fingerprint no longer matches.
    co_await store.saveCheckedImages(rendered.flat, document, rendered.report, shotId, fingerprint);
}
