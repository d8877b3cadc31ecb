#pragma once

#include "support/AwaitTask.h"
#include "tours/TourLocalStore.h"

#include <memory>

// A new SOP "Invoicing" of one screenshot "A", `png`, shown in one step.
inline std::shared_ptr<TourLocalStore> oneScreenshotSop(const QByteArray &png,
                                                        std::shared_ptr<Clock> clock = {})
{
    auto store = awaitTask(TourLocalStore::createBlank(std::move(clock)));
    awaitTask(store->updateMetadata([](TourLocalMetadata &m) {
        m.name = QStringLiteral("Invoicing");
        TourShot shot;
        shot.id = QStringLiteral("A");
        m.shots.append(shot);
        TourLocalStep step;
        step.shotId = QStringLiteral("A");
        m.steps.append(step);
    }));
    awaitTask(store->saveOriginal(png, QStringLiteral("A")));
    return store;
}
