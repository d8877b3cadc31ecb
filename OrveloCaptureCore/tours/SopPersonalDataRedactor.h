#pragma once

#include "annotation/Annotation.h"
#include "foundation/SerialExecutor.h"
#include "tours/PersonalDataDetector.h"

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class AnnotationDocument;
class SettingsStore;
class TourLocalStore;

// Covers personal data in the screenshots of a SOP that wait for the check: reads their
// text on this computer, covers every finding with an opaque black annotation marked
// as found automatically, writes the covered and report images back while the original
// is still the one that was read, and records the verdict per shot in the tour.
//
// Whether it covers, and the shortest digit run it reports as an account number, are
// the settings "sop_hide_personal_data" and "sop_personal_data_min_digits". Checks of
// one tour run one after another; GUI thread only.
class SopPersonalDataRedactor
{
public:
    using Lines = QList<QList<PersonalDataWord>>;
    // Recognises the words of an image by line; throws on failure.
    using Recognize = std::function<QCoro::Task<Lines>(QImage)>;

    // What a check did to one shot whose verdict the tour accepted: its automatic
    // covers and the size of the image they were found on, for an editor holding the
    // shot open.
    struct CheckedShot
    {
        QList<Annotation> blocks;
        int imageWidth = 0;
        int imageHeight = 0;
    };

    struct Outcome
    {
        // Whether the check got as far as writing verdicts back (even when that failed).
        bool changed = false;
        QHash<QString, CheckedShot> checked;
    };

    static constexpr qreal padding = 3;

    // `settings` outlives the redactor. Without `recognize`, a fresh text recognition
    // engine reads each image off the GUI thread.
    explicit SopPersonalDataRedactor(const SettingsStore &settings, Recognize recognize = {});

    // Checks every waiting screenshot of the tour. Never throws: a shot that cannot be
    // checked keeps waiting.
    QCoro::Task<Outcome> check(std::shared_ptr<TourLocalStore> store);

    // Replaces the document's automatic covers with those of its base image's personal
    // data; the number of covers, or nothing (document untouched) when covering is off
    // or recognition unavailable. Throws what recognition throws. `document` must stay
    // alive until the task completes.
    QCoro::Task<std::optional<int>> apply(AnnotationDocument &document);

    // One covering annotation per box, clipped to the image; boxes left under half a
    // pixel wide or high are dropped.
    static QList<Annotation> buildAnnotations(const QList<PersonalDataBox> &boxes, int imageWidth,
                                              int imageHeight);

    static QCoro::Task<Lines> recognizeWithEngine(QImage image);

private:
    QCoro::Task<Outcome> checkWaiting(std::shared_ptr<TourLocalStore> store);
    // Recognition, detection and covering, without asking whether they may run.
    QCoro::Task<int> cover(AnnotationDocument &document);
    QCoro::Task<> saveCovered(TourLocalStore &store, const QString &shotId,
                              const AnnotationDocument &document, const QString &fingerprint);

    const SettingsStore &m_settings;
    Recognize m_recognize;
    // Per tour id, the checks running or waiting for it.
    QHash<QString, std::shared_ptr<SerialExecutor>> m_inFlight;
    // Expires with the redactor: a check that resumes after it is gone touches nothing
    // of it and ends with no verdicts.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
