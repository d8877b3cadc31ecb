#include "settings/SettingsStore.h"
#include "settingswindow/SettingBindings.h"
#include "settingswindow/SettingsForms.h"
#include "settingswindow/SettingsPanel.h"
#include "ui/LinuxWording.h"
#include "ui/OVCheckbox.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/SetSelect.h"

#include <QVBoxLayout>

namespace {

// A pick that is no number takes no delay.
constexpr int fallbackScreenshotCountdown = 0;

// What covering personal data does right now: it needs text recognition to find
// anything, so a machine without it is told the check is not running.
QString personalDataHint(bool hiding, bool canReadText)
{
    if (!hiding)
        return QStringLiteral("Off: SOP screenshots are kept exactly as captured.");
    if (!canReadText) {
        return QStringLiteral(
            "Not active: this Mac cannot read text in screenshots, so SOP screenshots are not "
            "checked and nothing is covered. They are marked \"Not checked for personal data\".");
    }
    return QStringLiteral(
        "Email addresses, phone and card numbers, SIN/SSN, IBANs, long account numbers and IP "
        "addresses found in a new SOP screenshot are covered with a black block before the SOP "
        "is uploaded or exported. New screenshots are those you record, capture, import or "
        "replace in the SOP editor, and every screenshot of a .orvtour file you import. SOPs "
        "recorded while this setting was off, and SOPs made before it existed, are not checked. "
        "Names, street addresses and dates of birth are not hidden. You can remove a block in the "
        "editor. Checking happens on this Mac and works with \"Recognize text\" off.");
}

} // namespace

QWidget *makeScreenshotForm(SettingsPanel &panel, QWidget *parent)
{
    SettingsStore *settings = panel.services().settings;
    const std::function<bool()> &textRecognition = panel.services().textRecognitionAvailable;
    auto *form = new QWidget(parent);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    SetSection *capture =
        addSection(layout, QStringLiteral("screenshotCaptureSection"), QStringLiteral("Capture"));
    addRow(capture, QStringLiteral("screenshotCountdown"), QStringLiteral("Countdown:"),
           QStringLiteral("Delay before a screenshot is taken so the screen can settle into the "
                          "state you want to capture."),
           integerSelect(
               {{QStringLiteral("0"), QStringLiteral("None")},
                {QStringLiteral("3"), QStringLiteral("3 seconds")},
                {QStringLiteral("5"), QStringLiteral("5 seconds")}},
               [settings] { return settings->screenshotCountdownDuration(); },
               [settings](int seconds) { settings->setScreenshotCountdownDuration(seconds); },
               fallbackScreenshotCountdown, capture->card()));

    SetSection *privacy = addSection(layout, QStringLiteral("screenshotPrivacySection"),
                                     QStringLiteral("Text recognition & privacy"));
    addRow(
        privacy, QStringLiteral("screenshotTextRecognition"), QStringLiteral("Text recognition:"),
        QStringLiteral("Reads the text in your screenshots on this Mac. Nothing is sent anywhere."),
        boundCheckbox(
            QStringLiteral("Recognize text in screenshots"),
            [settings] { return settings->captureOCREnabled(); },
            [settings](bool on) { settings->setCaptureOCREnabled(on); }, privacy->card()));
    const bool hiding = settings->sopHidePersonalData();
    // Loading a recognition model takes a moment; only the covering hint needs to know.
    const bool canReadText = hiding && textRecognition && textRecognition();
    addRow(privacy, QStringLiteral("screenshotHidePersonalData"), QStringLiteral("Personal data:"),
           personalDataHint(hiding, canReadText),
           boundCheckbox(
               QStringLiteral("Hide personal data in SOP screenshots"), [hiding] { return hiding; },
               [settings](bool on) { settings->setSopHidePersonalData(on); }, privacy->card()));
    return form;
}
