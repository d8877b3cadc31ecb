// Every text that shows a count agrees with it: "1 step", never "1 steps".

#include "composer/ComposerCanvasColumn.h"
#include "composer/OutlineRows.h"
#include "composer/PersonalDataBadge.h"
#include "mainwindow/SOPCard.h"
#include "screenrecording/LeftOverRecordings.h"
#include "tours/TourPickerRowView.h"
#include "toursync/SopUploadProgress.h"

#include <functional>
#include <gtest/gtest.h>

TEST(CountWordingTest, EveryShownCountAgreesWithItsNoun)
{
    struct Case
    {
        const char *where;
        std::function<QString(int)> text;
        const char *forms[4]; // 0, 1, 2, 21
    };
    const Case cases[] = {
        {"SOP card pill", SOPCard::stepsText, {"0 steps", "1 step", "2 steps", "21 steps"}},
        {"SOP picker row",
         [](int n) { return TourPickerRowView::stepText(n); },
         {"0 steps", "1 step", "2 steps", "21 steps"}},
        {"composer outline group",
         [](int n) { return OutlineShotGroup::countText(n); },
         {"0 steps", "1 step", "2 steps", "21 steps"}},
        {"personal-data badge",
         [](int n) { return PersonalDataBadge::hiddenText(n); },
         {"0 items hidden", "1 item hidden", "2 items hidden", "21 items hidden"}},
        {"recovered recordings toast",
         LeftOverRecordings::recoveredMessage,
         {"Recovered 0 recordings from the last session",
          "Recovered 1 recording from the last session",
          "Recovered 2 recordings from the last session",
          "Recovered 21 recordings from the last session"}},
        {"upload progress",
         [](int n) { return SopUploadProgress::text(0, n); },
         {"Uploading 0 of 0 screenshots", "Uploading 0 of 1 screenshot",
          "Uploading 0 of 2 screenshots", "Uploading 0 of 21 screenshots"}},
        {"canvas footer",
         [](int n) { return ComposerCanvasColumn::footerText(n).section(u'.', 0, 0); },
         {"0 steps on this screenshot", "1 step on this screenshot", "2 steps on this screenshot",
          "21 steps on this screenshot"}},
    };
    const int counts[] = {0, 1, 2, 21};
    for (const Case &c : cases) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(c.where) + " x" + std::to_string(counts[i]));
            EXPECT_EQ(c.text(counts[i]).toStdString(), c.forms[i]);
        }
    }
}
