#include "platform/AudioTimeline.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Step
{
    std::chrono::nanoseconds estimate;
    bool breakBefore = false;
};

struct Case
{
    const char *name;
    std::vector<Step> steps; // buffers of 20 ms each
    std::vector<std::chrono::nanoseconds> expected;
};

} // namespace

TEST(AudioTimelineTest, BuffersFollowOnUnlessTheEstimateSaysOtherwise)
{
    const std::vector<Case> cases = {
        {"the first buffer takes its estimate", {{1000ms}}, {1000ms}},
        {"estimates that wobble within the tolerance follow on exactly",
         {{1000ms}, {1027ms}, {1031ms}, {1064ms}},
         {1000ms, 1020ms, 1040ms, 1060ms}},
        {"a later estimate beyond the tolerance (samples lost) starts again from it",
         {{1000ms}, {1100ms}, {1121ms}},
         {1000ms, 1100ms, 1120ms}},
        {"an earlier estimate beyond the tolerance starts again, still after the previous one",
         {{1000ms}, {1020ms}, {1015ms}},
         {1000ms, 1020ms, 1020ms + 1ns}},
        {"an estimate before the previous buffer is moved just after it",
         {{1000ms}, {900ms}},
         {1000ms, 1000ms + 1ns}},
        {"after a break the estimate is taken even within the tolerance",
         {{1000ms}, {1025ms, true}, {1045ms}},
         {1000ms, 1025ms, 1045ms}},
        {"a break never sends time back", {{1000ms}, {990ms, true}}, {1000ms, 1000ms + 1ns}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        AudioTimeline timeline(20ms);
        std::vector<std::chrono::nanoseconds> stamped;
        for (const Step &step : row.steps) {
            if (step.breakBefore)
                timeline.breakContinuity();
            stamped.push_back(timeline.stamp(step.estimate, 20ms));
        }
        EXPECT_EQ(stamped, row.expected);
    }
}

TEST(AudioTimelineTest, AResetForgetsThePreviousRecording)
{
    AudioTimeline timeline(20ms);
    timeline.stamp(5000ms, 20ms);
    timeline.reset();
    EXPECT_EQ(timeline.stamp(1000ms, 20ms), 1000ms);
    EXPECT_EQ(timeline.stamp(1010ms, 20ms), 1020ms);
}
