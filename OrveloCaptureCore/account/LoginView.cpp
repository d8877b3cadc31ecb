#include "account/LoginView.h"

#include "BuildSettings.h"
#include "account/AccountViewKit.h"
#include "account/AuthGate.h"
#include "account/OrveloAuthService.h"
#include "api/OdooAPIClient.h"
#include "shell/AboutView.h"
#include "shell/DocsLinks.h"
#include "settings/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/ClickableWrappingEdit.h"
#include "ui/FocusableTextField.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrvMark.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"
#include "ui/TokenLabel.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int cardWidth = 420;
constexpr int cardPadding = 24;
constexpr int cardSpacing = 14;
constexpr int outerMinimumSpace = 24;
constexpr int sheetWidth = 380;

QFont poppins(qreal size, QFont::Weight weight = QFont::Normal)
{
    return OrveloType::poppins(size, weight);
}

bool isBlank(const QString &text)
{
    // Spaces and tabs only: a line break is not blank and reaches the service.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// Replaces the field's text even while it has the focus: the service has taken the
// address, and the field shows what is being signed in to.
void replaceFieldText(FocusableTextField *field, const QString &text)
{
    if (field->text() == text)
        return;
    if (auto *wrapping = qobject_cast<ClickableWrappingEdit *>(field->control()))
        wrapping->setTextQuietly(text);
    else if (auto *line = qobject_cast<QLineEdit *>(field->control()))
        line->setText(text);
}

// Asks for a server address when the issue form cannot be found without one.
class ReportIssueURLSheet : public QDialog
{
public:
    ReportIssueURLSheet(const QString &initialURL, std::function<void(const QUrl &)> openUrl,
                        QWidget *parent)
        : QDialog(parent), m_openUrl(std::move(openUrl))
    {
        setObjectName(QStringLiteral("reportIssueSheet"));
        setWindowTitle(QStringLiteral("Report an Issue"));
        setWindowModality(Qt::WindowModal);
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedWidth(sheetWidth);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        auto *background = AccountViewKit::surface(this);
        background->lower();
        m_background = background;

        auto *title = new TokenLabel(QStringLiteral("Report an Issue"), OV::ink,
                                     poppins(15, QFont::Bold), this);
        layout->addWidget(title);
        auto *hint =
            new TokenLabel(QStringLiteral("Enter your Orvelo address to open its issue form."),
                           OV::inkSoft, poppins(12.5), this);
        hint->setWordWrap(true);
        layout->addWidget(hint);

        FocusableTextFieldOptions options;
        options.placeholder = LoginView::exampleServerAddress();
        options.wraps = true;
        options.onSubmit = [this] { submit(); };
        m_field = new FocusableTextField(initialURL, options, this);
        m_field->setObjectName(QStringLiteral("sheetField"));
        layout->addWidget(m_field);

        m_error = new TokenLabel(QString(), OV::red, poppins(12), this);
        m_error->setObjectName(QStringLiteral("sheetError"));
        m_error->setWordWrap(true);
        m_error->hide();
        layout->addWidget(m_error);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new OVButton(QStringLiteral("Cancel"), {OVButtonKind::normal, true}, this);
        cancel->setObjectName(QStringLiteral("sheetCancel"));
        auto *openButton =
            new OVButton(QStringLiteral("Open"), {OVButtonKind::primary, true}, this);
        openButton->setObjectName(QStringLiteral("sheetOpen"));
        buttons->addWidget(cancel);
        buttons->addWidget(openButton);
        layout->addLayout(buttons);

        connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
        connect(openButton, &QAbstractButton::clicked, this, [this] { submit(); });
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        m_background->setGeometry(rect());
        QDialog::resizeEvent(event);
    }

private:
    void submit()
    {
        const std::optional<QUrl> url = LoginView::reportIssueURL(m_field->text());
        if (!url) {
            m_error->setText(QStringLiteral("Enter a valid address, e.g. ") +
                             LoginView::exampleServerAddress());
            m_error->show();
            return;
        }
        m_openUrl(*url);
        accept();
    }

    std::function<void(const QUrl &)> m_openUrl;
    QWidget *m_background;
    FocusableTextField *m_field;
    TokenLabel *m_error;
};

} // namespace

std::optional<QUrl> LoginView::reportIssueURL(const QString &server)
{
    return AboutView::reportIssueURL(OdooAPIClient::normalizeServerURL(server));
}

QString LoginView::exampleServerAddress()
{
    // A made-up company under the first domain connect links accept.
    const QString domains = QString::fromUtf8(BuildSettings::allowedServerDomains);
    const QString domain = domains.section(u';', 0, 0).trimmed();
    return QStringLiteral("https://yourcompany.") +
           (domain.isEmpty() ? QStringLiteral("example.com") : domain);
}

LoginView::LoginView(OrveloAuthService &auth, AuthGate &gate, const UserDefaults &defaults,
                     Hooks hooks, QWidget *parent)
    : QWidget(parent), m_auth(auth), m_gate(gate), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("loginView"));
    if (!m_hooks.openUrl)
        m_hooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // The address of a sign-in under way, else the stored one.
    m_serverURL = m_auth.pendingServerURL().value_or(
        defaults.string(SettingsKeys::odooUrl).value_or(QString()));
    m_followedServer = m_auth.pendingServerURL();

    auto *background = AccountViewKit::surface(this);
    auto *outer = new QVBoxLayout(background);
    outer->setContentsMargins(0, 0, 0, 14);
    outer->setSpacing(0);
    auto *host = new QVBoxLayout(this);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(background);

    // Card: SketchRect of radius 10 on OV.surface, outlined in OV.line.
    auto *card = new AccountViewKit::PaintedBackground(
        [](QPainter &painter, const QWidget &widget) {
            const QPainterPath path =
                SketchRect(10).path(QRectF(widget.rect()).adjusted(1, 1, -1, -1));
            painter.fillPath(path, OV::surface.resolved(&widget));
            painter.strokePath(path, QPen(OV::line.resolved(&widget), 2));
        },
        background);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(cardWidth);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    cardLayout->setSpacing(cardSpacing);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *mark = new OrvMark(card);
    mark->setFixedSize(44, 44);
    header->addWidget(mark, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new TokenLabel(QStringLiteral("Log in to Orvelo Desktop"), OV::ink,
                                 poppins(19, QFont::Bold), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    auto *subtitle = new TokenLabel(
        QStringLiteral("Enter your Orvelo address, then log in through your browser."), OV::inkSoft,
        poppins(12.5), card);
    subtitle->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    cardLayout->addLayout(header);

    // The gate's message, in a tinted box.
    m_messageBox = new AccountViewKit::PaintedBackground(
        [](QPainter &painter, const QWidget &widget) {
            QPainterPath path;
            path.addPath(SketchRect(8).path(QRectF(widget.rect())));
            painter.fillPath(path, OV::skySoft.resolved(&widget));
        },
        card);
    m_messageBox->setObjectName(QStringLiteral("gateMessage"));
    auto *messageLayout = new QHBoxLayout(m_messageBox);
    messageLayout->setContentsMargins(10, 10, 10, 10);
    messageLayout->setSpacing(8);
    messageLayout->addWidget(new RXIcon(RX::information, 15, OV::accent, m_messageBox), 0,
                             Qt::AlignTop);
    m_messageText = new TokenLabel(QString(), OV::ink, poppins(12.5), m_messageBox);
    m_messageText->setObjectName(QStringLiteral("gateMessageText"));
    m_messageText->setWordWrap(true);
    messageLayout->addWidget(m_messageText, 1);
    cardLayout->addWidget(m_messageBox);

    // Address.
    auto *addressLayout = new QVBoxLayout;
    addressLayout->setSpacing(6);
    addressLayout->addWidget(new TokenLabel(QStringLiteral("Server URL"), OV::inkSoft,
                                            poppins(12, QFont::DemiBold), card));
    FocusableTextFieldOptions options;
    options.placeholder = exampleServerAddress();
    options.wraps = true;
    options.onSubmit = [this] { login(); };
    m_field = new FocusableTextField(m_serverURL, options, card);
    m_field->setObjectName(QStringLiteral("serverField"));
    connect(m_field, &FocusableTextField::textEdited, this, [this](const QString &text) {
        m_serverURL = text;
        m_loginButton->setEnabled(!isBlank(m_serverURL));
    });
    addressLayout->addWidget(m_field);
    cardLayout->addLayout(addressLayout);

    // Action row: the login button, or the waiting row.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_loginButton =
        new OVButton(QStringLiteral("Login with Orvelo"), {OVButtonKind::primary, false}, card);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setEnabled(!isBlank(m_serverURL));
    connect(m_loginButton, &QAbstractButton::clicked, this, [this] { login(); });
    actions->addWidget(m_loginButton);
    m_waitingRow = new QWidget(card);
    m_waitingRow->setObjectName(QStringLiteral("waitingRow"));
    auto *waiting = new QHBoxLayout(m_waitingRow);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(10);
    waiting->addWidget(new AccountViewKit::Spinner(16, m_waitingRow));
    auto *waitingText = new TokenLabel(QStringLiteral("Waiting for browser…"), OV::inkSoft,
                                       poppins(12.5), m_waitingRow);
    waitingText->setObjectName(QStringLiteral("waitingLabel"));
    waiting->addWidget(waitingText);
    waiting->addStretch(1);
    auto *cancel =
        new OVButton(QStringLiteral("Cancel"), {OVButtonKind::normal, true}, m_waitingRow);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_auth.cancelLogin(); });
    waiting->addWidget(cancel);
    actions->addWidget(m_waitingRow, 1);
    actions->addStretch(0);
    cardLayout->addLayout(actions);

    m_errorLabel = new TokenLabel(QString(), OV::red, poppins(12), card);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    cardLayout->addWidget(m_errorLabel);

    // Footer: version and four links.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(14);
    footer->addStretch(1);
    auto *version =
        new TokenLabel(AboutView::versionString(), OV::inkFaint, poppins(11.5), background);
    version->setObjectName(QStringLiteral("version"));
    footer->addWidget(version);
    const auto addLink = [&](const QString &title, std::function<void()> action) {
        auto *link = new AccountViewKit::LinkButton(title, poppins(11.5), background);
        connect(link, &QAbstractButton::clicked, this, std::move(action));
        footer->addWidget(link);
        return link;
    };
    // Without an updater in this build the link stays, greyed, as About shows it.
    QAbstractButton *updates = addLink(QStringLiteral("Check for Updates"), [this] {
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
    });
    updates->setEnabled(bool(m_hooks.checkForUpdates));
    addLink(QStringLiteral("Report an Issue"), [this] { reportIssue(); });
    addLink(QStringLiteral("Privacy Policy"),
            [this] { open(DocsLinks::plainPageURL(DocsLinks::privacyPolicyPath).toString()); });
    addLink(QStringLiteral("Terms & Conditions"),
            [this] { open(DocsLinks::plainPageURL(DocsLinks::termsPath).toString()); });
    footer->addStretch(1);

    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch(1);
    cardRow->addWidget(card);
    cardRow->addStretch(1);
    outer->addSpacing(outerMinimumSpace);
    outer->addStretch(1);
    outer->addLayout(cardRow);
    outer->addSpacing(outerMinimumSpace);
    outer->addStretch(1);
    outer->addLayout(footer);

    connect(&m_auth, &OrveloAuthService::changed, this, &LoginView::followService);
    connect(&m_gate, &AuthGate::changed, this, &LoginView::followGate);
    followService();
    followGate();
}

LoginView::~LoginView() = default;

void LoginView::login()
{
    if (isBlank(m_serverURL))
        return;
    m_auth.beginLogin(m_serverURL);
}

void LoginView::reportIssue()
{
    if (const std::optional<QUrl> url = reportIssueURL(m_serverURL)) {
        m_hooks.openUrl(*url);
        return;
    }
    auto *sheet = new ReportIssueURLSheet(m_serverURL, m_hooks.openUrl, this);
    sheet->open();
}

void LoginView::open(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.isRelative())
        m_hooks.openUrl(url);
}

void LoginView::showServerURL(const QString &address)
{
    m_serverURL = address;
    replaceFieldText(m_field, address);
    m_loginButton->setEnabled(!isBlank(m_serverURL));
}

void LoginView::followService()
{
    const std::optional<QString> pending = m_auth.pendingServerURL();
    if (pending != m_followedServer) {
        m_followedServer = pending;
        if (pending)
            showServerURL(*pending);
    }
    const bool waiting = m_auth.isAuthorizing();
    m_loginButton->setVisible(!waiting);
    m_waitingRow->setVisible(waiting);
    const std::optional<QString> error = m_auth.lastError();
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
}

void LoginView::followGate()
{
    const std::optional<QString> message = m_gate.message();
    m_messageText->setText(message.value_or(QString()));
    m_messageBox->setVisible(message.has_value());
}
