#include "support/TourParts.h"
#include "support/Utf8.h"
#include "tours/TourLocalMetadata.h"

#include <gtest/gtest.h>

namespace {

using tourparts::shot;
using tourparts::step;

// Six steps "s0"…"s5" on shots A, A, B, B, C, C; each carries index 10+i and marker
// x = i, so a move that touched another field would show.
QList<TourLocalStep> sixSteps()
{
    const char *shots[] = {"A", "A", "B", "B", "C", "C"};
    QList<TourLocalStep> steps;
    for (int i = 0; i < 6; ++i) {
        TourLocalStep one = step(shots[i], i, 50);
        one.content = s("s") + QString::number(i);
        one.index = 10 + i;
        steps.append(one);
    }
    return steps;
}

QString order(const QList<TourLocalStep> &steps)
{
    QStringList names;
    for (const TourLocalStep &one : steps)
        names.append(one.content);
    return names.join(u' ');
}

void expectFieldsKept(const QList<TourLocalStep> &steps)
{
    for (const TourLocalStep &one : steps) {
        const int i = one.content.mid(1).toInt();
        EXPECT_EQ(one.index, 10 + i) << one.content.toStdString();
        EXPECT_EQ(one.markerX, double(i)) << one.content.toStdString();
    }
}

} // namespace

TEST(TourStepOrderTest, StepsAreNumberedAcrossTheTour)
{
    TourLocalMetadata tour;
    // "Section" in another letter case is no heading: its step is numbered.
    tour.shots = {shot("A"), shot("S", "section"), shot("B"), shot("X", "Section")};
    tour.steps = {step("A", 1, 1), step("B", 3, 3),    step("S", 9, 9),
                  step("A", 2, 2), step("gone", 8, 8), step("X", 4, 4)};

    const struct
    {
        const char *shot;
        QList<TourReportMarker> markers;
    } cases[] = {
        {"A", {{1, 1, 1}, {2, 2, 2}}},
        {"S", {}},
        {"B", {{3, 3, 3}}},
        {"X", {{4, 4, 4}}},
        {"gone", {}},
        {"nowhere", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shot);
        const QList<TourReportMarker> markers = tour.reportMarkers(s(c.shot));
        ASSERT_EQ(markers.size(), c.markers.size());
        for (qsizetype i = 0; i < markers.size(); ++i) {
            EXPECT_EQ(markers[i].number, c.markers[i].number);
            EXPECT_EQ(markers[i].x, c.markers[i].x);
            EXPECT_EQ(markers[i].y, c.markers[i].y);
        }
    }
}

TEST(TourStepOrderTest, MarkingForThePersonalDataCheck)
{
    TourShot checked = shot("checked");
    checked.personalDataCheckPending = false;
    checked.autoHiddenCount = 2;
    checked.personalDataNotChecked = true;
    TourShot section = shot("S", "section");
    TourLocalMetadata tour;
    tour.shots = {shot("fresh"), section, shot("odd", "Section"), shot("video", "video"), checked};

    EXPECT_FALSE(tour.shots[0].isPersonalDataCheckPending()); // absent counts as not waiting
    tour.markPersonalDataCheckPending();

    EXPECT_FALSE(tour.shots[1].personalDataCheckPending.has_value());
    for (qsizetype i : {0, 2, 3, 4}) {
        SCOPED_TRACE(tour.shots[i].id.toStdString());
        EXPECT_EQ(tour.shots[i].personalDataCheckPending, true);
        EXPECT_TRUE(tour.shots[i].isPersonalDataCheckPending());
    }
    EXPECT_EQ(tour.shots[4].autoHiddenCount, 2);
    EXPECT_EQ(tour.shots[4].personalDataNotChecked, true);

    // A heading never waits, whatever its stored flag says.
    section.personalDataCheckPending = true;
    EXPECT_FALSE(section.isPersonalDataCheckPending());
}

TEST(TourStepOrderTest, MovingAStepBeforeAnother)
{
    const struct
    {
        qsizetype from;
        qsizetype toBefore;
        std::optional<qsizetype> result;
        const char *order;
        const char *movedShot;
    } cases[] = {
        {2, 5, 4, "s0 s1 s3 s4 s2 s5", "C"},
        {5, 2, 2, "s0 s1 s5 s2 s3 s4", "B"},
        {0, 1, 0, "s0 s1 s2 s3 s4 s5", "A"},
        {3, 3, std::nullopt, "s0 s1 s2 s3 s4 s5", nullptr},
        {0, 6, std::nullopt, "s0 s1 s2 s3 s4 s5", nullptr},
        {-1, 2, std::nullopt, "s0 s1 s2 s3 s4 s5", nullptr},
        {6, 0, std::nullopt, "s0 s1 s2 s3 s4 s5", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " before " << c.toBefore);
        QList<TourLocalStep> steps = sixSteps();
        const std::optional<qsizetype> result = moveStep(steps, c.from, c.toBefore);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(order(steps), s(c.order));
        if (result)
            EXPECT_EQ(steps[*result].shotId, s(c.movedShot));
        else
            EXPECT_EQ(steps, sixSteps());
        expectFieldsKept(steps);
    }
}

TEST(TourStepOrderTest, MovingAStepToTheEndOfAShot)
{
    const struct
    {
        qsizetype from;
        const char *shot;
        std::optional<qsizetype> result;
        const char *order;
    } cases[] = {
        {0, "nowhere", 5, "s1 s2 s3 s4 s5 s0"},
        {4, "A", 2, "s0 s1 s4 s2 s3 s5"},
        {0, "A", 1, "s1 s0 s2 s3 s4 s5"},
        {1, "C", 5, "s0 s2 s3 s4 s5 s1"},
        {6, "A", std::nullopt, "s0 s1 s2 s3 s4 s5"},
        {-1, "A", std::nullopt, "s0 s1 s2 s3 s4 s5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to the end of " << c.shot);
        QList<TourLocalStep> steps = sixSteps();
        const std::optional<qsizetype> result = moveStepToEndOfShot(steps, c.from, s(c.shot));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(order(steps), s(c.order));
        if (result)
            EXPECT_EQ(steps[*result].shotId, s(c.shot));
        else
            EXPECT_EQ(steps, sixSteps());
        expectFieldsKept(steps);
    }
}
