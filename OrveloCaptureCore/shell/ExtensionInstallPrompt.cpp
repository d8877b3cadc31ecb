#include "shell/ExtensionInstallPrompt.h"

#include "BuildSettings.h"
#include "foundation/Clock.h"
#include "settings/ExtensionIdentity.h"
#include "settings/SettingsStore.h"

#include <QMessageBox>
#include <QPushButton>
#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

ExtensionInstallPrompt::ExtensionInstallPrompt(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

ExtensionInstallPrompt::~ExtensionInstallPrompt() = default;

QUrl ExtensionInstallPrompt::storePage()
{
    QUrl page(QString::fromLatin1(BuildSettings::extensionStorePage));
    page.setPath(page.path() + QStringLiteral("/detail/") + ExtensionIdentity::builtInId);
    return page;
}

QCoro::Task<int> ExtensionInstallPrompt::ask(QString message, QString informativeText,
                                             QStringList buttons)
{
    if (m_dependencies.alert)
        co_return m_dependencies.alert(message, informativeText, buttons);

    m_box = std::make_unique<QMessageBox>(QMessageBox::Warning, message, message);
    QMessageBox *box = m_box.get();
    box->setInformativeText(informativeText);
    QList<QAbstractButton *> added;
    for (const QString &title : buttons)
        added.append(box->addButton(title, added.isEmpty() ? QMessageBox::AcceptRole
                                                           : QMessageBox::RejectRole));
    if (!added.isEmpty())
        box->setDefaultButton(static_cast<QPushButton *>(added.first()));
    // The offer comes on its own time, maybe while the user types a server address: it
    // stands in front without taking the keyboard or blocking the other windows, and
    // waits for a click.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
    box->raise();
    co_await qCoro(box, &QMessageBox::finished);
    const int answer = int(added.indexOf(box->clickedButton()));
    m_box.release()->deleteLater();
    co_return answer;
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
    const QString message = QStringLiteral("Install the Orvelo browser extension");
    const QString text = QStringLiteral(
        "Orvelo Desktop works with a Chrome extension to capture from your browser. Install it "
        "from the Chrome Web Store and it connects automatically — no setup needed.");
    const QStringList buttons{QStringLiteral("Install extension"), QStringLiteral("Not now")};
    const int answer = co_await ask(message, text, buttons);
    if (answer != 0)
        co_return;

    const std::optional<QString> browser =
        m_dependencies.preferredChromium ? m_dependencies.preferredChromium() : std::nullopt;
    if (!browser) {
        const QString none = QStringLiteral("No compatible browser found");
        const QString how =
            QStringLiteral("Install Google Chrome (or Brave/Edge) from ") +
            QString::fromLatin1(BuildSettings::browserDownloadPage) +
            QStringLiteral(", then open Settings ▸ Browser extension to add the Orvelo extension.");
        const QStringList ok{QStringLiteral("OK")};
        co_await ask(none, how, ok);
        co_return;
    }
    m_dependencies.openInBrowser(storePage(), *browser);
}
