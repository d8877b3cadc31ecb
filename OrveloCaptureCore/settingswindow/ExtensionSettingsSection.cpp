#include "settingswindow/ExtensionSettingsSection.h"

#include "BuildSettings.h"
#include "extension/ExtensionConnectionMonitor.h"
#include "foundation/OffThread.h"
#include "foundation/RunDetached.h"
#include "settings/SettingsStore.h"
#include "settingswindow/SettingsForms.h"
#include "settingswindow/SettingsPanel.h"
#include "shell/ExtensionInstallPrompt.h"
#include "ui/FocusableTextField.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVTextField.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenDot.h"
#include "ui/TokenLabel.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcExtensionSection, "com.orvelo.capture.Settings.Extension")

constexpr int statusDotSize = 7;
constexpr int overrideFieldMaxWidth = 300;

QString installExplanation()
{
    return QStringLiteral("Install the Orvelo extension from the Chrome Web Store, then it "
                          "connects automatically — no setup needed.");
}

// Only a build that has an unpacked extension at hand can point at it.
QString unpackedInstructions(bool folderShown)
{
    return QStringLiteral("1.  Open your browser's Extensions page and turn on Developer mode.\n") +
           (folderShown
                ? QStringLiteral(
                      "2.  Click “Load unpacked” and choose the extension folder shown below.\n")
                : QStringLiteral("2.  Click “Load unpacked” and choose the folder of your "
                                 "extension build.\n")) +
           QStringLiteral(
               "3.  Copy the extension's ID from the browser and paste it into Override ID.");
}

QString overrideAppliedNote()
{
    return QStringLiteral("Override applied — the extension connects within a few seconds.");
}

QString connectionClearedNote()
{
    return QStringLiteral("Connection cleared — now using the published extension.");
}

QString noBrowserText()
{
    return QStringLiteral("No Chromium-based browser (Chrome, Brave, Edge…) was found. Install "
                          "Google Chrome from ") +
           QString::fromUtf8(BuildSettings::browserDownloadPage) +
           QStringLiteral(", then open this page again.\n\nNote: while the extension is in "
                          "internal testing, you must be signed into a Google account that's on "
                          "the tester list, or the listing won't load.");
}

QString openingStoreText(const QString &browser)
{
    return QStringLiteral("Opening the Chrome Web Store in ") + browser +
           QStringLiteral(". Click “Add to Chrome”, then this app connects automatically within "
                          "a few seconds.\n\nIf the page doesn't load, make sure you're signed "
                          "into a Google account that's on the internal-testing tester list.");
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A button that is only its label (the children of its layout), as a link-like toggle.
// Its text is not drawn: it names the button for accessibility and tests.
class PlainButton : public QAbstractButton
{
public:
    explicit PlainButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
};

QHBoxLayout *rowLayout(QWidget *control, int spacing)
{
    auto *layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget *statusControl(bool connected)
{
    auto *control = new QWidget;
    control->setObjectName(QStringLiteral("extensionStatus"));
    QHBoxLayout *layout = rowLayout(control, 6);
    layout->addWidget(new TokenDot(statusDotSize, connected ? OV::green : OV::amber, control), 0,
                      Qt::AlignVCenter);
    auto *text = new TokenLabel(
        connected ? QStringLiteral("Connected") : QStringLiteral("Extension not detected"), OV::ink,
        OrveloType::face(OrveloFace::PoppinsRegular, 12.5), control);
    text->setObjectName(QStringLiteral("extensionStatusText"));
    layout->addWidget(text, 0, Qt::AlignVCenter);
    return control;
}

QWidget *developerToggle(bool open, std::function<void()> toggle)
{
    const QString title =
        open ? QStringLiteral("Hide developer options") : QStringLiteral("Show developer options");
    auto *button = new PlainButton(nullptr);
    button->setObjectName(QStringLiteral("extensionDeveloperToggle"));
    button->setText(title);
    QHBoxLayout *layout = rowLayout(button, 6);
    auto *chevron =
        new RXIcon(systemSymbolGlyph(open ? SystemSymbol::chevronDown : SystemSymbol::chevronRight),
                   10, OV::accent, button);
    auto *hammer = new RXIcon(systemSymbolGlyph(SystemSymbol::hammerFill), 10, OV::accent, button);
    auto *label = new TokenLabel(title, OV::accent, OrveloType::body(), button);
    for (QWidget *part : {static_cast<QWidget *>(chevron), static_cast<QWidget *>(hammer),
                          static_cast<QWidget *>(label)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(part, 0, Qt::AlignVCenter);
    }
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(toggle));
    return button;
}

QWidget *unpackedInstructionsControl(const std::optional<QString> &folder)
{
    auto *control = new QWidget;
    control->setObjectName(QStringLiteral("extensionUnpackedInstructions"));
    control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto *title =
        new TokenLabel(QStringLiteral("Use a locally loaded (unpacked) extension"), OV::inkSoft,
                       OrveloType::face(OrveloFace::PoppinsSemiBold, 11.5), control);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *steps = new TokenLabel(unpackedInstructions(folder.has_value()), OV::inkFaint,
                                 OrveloType::face(OrveloFace::PoppinsRegular, 11), control);
    steps->setObjectName(QStringLiteral("extensionUnpackedSteps"));
    steps->setWordWrap(true);
    layout->addWidget(steps);
    if (folder) {
        layout->addSpacing(2);
        // Read-only text rather than a label: it can be selected and copied, and a long
        // path wraps at any character instead of widening the form.
        FocusableTextFieldOptions options;
        options.bordered = false;
        options.wraps = true;
        options.font = OrveloType::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11);
        options.textColor = OV::inkSoft;
        auto *path = new FocusableTextField(*folder, std::move(options), control);
        path->setObjectName(QStringLiteral("extensionFolderPath"));
        if (auto *edit = qobject_cast<QPlainTextEdit *>(path->control())) {
            edit->setReadOnly(true);
            edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setFocusPolicy(Qt::ClickFocus);
        }
        layout->addWidget(path);
    }
    return control;
}

QWidget *noteControl(const QString &note)
{
    auto *control = new QWidget;
    control->setObjectName(QStringLiteral("extensionNote"));
    QHBoxLayout *layout = rowLayout(control, 6);
    layout->addWidget(
        new RXIcon(systemSymbolGlyph(SystemSymbol::checkmarkCircleFill), 11, OV::green, control), 0,
        Qt::AlignVCenter);
    auto *text = new TokenLabel(note, OV::green, OrveloType::poppins(11, QFont::Medium), control);
    text->setObjectName(QStringLiteral("extensionNoteText"));
    // Wraps rather than widening the form beside the settings sidebar.
    text->setWordWrap(true);
    control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    return control;
}

QCoro::Task<> findBrowserAndOpenStore(QPointer<SettingsPanel> panel)
{
    const std::function<std::optional<SettingsServices::ExtensionBrowser>()> find =
        panel->services().findExtensionBrowser;
    panel->extensionState().findingBrowser = true;
    // Not a conditional around the co_await: GCC 12 destroys such a result twice.
    std::optional<SettingsServices::ExtensionBrowser> browser;
    if (find)
        browser = co_await runOffThread(find);
    if (!panel)
        co_return;
    panel->extensionState().findingBrowser = false;
    if (!browser) {
        panel->showInfoAlert(noBrowserText());
        co_return;
    }
    // A browser installed since the set-up gets its manifest before the extension arrives.
    if (panel->services().installHostManifests)
        panel->services().installHostManifests();
    // Always the published extension's page: an override is a developer's own build.
    browser->open(ExtensionInstallPrompt::storePage());
    panel->showInfoAlert(openingStoreText(browser->name));
}

void installExtension(SettingsPanel &panel)
{
    // A click while the browser is still being looked for adds nothing.
    if (panel.extensionState().findingBrowser)
        return;
    runDetached(findBrowserAndOpenStore(&panel), lcExtensionSection(), "Install extension");
}

void saveExtensionOverride(SettingsPanel &panel)
{
    SettingsPanel::ExtensionState &state = panel.extensionState();
    const QString cleaned = ExtensionSection::cleanedOverride(state.typedId);
    if (cleaned.size() < ExtensionSection::minimumOverrideLength)
        return;
    const SettingsServices &services = panel.services();
    services.settings->setChromeExtensionId(cleaned);
    state.typedId = cleaned;
    // A manifest that cannot be written is logged by the installer; the note shows anyway.
    if (services.installHostManifests)
        services.installHostManifests();
    panel.scheduleRebuild();
    panel.flashExtensionNote(overrideAppliedNote());
}

void clearExtensionOverride(SettingsPanel &panel)
{
    const SettingsServices &services = panel.services();
    services.settings->setChromeExtensionId(QString());
    panel.extensionState().typedId.clear();
    if (services.installHostManifests)
        services.installHostManifests();
    panel.scheduleRebuild();
    panel.flashExtensionNote(connectionClearedNote());
}

// Runs `operation` on the panel while it lives; the section's widgets may outlast it.
std::function<void()> onPanel(SettingsPanel &panel, void (*operation)(SettingsPanel &))
{
    return [guard = QPointer<SettingsPanel>(&panel), operation] {
        if (guard)
            operation(*guard);
    };
}

void addDeveloperRows(SettingsPanel &panel, SetSection *section)
{
    QWidget *card = section->card();
    SettingsPanel::ExtensionState &state = panel.extensionState();
    const SettingsServices &services = panel.services();

    const std::optional<QString> folder =
        services.unpackedExtensionFolder ? services.unpackedExtensionFolder() : std::nullopt;
    section->addRow(new SetRow(QString(), std::nullopt, unpackedInstructionsControl(folder), card));

    auto *field = new OVTextField(state.typedId, QStringLiteral("Unpacked extension ID…"), false,
                                  onPanel(panel, &saveExtensionOverride));
    field->setObjectName(QStringLiteral("extensionOverrideField"));
    field->setMaximumWidth(overrideFieldMaxWidth);
    section->addRow(new SetRow(QStringLiteral("Override ID:"), std::nullopt, field, card));

    auto *buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("extensionOverrideButtons"));
    QHBoxLayout *buttonLayout = rowLayout(buttons, 10);
    auto *save = new OVButton(QStringLiteral("Save override"), {OVButtonKind::primary, true, false},
                              buttons);
    save->setObjectName(QStringLiteral("saveExtensionOverride"));
    save->setEnabled(ExtensionSection::isStorableOverride(state.typedId));
    QObject::connect(save, &QAbstractButton::clicked, save, onPanel(panel, &saveExtensionOverride));
    auto *clear =
        new OVButton(QStringLiteral("Clear Connection"), {OVButtonKind::red, true, false}, buttons);
    clear->setObjectName(QStringLiteral("clearExtensionOverride"));
    clear->setEnabled(!services.settings->chromeExtensionId().isEmpty());
    QObject::connect(clear, &QAbstractButton::clicked, clear,
                     onPanel(panel, &clearExtensionOverride));
    buttonLayout->addWidget(save, 0, Qt::AlignVCenter);
    buttonLayout->addWidget(clear, 0, Qt::AlignVCenter);
    section->addRow(new SetRow(QString(), std::nullopt, buttons, card));

    // Typing changes only the typed id and whether it can be saved; no rebuild.
    QObject::connect(field, &OVTextField::textEdited, save,
                     [guard = QPointer<SettingsPanel>(&panel), save](const QString &text) {
                         if (!guard)
                             return;
                         guard->extensionState().typedId = text;
                         save->setEnabled(ExtensionSection::isStorableOverride(text));
                     });

    if (state.note)
        section->addRow(new SetRow(QString(), std::nullopt, noteControl(*state.note), card));
}

} // namespace

namespace ExtensionSection {

QString cleanedOverride(const QString &typed)
{
    qsizetype begin = 0;
    qsizetype end = typed.size();
    while (begin < end && isBlank(typed.at(begin)))
        ++begin;
    while (end > begin && isBlank(typed.at(end - 1)))
        --end;
    return typed.mid(begin, end - begin).toLower();
}

bool isStorableOverride(const QString &typed)
{
    // Measured as it would be stored, so the button and the save never disagree.
    return cleanedOverride(typed).size() >= minimumOverrideLength;
}

} // namespace ExtensionSection

void addExtensionSection(SettingsPanel &panel, QVBoxLayout *form)
{
    auto *section = new SetSection(QStringLiteral("Browser extension"), form->parentWidget());
    section->setObjectName(QStringLiteral("extensionSection"));
    QWidget *card = section->card();
    const SettingsServices &services = panel.services();
    const bool connected = services.extensionMonitor && services.extensionMonitor->isConnected();

    section->addRow(
        new SetRow(QStringLiteral("Status:"), std::nullopt, statusControl(connected), card));
    if (!connected) {
        auto *explanation = new TokenLabel(installExplanation(), OV::inkFaint,
                                           OrveloType::face(OrveloFace::PoppinsRegular, 11));
        explanation->setObjectName(QStringLiteral("extensionInstallExplanation"));
        explanation->setWordWrap(true);
        explanation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        section->addRow(new SetRow(QString(), std::nullopt, explanation, card));
        auto *install =
            new OVButton(QStringLiteral("Install extension"), {OVButtonKind::primary, true, false});
        install->setObjectName(QStringLiteral("installExtension"));
        QObject::connect(install, &QAbstractButton::clicked, install,
                         onPanel(panel, &installExtension));
        section->addRow(new SetRow(QString(), std::nullopt, install, card));
    }

    section->addRow(new SetRow(QString(), std::nullopt,
                               developerToggle(panel.extensionState().advancedOpen,
                                               [guard = QPointer<SettingsPanel>(&panel)] {
                                                   if (!guard)
                                                       return;
                                                   bool &open =
                                                       guard->extensionState().advancedOpen;
                                                   open = !open;
                                                   guard->scheduleRebuild();
                                               }),
                               card));
    if (panel.extensionState().advancedOpen)
        addDeveloperRows(panel, section);

    form->addWidget(section);
}
