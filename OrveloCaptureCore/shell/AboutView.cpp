#include "shell/AboutView.h"

#include "BuildSettings.h"
#include "shell/DocsLinks.h"
#include "settings/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrvMark.h"
#include "ui/OrveloType.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int pageMargin = 20;
constexpr int identitySpacing = 14;
constexpr int markSize = 56;
constexpr int buttonSpacing = 8;

OVButton *makeButton(const QString &text, OVButtonKind kind, QWidget *parent)
{
    auto *button = new OVButton(text, OVButtonStyle{kind, true, false}, parent);
    button->setObjectName(text);
    return button;
}

// Buttons side by side, leading-aligned.
QHBoxLayout *buttonLine(std::initializer_list<QWidget *> buttons)
{
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(buttonSpacing);
    for (QWidget *button : buttons)
        line->addWidget(button);
    line->addStretch(1);
    return line;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

AboutView::AboutView(DocsLinks &docsLinks, const UserDefaults &defaults, Hooks hooks,
                     QWidget *parent)
    : QScrollArea(parent), m_docsLinks(docsLinks), m_defaults(defaults), m_hooks(std::move(hooks))
{
    if (!m_hooks.openUrl)
        m_hooks.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *content = new TokenFill(OV::surface);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto *leading = new QHBoxLayout;
    contentLayout->addLayout(leading);
    contentLayout->addStretch(1);

    m_page = new QWidget(content);
    m_page->setObjectName(QStringLiteral("aboutPage"));
    m_page->setMaximumWidth(maxPageWidth);
    m_page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Up to its maximum the page takes the width; the stretch after it takes the rest.
    leading->addWidget(m_page, 1);
    leading->addStretch(0);

    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    pageLayout->setSpacing(0);

    // Identity: mark, product name, version, copyright.
    auto *identitySection = new SetSection(std::nullopt, m_page);
    auto *identity = new QWidget(identitySection->card());
    auto *identityLayout = new QHBoxLayout(identity);
    identityLayout->setContentsMargins(0, 6, 0, 6);
    identityLayout->setSpacing(identitySpacing);
    auto *mark = new OrvMark(identity);
    mark->setFixedSize(markSize, markSize);
    identityLayout->addWidget(mark, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *product = new TokenLabel(QStringLiteral("Orvelo Desktop"), OV::ink,
                                   OrveloType::face(OrveloFace::PoppinsBold, 18), identity);
    product->setObjectName(QStringLiteral("productName"));
    auto *version = new TokenLabel(versionString(), OV::inkSoft,
                                   OrveloType::face(OrveloFace::PoppinsRegular, 13), identity);
    version->setObjectName(QStringLiteral("version"));
    auto *copyright = new TokenLabel(copyrightLine, OV::inkFaint,
                                     OrveloType::face(OrveloFace::PoppinsRegular, 12), identity);
    copyright->setObjectName(QStringLiteral("copyright"));
    lines->addWidget(product);
    lines->addWidget(version);
    lines->addWidget(copyright);
    identityLayout->addLayout(lines);
    identityLayout->addStretch(1);
    identitySection->addRow(identity);
    pageLayout->addWidget(identitySection);

    auto *form = new SetSection(std::nullopt, m_page);

    auto *links = new QWidget;
    auto *linksLayout = new QVBoxLayout(links);
    linksLayout->setContentsMargins(0, 0, 0, 0);
    linksLayout->setSpacing(buttonSpacing);
    auto *releaseNotes = makeButton(QStringLiteral("Release Notes"), OVButtonKind::normal, links);
    auto *documentation = makeButton(QStringLiteral("Documentation"), OVButtonKind::normal, links);
    auto *privacy = makeButton(QStringLiteral("Privacy Policy"), OVButtonKind::normal, links);
    auto *terms = makeButton(QStringLiteral("Terms & Conditions"), OVButtonKind::normal, links);
    auto *refer = makeButton(QStringLiteral("Refer a Friend"), OVButtonKind::normal, links);
    linksLayout->addLayout(buttonLine({releaseNotes, documentation}));
    linksLayout->addLayout(buttonLine({privacy, terms}));
    linksLayout->addLayout(buttonLine({refer}));
    form->addRow(new SetRow(QStringLiteral("Links:"), std::nullopt, links, form->card()));

    auto *report = makeButton(QStringLiteral("Report an Issue"), OVButtonKind::primary, nullptr);
    form->addRow(new SetRow(QStringLiteral("Support:"), std::nullopt, report, form->card()));

    auto *checkUpdates =
        makeButton(QStringLiteral("Check for Updates…"), OVButtonKind::primary, nullptr);
    checkUpdates->setEnabled(bool(m_hooks.checkForUpdates));
    form->addRow(new SetRow(QStringLiteral("Updates:"), std::nullopt, checkUpdates, form->card()));

    if (m_hooks.makeUpdateChannelRow) {
        if (QWidget *channelRow = m_hooks.makeUpdateChannelRow(form->card()))
            form->addRow(channelRow);
    }
    pageLayout->addWidget(form);

    connect(releaseNotes, &QAbstractButton::clicked, this,
            [this] { open(vendorPageURL(QStringLiteral("/downloads"))); });
    connect(refer, &QAbstractButton::clicked, this,
            [this] { open(vendorPageURL(QStringLiteral("/refer"))); });
    connect(documentation, &QAbstractButton::clicked, this,
            [this] { m_docsLinks.open(DocsLinks::desktopDocsPath); });
    connect(privacy, &QAbstractButton::clicked, this,
            [this] { m_docsLinks.open(DocsLinks::privacyPolicyPath); });
    connect(terms, &QAbstractButton::clicked, this,
            [this] { m_docsLinks.open(DocsLinks::termsPath); });
    connect(report, &QAbstractButton::clicked, this, [this] { reportIssue(); });
    connect(checkUpdates, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
    });

    setWidget(content);
}

QString AboutView::versionString()
{
    return versionString(QString::fromUtf8(BuildSettings::applicationVersion));
}

QString AboutView::versionString(const QString &shortVersion)
{
    return QStringLiteral("Version ") +
           (shortVersion.isEmpty() ? QStringLiteral("0.0.0") : shortVersion);
}

std::optional<QUrl> AboutView::vendorPageURL(const QString &path)
{
    QString base = QString::fromUtf8(BuildSettings::vendorWebBase);
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + path, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> AboutView::reportIssueURL(const QString &serverAddress)
{
    const auto trimmable = [](QChar c) { return c.isSpace() || c == u'/'; };
    qsizetype begin = 0;
    qsizetype end = serverAddress.size();
    while (begin < end && trimmable(serverAddress.at(begin)))
        ++begin;
    while (end > begin && trimmable(serverAddress.at(end - 1)))
        --end;
    const QString address = serverAddress.mid(begin, end - begin);
    if (address.isEmpty())
        return std::nullopt;

    // Only a web address may reach the browser: another scheme (file, javascript, a
    // custom handler) stored as the server address must not be launched from here.
    const QUrl base(address, QUrl::StrictMode);
    if (!isWebAddress(base) || base.hasQuery() || base.hasFragment())
        return std::nullopt;
    const QUrl url(address + reportIssuePath, QUrl::StrictMode);
    if (!isWebAddress(url))
        return std::nullopt;
    return url;
}

void AboutView::open(const std::optional<QUrl> &url)
{
    if (url)
        m_hooks.openUrl(*url);
}

void AboutView::reportIssue()
{
    open(reportIssueURL(m_defaults.string(SettingsKeys::odooUrl).value_or(QString())));
}
