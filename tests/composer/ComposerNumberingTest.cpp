#include "composer/ComposerNumbering.h"

#include "support/TourParts.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

namespace {

using tourparts::shot;
using tourparts::step;

// Sections around screenshots A, X (a kind nobody names, so a screenshot) and B, with
// steps listed out of screenshot order and one on no shot.
TourLocalMetadata mixedTour()
{
    TourLocalMetadata tour;
    tour.shots = {shot("s1", "section"), shot("A"), shot("X", "weird"), shot("s2", "section"),
                  shot("B")};
    tour.steps = {step("B", 10, 20), step("A"), step("X"), step("A"), step("gone"),
                  step("B", 30, 40)};
    return tour;
}

} // namespace

TEST(ComposerNumbering, StepsCountThroughTheScreenshotsInListOrder)
{
    const TourLocalMetadata tour = mixedTour();
    // B0, A0, X0, A1, the orphan, B1: A's steps first, then X's, then B's; the orphan
    // gets the count of steps on screenshots.
    const QList<int> expected{4, 1, 3, 2, 5, 5};
    for (int index = 0; index < int(expected.size()); ++index)
        EXPECT_EQ(tour.displayNumber(index), expected[index]) << "step " << index;
    EXPECT_EQ(tour.stepIndices(s("A")), (QList<int>{1, 3}));
    EXPECT_TRUE(tour.stepIndices(s("s1")).isEmpty());

    EXPECT_EQ(tour.screenshotNumber(s("A")), 1);
    EXPECT_EQ(tour.screenshotNumber(s("X")), 2);
    EXPECT_EQ(tour.screenshotNumber(s("B")), 3);
    EXPECT_EQ(tour.screenshotNumber(s("s2")), 3) << "a section is no screenshot";
    EXPECT_EQ(tour.screenshotNumber(s("unknown")), 3);

    const QList<CanvasMarker> markers = ComposerNumbering::markerData(tour, s("B"), 5);
    EXPECT_EQ(markers, (QList<CanvasMarker>{{0, 4, 10, 20, false}, {5, 5, 30, 40, true}}));
    EXPECT_TRUE(ComposerNumbering::markerData(tour, s("nothing"), 5).isEmpty());

    // The report image's markers use the same numbers.
    const QList<TourReportMarker> report = tour.reportMarkers(s("B"));
    EXPECT_EQ(report, (QList<TourReportMarker>{{4, 10, 20}, {5, 30, 40}}));

    const TourLocalMetadata empty;
    EXPECT_EQ(empty.displayNumber(0), 0);
    EXPECT_EQ(empty.screenshotNumber(s("A")), 0);
}

TEST(ComposerNumbering, OpeningSelectsTheFirstStepOfTheFirstScreenshotOnly)
{
    struct Row
    {
        const char *name;
        QList<TourShot> shots;
        QList<TourLocalStep> steps;
        std::optional<int> selected;
    };
    const QList<Row> rows = {
        {"no shots", {}, {}, std::nullopt},
        {"first screenshot without steps", {shot("A"), shot("B")}, {step("B")}, std::nullopt},
        {"a section first", {shot("s", "section"), shot("A")}, {step("s"), step("A"), step("A")}, 1},
        {"steps out of order", {shot("A"), shot("B")}, {step("B"), step("A")}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TourLocalMetadata tour;
        tour.shots = row.shots;
        tour.steps = row.steps;
        EXPECT_EQ(ComposerNumbering::initialSelection(tour), row.selected);
    }
}

TEST(ComposerNumbering, BottomBarCountsStepsAndScreenshotsAndNamesTheServerTour)
{
    struct Row
    {
        int steps;
        int screenshots;
        std::optional<qint64> serverId;
        const char *counts;
        const char *server;
    };
    const QList<Row> rows = {
        {0, 0, std::nullopt, "0 steps \u00B7 0 screenshots", nullptr},
        {1, 1, 12, "1 step \u00B7 1 screenshot", "\u2022 Orvelo Tour #12"},
        {2, 3, std::nullopt, "2 steps \u00B7 3 screenshots", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.counts);
        TourLocalMetadata tour;
        tour.shots.append(shot("section", "section"));
        for (int n = 0; n < row.screenshots; ++n)
            tour.shots.append(shot(QByteArray::number(n).constData()));
        for (int n = 0; n < row.steps; ++n)
            tour.steps.append(step("0"));
        tour.odooTourId = row.serverId;
        EXPECT_EQ(ComposerNumbering::countsText(tour), s(row.counts));
        EXPECT_EQ(ComposerNumbering::serverTourText(tour),
                  row.server ? std::optional<QString>(s(row.server)) : std::nullopt);
    }
}
