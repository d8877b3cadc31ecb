#include "shell/ExtensionInstallPrompt.h"

#include "BuildSettings.h"
#include "settings/ExtensionIdentity.h"
#include "settings/SettingsStore.h"
#include "foundation/Clock.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

int showAlert(const QString &message, const QString &informativeText, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Warning, message, message);
    box.setInformativeText(informativeText);
    QList<QAbstractButton *> added;
    for (const QString &title : buttons)
        added.append(box.addButton(title, added.isEmpty() ? QMessageBox::AcceptRole
                                                         : QMessageBox::RejectRole));
    if (!added.isEmpty())
        box.setDefaultButton(static_cast<QPushButton *>(added.first()));
    box.raise();
    box.activateWindow();
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

} // namespace

ExtensionInstallPrompt::ExtensionInstallPrompt(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.alert)
        m_dependencies.alert = showAlert;
}

QUrl ExtensionInstallPrompt::storePage()
{
    QUrl page(QString::fromLatin1(BuildSettings::extensionStorePage));
    page.setPath(page.path() + QStringLiteral("/detail/") + ExtensionIdentity::builtInId);
    return page;
}

QCoro::Task<> ExtensionInstallPrompt::run()
{
    SettingsStore &settings = *m_dependencies.settings;
    if (settings.extensionInstallPromptShown())
        co_return;
    // A stopped wait ends early and the offer goes on the same way.
    co_await m_dependencies.clock->sleep(10s);

    if (m_dependencies.extensionConnected && m_dependencies.extensionConnected()) {
        settings.setExtensionInstallPromptShown(true);
        co_return;
    }
    settings.setExtensionInstallPromptShown(true);
    const int answer = m_dependencies.alert(
        QStringLiteral("Install the Orvelo browser extension"),
        QStringLiteral("Orvelo Desktop works with a Chrome extension to capture from your browser. "
                       "Install it from the Chrome Web Store and it connects automatically — no "
                       "setup needed."),
        {QStringLiteral("Install extension"), QStringLiteral("Not now")});
    if (answer != 0)
        co_return;

    const std::optional<QString> browser =
        m_dependencies.preferredChromium ? m_dependencies.preferredChromium() : std::nullopt;
    if (!browser) {
        m_dependencies.alert(
            QStringLiteral("No compatible browser found"),
            QStringLiteral("Install Google Chrome (or Brave/Edge) from ") +
                QString::fromLatin1(BuildSettings::browserDownloadPage) +
                QStringLiteral(", then open Settings ▸ Browser extension to add the Orvelo extension."),
            {QStringLiteral("OK")});
        co_return;
    }
    m_dependencies.openInBrowser(storePage(), *browser);
}
