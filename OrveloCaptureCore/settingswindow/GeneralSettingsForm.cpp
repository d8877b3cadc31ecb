#include "foundation/RunDetached.h"
#include "settings/SettingsStore.h"
#include "settingswindow/SettingBindings.h"
#include "settingswindow/SettingsForms.h"
#include "settingswindow/SettingsPanel.h"
#include "shell/PermissionChecker.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVCheckbox.h"
#include "ui/OVSegmented.h"
#include "ui/OrveloType.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/TokenDot.h"
#include "ui/TokenLabel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcSettingsForm, "com.orvelo.capture.Settings")

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr int appearanceWidth = 230;
constexpr int storageSelectWidth = 120;
constexpr int controlSpacing = 8;

// The path with the home folder at its start written as "~".
QString abbreviatedPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return s("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return s("~") + path.mid(home.size());
    return path;
}

QList<SetSelectOption> storageOptions()
{
    QList<SetSelectOption> options;
    for (int megabytes : {512, 1024, 2048, 5120, 10240}) {
        const QString label = megabytes < 1024 ? QStringLiteral("%1 MB").arg(megabytes)
                                               : QStringLiteral("%1 GB").arg(megabytes / 1024);
        options.append({integerText(megabytes), label});
    }
    return options;
}

QWidget *controlRow(QWidget *parent, const QList<QWidget *> &widgets)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(controlSpacing);
    for (QWidget *widget : widgets)
        row->addWidget(widget, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return holder;
}

OVButton *smallButton(const QString &text, OVButtonKind kind, const QString &name)
{
    auto *button = new OVButton(text, OVButtonStyle{kind, true, false});
    button->setObjectName(name);
    return button;
}

// `missing`: what the row says instead when the permission is missing because the device
// is; nothing the user grants helps then, so no button is offered.
SetRow *permissionRow(QWidget *parent, const QString &name, const QString &hint, bool granted,
                      std::function<void()> onGrant, const QString &key,
                      const std::optional<QString> &missing = std::nullopt)
{
    const bool noDevice = !granted && missing;
    const OVDynamicColor color = granted ? OV::green : noDevice ? OV::inkFaint : OV::red;
    auto *dot = new TokenDot(7, color);
    dot->setObjectName(key + s("Dot"));
    auto *state = new TokenLabel(granted    ? s("Granted")
                                 : noDevice ? *missing
                                            : s("Not granted"),
                                 color, OrveloType::face(OrveloFace::PoppinsRegular, 12.5));
    state->setObjectName(key + s("State"));
    QList<QWidget *> widgets{dot, state};
    if (!granted && !noDevice) {
        OVButton *grant = smallButton(s("Grant Access"), OVButtonKind::primary, key + s("Grant"));
        QObject::connect(grant, &OVButton::clicked, grant, std::move(onGrant));
        widgets.append(grant);
    }
    auto *row = new SetRow(name, linuxWording(hint), controlRow(parent, widgets), parent);
    row->setObjectName(key + s("Row"));
    return row;
}

void addPermissionsSection(SettingsPanel &panel, QWidget *form, QVBoxLayout *layout)
{
    const SettingsPanel::PermissionStates states = panel.permissionStates();
    PermissionChecker *checker = panel.services().permissions;
    auto *section = new SetSection(s("Permissions"), form);
    section->setObjectName(s("permissionsSection"));
    QWidget *card = section->card();
    section->addRow(permissionRow(
        card, s("Screen Recording"),
        s("Required to capture screenshots and screen recordings of your desktop."),
        states.screenRecording,
        [checker] {
            if (checker)
                checker->requestScreenRecording();
        },
        s("screenRecording")));
    section->addRow(permissionRow(
        card, s("Accessibility"),
        s("Enables the global capture shortcuts and measures keyboard/mouse activity for time "
          "tracking. Events are only counted, never logged."),
        states.accessibility,
        [checker] {
            if (checker)
                checker->requestAccessibility();
        },
        s("accessibility")));
    section->addRow(permissionRow(
        card, s("Camera"),
        s("Optional \u2014 records your webcam as a bubble overlay in screen recordings."),
        states.camera,
        [checker] {
            if (checker)
                runDetached(
                    [](PermissionChecker *c) -> QCoro::Task<> {
                        co_await c->requestCamera();
                    }(checker),
                    lcSettingsForm(), "Camera request");
        },
        s("camera"), s("No camera found")));
    section->addRow(permissionRow(
        card, s("Microphone"),
        s("Optional \u2014 captures microphone audio in recordings and powers voice input in "
          "the browser composer."),
        states.microphone,
        [checker] {
            if (checker)
                runDetached(
                    [](PermissionChecker *c) -> QCoro::Task<> {
                        co_await c->requestMicrophone();
                    }(checker),
                    lcSettingsForm(), "Microphone request");
        },
        s("microphone"), s("No microphone found")));
    layout->addWidget(section);
}

} // namespace

QWidget *makeGeneralForm(SettingsPanel &panel, QWidget *parent)
{
    SettingsStore &store = *panel.services().settings;
    SettingsStore *settings = &store;
    auto *form = new QWidget(parent);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Start-up, tray icon, appearance and the save folder. Headed like every other group,
    // so the first does not read as part of the window's frame.
    auto *basics = new SetSection(s("General"), form);
    basics->setObjectName(s("basicsSection"));
    QWidget *card = basics->card();

    OVCheckbox *login = boundCheckbox(
        s("Open Orvelo Desktop at login"), [settings] { return settings->launchAtLogin(); },
        [settings](bool on) { settings->setLaunchAtLogin(on); }, card);
    login->setObjectName(s("launchAtLogin"));
    basics->addRow(new SetRow(s("Launch at login:"), std::nullopt, login, card));

    OVCheckbox *trayIcon = boundCheckbox(
        linuxWording(s("Show Orvelo Desktop in the menu bar")),
        [settings] { return settings->menuBarIconVisible(); },
        [settings](bool on) { settings->setMenuBarIconVisible(on); }, card);
    trayIcon->setObjectName(s("menuBarIcon"));
    basics->addRow(new SetRow(linuxWording(s("Menu bar icon:")), std::nullopt, trayIcon, card));

    auto *appearance = new OVSegmented(
        {{s("System"), s("System")}, {s("Light"), s("Light")}, {s("Dark"), s("Dark")}},
        store.appearance(), card);
    appearance->setObjectName(s("appearance"));
    appearance->setFixedWidth(appearanceWidth);
    QObject::connect(
        appearance, &OVSegmented::selectionChanged, appearance,
        [settings](const QVariant &value) { settings->setAppearance(value.toString()); });
    basics->addRow(
        new SetRow(s("Appearance:"), std::nullopt, controlRow(card, {appearance}), card));

    auto *path = new TokenLabel(abbreviatedPath(store.captureSaveLocation()), OV::ink,
                                OrveloType::face(OrveloFace::PoppinsRegular, 12));
    path->setObjectName(s("saveLocationPath"));
    path->setElideMode(Qt::ElideMiddle);
    path->setToolTip(store.captureSaveLocation());
    path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    OVButton *change =
        smallButton(s("Change\u2026"), OVButtonKind::normal, s("changeSaveLocation"));
    QObject::connect(change, &OVButton::clicked, change, [&panel, settings, change] {
        const SettingsServices &services = panel.services();
        if (!services.chooseFolder)
            return;
        const std::optional<QString> chosen = services.chooseFolder(
            change->window(), settings->captureSaveDirectoryURL().toLocalFile());
        // Storing the same folder again still tells the galleries to reload.
        if (chosen && !chosen->isEmpty())
            settings->setCaptureSaveLocation(*chosen);
    });
    OVButton *reveal = smallButton(s("Reveal"), OVButtonKind::normal, s("revealSaveLocation"));
    QObject::connect(reveal, &OVButton::clicked, reveal, [&panel, settings] {
        if (panel.services().openFolder)
            panel.services().openFolder(settings->captureSaveDirectoryURL().toLocalFile());
    });
    auto *saveControl = new QWidget(card);
    // The path takes the room the buttons leave and is shortened in the middle.
    saveControl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *saveRow = new QHBoxLayout(saveControl);
    saveRow->setContentsMargins(0, 0, 0, 0);
    saveRow->setSpacing(controlSpacing);
    saveRow->addWidget(path, 1, Qt::AlignVCenter);
    saveRow->addWidget(change, 0, Qt::AlignVCenter);
    saveRow->addWidget(reveal, 0, Qt::AlignVCenter);
    basics->addRow(new SetRow(s("Save location:"),
                              s("Screenshots (.orvcap) and recordings (.mp4) are saved here and "
                                "loaded into the galleries."),
                              saveControl, card));
    layout->addWidget(basics);

    auto *privacy = new SetSection(s("Privacy"), form);
    privacy->setObjectName(s("privacySection"));
    OVCheckbox *crash = boundCheckbox(
        s("Send crash reports to Orvelo (personal details removed)"),
        [settings] { return settings->crashReportsEnabled(); },
        [settings](bool on) { settings->setCrashReportsEnabled(on); }, privacy->card());
    crash->setObjectName(s("crashReports"));
    privacy->addRow(new SetRow(
        s("Crash reports:"),
        s("If the app crashes, a short report of what went wrong is sent to Orvelo so we can fix "
          "it. Your name, computer name, email addresses, server address and document names are "
          "removed first, and no screenshots are included."),
        crash, privacy->card()));
    layout->addWidget(privacy);

    auto *drawings = new SetSection(s("Drawings (preview)"), form);
    drawings->setObjectName(s("drawingsSection"));
    OVCheckbox *drawingsOn = boundCheckbox(
        s("Show the Drawings area"), [settings] { return settings->drawingsEnabled(); },
        [settings](bool on) { settings->setDrawingsEnabled(on); }, drawings->card());
    drawingsOn->setObjectName(s("drawingsEnabled"));
    drawings->addRow(new SetRow(
        s("Drawings:"),
        s("Browse a project's current drawing set and open sheets in the Orvelo viewer. Needs the "
          "drawing-control module on your Orvelo server."),
        drawingsOn, drawings->card()));
    if (store.drawingsEnabled()) {
        SetSelect *cap = integerSelect(
            storageOptions(), [settings] { return settings->drawingsStorageCapMB(); },
            [settings](int megabytes) { settings->setDrawingsStorageCapMB(megabytes); }, 2048,
            drawings->card());
        cap->setObjectName(s("drawingsStorage"));
        cap->setFixedWidth(storageSelectWidth);
        auto *storageRow = new SetRow(
            s("Offline storage:"),
            s("Upper limit for offline copies of pinned projects. Sheets that don't fit are "
              "skipped, never squeezed in by removing another project's copy."),
            controlRow(drawings->card(), {cap}), drawings->card());
        storageRow->setObjectName(s("drawingsStorageRow"));
        drawings->addRow(storageRow);
    }
    layout->addWidget(drawings);

    addExtensionSection(panel, layout);
    addPermissionsSection(panel, form, layout);
    return form;
}
