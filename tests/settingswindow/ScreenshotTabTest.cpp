#include "settings/SettingsStore.h"
#include "settingswindow/SettingsFixture.h"
#include "support/Utf8.h"
#include "ui/OVCheckbox.h"
#include "ui/SetRow.h"
#include "ui/SetSelect.h"
#include "ui/TokenLabel.h"

namespace {

const char *const coveringHint =
    "Email addresses, phone and card numbers, SIN/SSN, IBANs, long account numbers and IP "
    "addresses found in a new SOP screenshot are covered with a black block before the SOP is "
    "uploaded or exported. New screenshots are those you record, capture, import or replace in "
    "the SOP editor, and every screenshot of a .orvtour file you import. SOPs recorded while "
    "this setting was off, and SOPs made before it existed, are not checked. Names, street "
    "addresses and dates of birth are not hidden. You can remove a block in the editor. "
    "Checking happens on this computer and works with \"Recognize text\" off.";
const char *const notActiveHint =
    "Not active: this computer cannot read text in screenshots, so SOP screenshots are not "
    "checked and nothing is covered. They are marked \"Not checked for personal data\".";
const char *const offHint = "Off: SOP screenshots are kept exactly as captured.";

class ScreenshotTabTest : public SettingsFixture
{
protected:
    SettingsPanel *showScreenshot() { return showPanel(SettingsTab::screenshot); }

    OVCheckbox *checkbox(SettingsPanel *panel, const char *name)
    {
        return formChild<OVCheckbox>(panel, s(name));
    }

    QString hintOf(SettingsPanel *panel, const char *control)
    {
        auto *row = formChild<SetRow>(panel, s(control) + s("Row"));
        return row && row->hint() ? row->hint()->text() : s("<no hint>");
    }

    void click(OVCheckbox *box)
    {
        ASSERT_TRUE(box);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        settle();
    }
};

} // namespace

TEST_F(ScreenshotTabTest, PersonalDataHintFollowsTheSettingAndTextRecognition)
{
    struct Case
    {
        const char *name;
        bool hiding;
        bool canReadText;
        const char *hint;
    };
    const Case cases[] = {
        {"on, text readable", true, true, coveringHint},
        {"on, no text recognition", true, false, notActiveHint},
        {"off, text readable", false, true, offHint},
        {"off, no text recognition", false, false, offHint},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setSopHidePersonalData(c.hiding);
        textRecognition = c.canReadText;
        SettingsPanel *panel = showScreenshot();
        EXPECT_EQ(hintOf(panel, "screenshotHidePersonalData"), s(c.hint));
        EXPECT_EQ(checkbox(panel, "screenshotHidePersonalData")->isChecked(), c.hiding);
    }
}

TEST_F(ScreenshotTabTest, FreshStoreAndTogglesChangeTheHintAtOnce)
{
    SettingsPanel *panel = showScreenshot();
    EXPECT_EQ(formChild<SetSelect>(panel, s("screenshotCountdown"))->currentText(), s("None"));
    EXPECT_FALSE(checkbox(panel, "screenshotTextRecognition")->isChecked());
    EXPECT_TRUE(checkbox(panel, "screenshotHidePersonalData")->isChecked());
    EXPECT_EQ(hintOf(panel, "screenshotTextRecognition"),
              s("Reads the text in your screenshots on this computer. Nothing is sent anywhere."));
    EXPECT_EQ(hintOf(panel, "screenshotHidePersonalData"), s(coveringHint));

    click(checkbox(panel, "screenshotHidePersonalData"));
    EXPECT_FALSE(settings.sopHidePersonalData());
    EXPECT_EQ(hintOf(panel, "screenshotHidePersonalData"), s(offHint));

    // Recognition and covering are independent settings.
    click(checkbox(panel, "screenshotTextRecognition"));
    EXPECT_TRUE(settings.captureOCREnabled());
    EXPECT_TRUE(checkbox(panel, "screenshotTextRecognition")->isChecked());
    EXPECT_EQ(hintOf(panel, "screenshotHidePersonalData"), s(offHint));

    textRecognition = false;
    click(checkbox(panel, "screenshotHidePersonalData"));
    EXPECT_TRUE(settings.sopHidePersonalData());
    EXPECT_EQ(hintOf(panel, "screenshotHidePersonalData"), s(notActiveHint));
    EXPECT_TRUE(settings.captureOCREnabled());
}

// The countdown is an integer in the defaults file; text that is no decimal integer
// means no delay.
TEST_F(ScreenshotTabTest, CountdownStoresIntegerSeconds)
{
    struct Case
    {
        const char *picked;
        int stored;
        const char *shown;
    };
    const Case cases[] = {
        {"5 seconds", 5, "5 seconds"},
        {"None", 0, "None"},
        {"3 seconds", 3, "3 seconds"},
        {"not a number", 0, "None"},
    };
    SettingsPanel *panel = showScreenshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picked);
        settings.setScreenshotCountdownDuration(9);
        settle();
        auto *countdown = formChild<SetSelect>(panel, s("screenshotCountdown"));
        ASSERT_TRUE(countdown);
        if (countdown->findText(s(c.picked)) >= 0) {
            pick(countdown, s(c.picked));
            ASSERT_FALSE(HasFatalFailure());
        } else {
            // A text no option carries goes through the same writer as a real pick.
            countdown->addItem(s(c.picked), s("x"));
            Q_EMIT countdown->activated(countdown->count() - 1);
            settle();
        }

        const QJsonObject stored = readByPlistlib(s("screenshot_countdown_duration"));
        EXPECT_EQ(stored.value(s("type")).toString(), s("int"));
        EXPECT_EQ(stored.value(s("value")).toInteger(), c.stored);
        EXPECT_EQ(formChild<SetSelect>(panel, s("screenshotCountdown"))->currentText(), s(c.shown));
    }
}
