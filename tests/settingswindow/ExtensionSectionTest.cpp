// The General tab's browser-extension section: the connection it shows, the store page
// it opens, and the pairing of an unpacked build through an override id.

#include "BuildSettings.h"
#include "extension/ExtensionConnectionMonitor.h"
#include "extension/NativeMessagingHost.h"
#include "platform/DistributedNotificationCenter.h"
#include "settings/ExtensionIdentity.h"
#include "settingswindow/ExtensionSettingsSection.h"
#include "settingswindow/SettingsFixture.h"
#include "support/QStringPrinting.h"
#include "support/ToolRun.h"
#include "ui/FocusableTextField.h"
#include "ui/OVButton.h"
#include "ui/OVTextField.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/TokenLabel.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSemaphore>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString appliedNote =
    QStringLiteral("Override applied — the extension connects within a few seconds.");
const QString clearedNote =
    QStringLiteral("Connection cleared — now using the published extension.");

QString originOf(const QString &id)
{
    return QStringLiteral("chrome-extension://") + id + u'/';
}

// The manifest's allowed origins as Python's json module reads them.
QStringList allowedOriginsReadByPython(const QString &manifestPath)
{
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import json, sys\n"
                                "print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8'))"
                                "['allowed_origins']))"),
                 manifestPath});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QStringList origins;
    for (const QJsonValue &value : QJsonDocument::fromJson(run.output).array())
        origins.append(value.toString());
    return origins;
}

} // namespace

TEST(ExtensionOverrideCleaning, BlanksAreTrimmedLineBreaksKeptAndTheRestLowerCased)
{
    struct Row
    {
        const char *name;
        QString typed;
        QString stored;
        bool storable;
    };
    const Row rows[] = {
        {"spaces around an id", u"  ABCDEFGHIJKLMNOP  "_s, u"abcdefghijklmnop"_s, true},
        {"tabs around an id", u"\t\tAbCdEfGhIj\t"_s, u"abcdefghij"_s, true},
        {"line breaks stay, blanks beyond them go", u" \nABCDEFGHIJ\n\t"_s, u"\nabcdefghij\n"_s,
         true},
        {"blanks inside stay", u"abcde fghij"_s, u"abcde fghij"_s, true},
        {"nine characters once trimmed", u"   abcdefghi   "_s, u"abcdefghi"_s, false},
        {"ten characters of any kind", u"0123456789"_s, u"0123456789"_s, true},
        {"only blanks", u" \t "_s, QString(), false},
        {"nothing", QString(), QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExtensionSection::cleanedOverride(row.typed), row.stored);
        EXPECT_EQ(ExtensionSection::isStorableOverride(row.typed), row.storable);
    }
}

class ExtensionSectionTest : public SettingsFixture
{
protected:
    // The General tab on screen, at the size the Settings window gives it.
    SettingsPanel *open(SettingsServices services)
    {
        m_panel = std::make_unique<SettingsPanel>(std::move(services), SettingsTab::general);
        m_panel->resize(SettingsView::minimumViewSize - QSize(SettingsView::sidebarWidth + 1, 0));
        m_panel->show();
        settle();
        return m_panel.get();
    }
    SettingsPanel *open() { return open(services()); }

    // Services whose manifest hook is the real installer, writing under the temporary
    // home's $XDG_CONFIG_HOME.
    SettingsServices servicesWritingManifests()
    {
        SettingsServices s = services();
        s.installHostManifests = [this] { NativeMessagingHost::installManifestIfNeeded(defaults); };
        return s;
    }

    template <typename T> T *child(const char *name)
    {
        return formChild<T>(m_panel.get(), QString::fromLatin1(name));
    }

    QLineEdit *overrideEdit()
    {
        auto *field = child<OVTextField>("extensionOverrideField");
        return field ? qobject_cast<QLineEdit *>(field->field()->control()) : nullptr;
    }
    OVButton *saveButton() { return child<OVButton>("saveExtensionOverride"); }
    OVButton *clearButton() { return child<OVButton>("clearExtensionOverride"); }
    QString developerToggleText()
    {
        return child<QAbstractButton>("extensionDeveloperToggle")->text();
    }

    // The confirmation note's text, or nothing while none is shown.
    std::optional<QString> note()
    {
        auto *text = child<TokenLabel>("extensionNoteText");
        return text ? std::optional(text->text()) : std::nullopt;
    }

    void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        m_panel->scrollArea()->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    void toggleDeveloperOptions() { click(child<QAbstractButton>("extensionDeveloperToggle")); }

    // Replaces the field's text by typing, as the user would.
    void type(const QString &text)
    {
        QLineEdit *edit = overrideEdit();
        ASSERT_TRUE(edit);
        m_panel->scrollArea()->ensureWidgetVisible(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        settle();
    }

    void pressReturn()
    {
        QTest::keyClick(overrideEdit(), Qt::Key_Return);
        settle();
    }

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        settle();
    }

    // Takes the panel down before what its services point at goes.
    void close()
    {
        m_panel.reset();
        settle();
    }

    void TearDown() override
    {
        close();
        SettingsFixture::TearDown();
    }

private:
    std::unique_ptr<SettingsPanel> m_panel;
};

TEST_F(ExtensionSectionTest, SaveOverrideNeedsTenCharactersOnceTrimmed)
{
    open();
    toggleDeveloperOptions();
    EXPECT_FALSE(saveButton()->isEnabled());

    type(u"  abcdefghi  "_s);
    EXPECT_FALSE(saveButton()->isEnabled());
    // Return on a short id stores nothing and keeps the field as typed.
    pressReturn();
    EXPECT_EQ(settings.chromeExtensionId(), QString());
    EXPECT_EQ(overrideEdit()->text(), u"  abcdefghi  "_s);
    EXPECT_EQ(note(), std::nullopt);
    EXPECT_EQ(manifestInstalls, 0);

    type(u"abcdefghij"_s);
    EXPECT_TRUE(saveButton()->isEnabled());
    // Typed text alone is no stored override.
    EXPECT_FALSE(clearButton()->isEnabled());
}

TEST_F(ExtensionSectionTest, ReturnStoresTheCleanedIdAndItsNoteGoesFourSecondsLater)
{
    open();
    toggleDeveloperOptions();
    type(u"  ABCDEFGHIJKLMNOP  "_s);
    pressReturn();

    EXPECT_EQ(settings.chromeExtensionId(), u"abcdefghijklmnop"_s);
    EXPECT_EQ(overrideEdit()->text(), u"abcdefghijklmnop"_s);
    EXPECT_TRUE(clearButton()->isEnabled());
    EXPECT_EQ(manifestInstalls, 1);
    EXPECT_EQ(note(), appliedNote);

    advance(3999ms);
    EXPECT_EQ(note(), appliedNote);
    advance(1ms);
    EXPECT_EQ(note(), std::nullopt);
}

TEST_F(ExtensionSectionTest, ASecondSaveShowsTheNoteAgainButItGoesFourSecondsAfterTheFirst)
{
    open();
    toggleDeveloperOptions();
    type(u"abcdefghijklmnop"_s);
    click(saveButton());
    EXPECT_EQ(note(), appliedNote);

    advance(2s);
    click(saveButton());
    EXPECT_EQ(manifestInstalls, 2);
    EXPECT_EQ(note(), appliedNote);

    // The first save's time-out finds its own text and takes it.
    advance(2s);
    EXPECT_EQ(note(), std::nullopt);
    advance(3s);
    EXPECT_EQ(note(), std::nullopt);
}

TEST_F(ExtensionSectionTest, AClearAfterASaveKeepsItsNoteForTheFullFourSeconds)
{
    open();
    toggleDeveloperOptions();
    type(u"abcdefghijklmnop"_s);
    click(saveButton());

    advance(1s);
    click(clearButton());
    EXPECT_EQ(settings.chromeExtensionId(), QString());
    EXPECT_EQ(overrideEdit()->text(), QString());
    EXPECT_FALSE(clearButton()->isEnabled());
    EXPECT_EQ(manifestInstalls, 2);
    EXPECT_EQ(note(), clearedNote);

    // The save's time-out passes and leaves another text alone.
    advance(3s);
    EXPECT_EQ(note(), clearedNote);
    advance(999ms);
    EXPECT_EQ(note(), clearedNote);
    advance(1ms);
    EXPECT_EQ(note(), std::nullopt);
}

TEST_F(ExtensionSectionTest, SavingThePublishedIdLeavesNoOverrideStored)
{
    open(servicesWritingManifests());
    toggleDeveloperOptions();
    type(ExtensionIdentity::builtInId.toUpper());
    click(saveButton());

    EXPECT_EQ(settings.chromeExtensionId(), QString());
    EXPECT_FALSE(clearButton()->isEnabled());
    EXPECT_EQ(overrideEdit()->text(), ExtensionIdentity::builtInId);
    EXPECT_EQ(note(), appliedNote);
}

TEST_F(ExtensionSectionTest, TheRewrittenManifestAllowsTheOverridesOriginUntilItIsCleared)
{
    // The installer writes only for browsers that are installed.
    ASSERT_TRUE(QDir().mkpath(home.configHome() + u"/google-chrome"_s));
    const QString manifest =
        home.configHome() + u"/google-chrome/NativeMessagingHosts/com.orvelo.capture.json"_s;
    open(servicesWritingManifests());
    toggleDeveloperOptions();

    // No rule on the id's shape: any ten characters pair.
    type(u"Dev-Build-0001"_s);
    click(saveButton());
    EXPECT_EQ(allowedOriginsReadByPython(manifest),
              QStringList({originOf(ExtensionIdentity::builtInId), originOf(u"dev-build-0001"_s)}));

    click(clearButton());
    EXPECT_EQ(allowedOriginsReadByPython(manifest),
              QStringList({originOf(ExtensionIdentity::builtInId)}));
}

TEST_F(ExtensionSectionTest, DeveloperOptionsOpenAndCloseWithTheFolderShownWhenOneIsFound)
{
    const QString folder = home.path() + u"/checkout/chrome-extension"_s;
    for (const std::optional<QString> &found : {std::optional<QString>(), std::optional(folder)}) {
        SCOPED_TRACE(found ? "folder found" : "no folder");
        unpackedExtensionFolder = found;
        settings.setChromeExtensionId(u"storedoverride01"_s);
        open();
        EXPECT_EQ(developerToggleText(), u"Show developer options"_s);
        EXPECT_FALSE(overrideEdit());

        toggleDeveloperOptions();
        EXPECT_EQ(developerToggleText(), u"Hide developer options"_s);
        ASSERT_TRUE(overrideEdit());
        // The field starts with the stored override.
        EXPECT_EQ(overrideEdit()->text(), u"storedoverride01"_s);
        EXPECT_TRUE(clearButton()->isEnabled());
        // Nothing points below where nothing is shown.
        const QString steps = child<TokenLabel>("extensionUnpackedSteps")->text();
        EXPECT_EQ(steps.contains(u"choose the extension folder shown below."_s), found.has_value())
            << steps.toStdString();
        EXPECT_EQ(steps.contains(u"choose the folder of your extension build."_s),
                  !found.has_value())
            << steps.toStdString();
        auto *path = child<FocusableTextField>("extensionFolderPath");
        EXPECT_EQ(path ? std::optional(path->text()) : std::nullopt, found);

        toggleDeveloperOptions();
        EXPECT_EQ(developerToggleText(), u"Show developer options"_s);
        EXPECT_FALSE(overrideEdit());
    }
}

TEST_F(ExtensionSectionTest, InstallExtensionOpensThePublishedStorePageOrSaysNoBrowserIsThere)
{
    const QString storePage = QString::fromUtf8(BuildSettings::extensionStorePage) + u"/detail/"_s +
                              ExtensionIdentity::builtInId;
    struct Row
    {
        const char *name;
        std::optional<QString> browser;
        QString override;
        QList<QUrl> opened;
        QString alert;
    };
    const Row rows[] = {
        {"a browser",
         u"Brave"_s,
         QString(),
         {QUrl(storePage)},
         u"Opening the Chrome Web Store in Brave. Click “Add to Chrome”, then this app connects "
         "automatically within a few seconds.\n\nIf the page doesn't load, make sure you're signed "
         "into a Google account that's on the internal-testing tester list."_s},
        {"a browser and an override stored",
         u"Chromium"_s,
         u"storedoverride01"_s,
         {QUrl(storePage)},
         u"Opening the Chrome Web Store in Chromium. Click “Add to Chrome”, then this app connects "
         "automatically within a few seconds.\n\nIf the page doesn't load, make sure you're signed "
         "into a Google account that's on the internal-testing tester list."_s},
        {"no browser",
         std::nullopt,
         QString(),
         {},
         u"No Chromium-based browser (Chrome, Brave, Edge…) was found. Install Google Chrome from "_s +
             QString::fromUtf8(BuildSettings::browserDownloadPage) +
             u", then open this page again.\n\nNote: while the extension is in internal testing, "
             "you must be signed into a Google account that's on the tester list, or the listing "
             "won't load."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        extensionBrowser = row.browser;
        settings.setChromeExtensionId(row.override);
        openedInBrowser.clear();
        browserLookups.clear();
        manifestInstalls = 0;
        QSemaphore gate;
        lookupGate = &gate;
        const auto releaseAll = qScopeGuard([&] {
            gate.release(4);
            lookupGate = nullptr;
        });
        SettingsPanel *panel = open();
        // A second click while the first is still looking adds nothing.
        click(child<OVButton>("installExtension"));
        click(child<OVButton>("installExtension"));
        EXPECT_FALSE(panel->infoAlert());
        gate.release();
        ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->infoAlert() != nullptr; }, 5000));
        EXPECT_EQ(openedInBrowser, row.opened);
        EXPECT_EQ(panel->infoAlert()->text(), row.alert);
        panel->infoAlert()->close();
        // The browser found gets its manifest before its store page opens.
        EXPECT_EQ(manifestInstalls, row.browser ? 1 : 0);
        // One look-up per install, and not on the thread that draws the window.
        ASSERT_EQ(browserLookups.size(), 1);
        EXPECT_NE(browserLookups.first(), QThread::currentThread());
    }
}

TEST_F(ExtensionSectionTest, TheStatusAndTheInstallRowsFollowTheHeartbeat)
{
    DistributedNotificationCenter distributed;
    ExtensionConnectionMonitor monitor({&distributed, &defaults, &clock});
    SettingsServices s = services();
    s.extensionMonitor = &monitor;
    open(std::move(s));

    const auto rowsInOrder = [this] {
        QStringList names;
        auto *section = child<SetSection>("extensionSection");
        QVBoxLayout *rows = section->contentLayout();
        for (int i = 0; i < rows->count(); ++i) {
            auto *row = qobject_cast<SetRow *>(rows->itemAt(i)->widget());
            if (row)
                names.append(row->control()->objectName());
        }
        return names;
    };
    const auto statusText = [this] { return child<TokenLabel>("extensionStatusText")->text(); };
    const auto heartbeat = [&](const char *state) {
        Q_EMIT distributed.received(ExtensionConnectionMonitor::activityNotification,
                                    {{u"state"_s, QString::fromLatin1(state)},
                                     {u"origin"_s, ExtensionIdentity::builtInId}});
        settle();
    };

    EXPECT_EQ(statusText(), u"Extension not detected"_s);
    EXPECT_EQ(rowsInOrder(), QStringList({u"extensionStatus"_s, u"extensionInstallExplanation"_s,
                                          u"installExtension"_s, u"extensionDeveloperToggle"_s}));

    heartbeat("alive");
    EXPECT_EQ(statusText(), u"Connected"_s);
    EXPECT_EQ(rowsInOrder(), QStringList({u"extensionStatus"_s, u"extensionDeveloperToggle"_s}));

    heartbeat("inactive");
    EXPECT_EQ(statusText(), u"Extension not detected"_s);
    EXPECT_TRUE(child<OVButton>("installExtension"));
    close();
}
