#include "account/LoginView.h"

#include "account/AccountFixture.h"
#include "account/OrveloAuthService.h"
#include "shell/AboutView.h"
#include "shell/DocsLinks.h"
#include "ui/FocusableTextField.h"
#include "ui/OVButton.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace {

class LoginViewTest : public ::testing::Test, protected AccountFixture
{
protected:
    std::unique_ptr<LoginView> makeView()
    {
        LoginView::Hooks hooks;
        hooks.openUrl = [this](const QUrl &url) { openedPages.append(url); };
        hooks.checkForUpdates = [this] { ++updateChecks; };
        auto view = std::make_unique<LoginView>(auth, gate, defaults, hooks);
        view->resize(800, 600);
        view->show();
        return view;
    }

    template <typename T = QWidget> static T *part(const QWidget &view, const char *name)
    {
        return view.findChild<T *>(QString::fromLatin1(name));
    }
    static bool shown(const QWidget &view, const char *name)
    {
        const QWidget *widget = part(view, name);
        return widget && widget->isVisible();
    }
    static QPlainTextEdit *edit(const QWidget &view)
    {
        return qobject_cast<QPlainTextEdit *>(
            part<FocusableTextField>(view, "serverField")->control());
    }
    static void type(const QWidget &view, const QString &text)
    {
        QPlainTextEdit *control = edit(view);
        control->setFocus();
        control->selectAll();
        QTest::keyClick(control, Qt::Key_Backspace);
        QTest::keyClicks(control, text);
    }

    QList<QUrl> browserPages;
    QList<QUrl> openedPages;
    int updateChecks = 0;
    OrveloAuthService auth{settings, &network, [this](const QUrl &url) {
                               browserPages.append(url);
                               return true;
                           }};
};

} // namespace

TEST_F(LoginViewTest, CardFollowsIdleWaitingErrorAndCancel)
{
    const auto view = makeView();
    EXPECT_TRUE(shown(*view, "loginButton"));
    EXPECT_FALSE(shown(*view, "waitingRow"));
    EXPECT_FALSE(shown(*view, "errorLabel"));
    EXPECT_FALSE(shown(*view, "gateMessage"));
    EXPECT_FALSE(part<OVButton>(*view, "loginButton")->isEnabled()) << "empty address";

    // Waiting: the address taken in its normalised form.
    type(*view, QStringLiteral("erp.example.com"));
    part<OVButton>(*view, "loginButton")->click();
    EXPECT_EQ(browserPages.size(), 1);
    EXPECT_TRUE(shown(*view, "waitingRow"));
    EXPECT_FALSE(shown(*view, "loginButton"));
    EXPECT_EQ(part<QLabel>(*view, "waitingLabel")->text(), QStringLiteral("Waiting for browser…"));
    EXPECT_EQ(part<FocusableTextField>(*view, "serverField")->text(),
              QStringLiteral("https://erp.example.com"));

    // Cancel: back to idle at once, nothing remembered.
    part<OVButton>(*view, "cancelButton")->click();
    EXPECT_TRUE(shown(*view, "loginButton"));
    EXPECT_FALSE(shown(*view, "waitingRow"));
    EXPECT_FALSE(auth.pendingServerURL());

    // Error: an address the service refuses, shown with the gate's message.
    gate.ensureLoggedIn(AuthGate::Reason::capture);
    type(*view, QStringLiteral("https://"));
    QTest::keyClick(edit(*view), Qt::Key_Return);
    EXPECT_TRUE(shown(*view, "errorLabel"));
    EXPECT_EQ(part<QLabel>(*view, "errorLabel")->text(), OrveloAuthService::invalidServerMessage);
    EXPECT_TRUE(shown(*view, "gateMessage"));
    EXPECT_EQ(part<QLabel>(*view, "gateMessageText")->text(),
              QStringLiteral("Log in to take screenshots and recordings with Orvelo Desktop."));

    // Typing does not clear the error; the next attempt does.
    type(*view, QStringLiteral("erp.example.com"));
    EXPECT_TRUE(shown(*view, "errorLabel"));
    QTest::keyClick(edit(*view), Qt::Key_Return);
    EXPECT_FALSE(shown(*view, "errorLabel"));
    EXPECT_TRUE(shown(*view, "waitingRow"));
}

TEST_F(LoginViewTest, BlankAddressesCannotBeSubmittedButALineBreakReachesTheService)
{
    const auto view = makeView();
    type(*view, QStringLiteral(" \t  "));
    EXPECT_FALSE(part<OVButton>(*view, "loginButton")->isEnabled());
    QTest::keyClick(edit(*view), Qt::Key_Return);
    EXPECT_TRUE(browserPages.isEmpty());
    EXPECT_FALSE(auth.lastError());

    edit(*view)->setPlainText(QStringLiteral("\n"));
    EXPECT_TRUE(part<OVButton>(*view, "loginButton")->isEnabled());
    part<OVButton>(*view, "loginButton")->click();
    EXPECT_EQ(auth.lastError(), OrveloAuthService::invalidServerMessage);
}

TEST_F(LoginViewTest, FieldStartsFromTheAttemptUnderWayElseTheStoredAddress)
{
    defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://stored.example.com"));
    EXPECT_EQ(part<FocusableTextField>(*makeView(), "serverField")->text(),
              QStringLiteral("https://stored.example.com"));

    auth.beginLogin(QStringLiteral("new.example.com"));
    EXPECT_EQ(part<FocusableTextField>(*makeView(), "serverField")->text(),
              QStringLiteral("https://new.example.com"));
}

TEST_F(LoginViewTest, ReportAnIssueOpensTheFormOrAsksForAnAddress)
{
    const auto view = makeView();
    type(*view, QStringLiteral("https://erp.example.com/"));
    part<QAbstractButton>(*view, "Report an Issue")->click();
    EXPECT_EQ(
        openedPages,
        QList<QUrl>{QUrl(QStringLiteral("https://erp.example.com/support/report?platform=macos"))});
    EXPECT_FALSE(view->findChild<QDialog *>(QStringLiteral("reportIssueSheet")));

    openedPages.clear();
    type(*view, QString());
    part<QAbstractButton>(*view, "Report an Issue")->click();
    auto *sheet = view->findChild<QDialog *>(QStringLiteral("reportIssueSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    part<OVButton>(*sheet, "sheetOpen")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(part<QLabel>(*sheet, "sheetError")->text(),
              QStringLiteral("Enter a valid address, e.g. ") + LoginView::exampleServerAddress());
    EXPECT_TRUE(openedPages.isEmpty());

    QPointer<QDialog> open(sheet);
    auto *sheetEdit =
        qobject_cast<QPlainTextEdit *>(part<FocusableTextField>(*sheet, "sheetField")->control());
    sheetEdit->setFocus();
    QTest::keyClicks(sheetEdit, QStringLiteral("crm.example.com"));
    part<OVButton>(*sheet, "sheetOpen")->click();
    EXPECT_EQ(
        openedPages,
        QList<QUrl>{QUrl(QStringLiteral("https://crm.example.com/support/report?platform=macos"))});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 5000));
}

TEST_F(LoginViewTest, FooterShowsTheVersionAndItsLinks)
{
    const auto view = makeView();
    EXPECT_EQ(part<QLabel>(*view, "version")->text(), AboutView::versionString());
    part<QAbstractButton>(*view, "Check for Updates")->click();
    part<QAbstractButton>(*view, "Privacy Policy")->click();
    part<QAbstractButton>(*view, "Terms & Conditions")->click();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(openedPages, (QList<QUrl>{DocsLinks::plainPageURL(DocsLinks::privacyPolicyPath),
                                        DocsLinks::plainPageURL(DocsLinks::termsPath)}));
}

TEST(LoginViewAddress, ReportIssueURLIsTheNormalisedAddressWithTheFormPath)
{
    const struct
    {
        QString server;
        std::optional<QUrl> url;
    } rows[] = {
        {QStringLiteral("erp.example.com"),
         QUrl(QStringLiteral("https://erp.example.com/support/report?platform=macos"))},
        {QStringLiteral("https://erp.example.com/web/login"),
         QUrl(QStringLiteral("https://erp.example.com/support/report?platform=macos"))},
        {QStringLiteral("localhost:8069"),
         QUrl(QStringLiteral("http://localhost:8069/support/report?platform=macos"))},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.server.toStdString());
        EXPECT_EQ(LoginView::reportIssueURL(row.server), row.url);
    }
}
