#include "shell/PermissionSetupView.h"

#include "shell/PermissionChecker.h"
#include "foundation/Clock.h"
#include "platform/PermissionProbe.h"
#include "ui/Appearance.h"
#include "ui/BrandColor.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/TokenLabel.h"

#include <functional>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

using Permission = PermissionProbe::Permission;

namespace {

// Text sizes of the panel, in design points.
constexpr qreal largeTitleSize = 26;
constexpr qreal title3Size = 15;
constexpr qreal headlineSize = 13;
constexpr qreal subheadlineSize = 11;
constexpr qreal captionSize = 10;

constexpr int rowPadding = 8;
constexpr qreal rowCornerRadius = 8;
constexpr int tintAlpha = 13; // 5 % of 255

QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = OrveloType::system(size);
    font.setWeight(weight);
    return font;
}

} // namespace

// One permission: status symbol, name and description, then "Granted" or the button,
// on a faint green or red plate.
class PermissionSetupRow : public QWidget
{
public:
    PermissionSetupRow(const QString &name, const QString &description,
                       std::function<void()> action, QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(rowPadding, rowPadding, rowPadding, rowPadding);

        // The symbol's colour is fixed per glyph, so each state has its own.
        m_grantedSymbol = new RXIcon(RX::checkboxCircleFill, title3Size, OV::green, this);
        m_grantedSymbol->setObjectName(QStringLiteral("grantedSymbol"));
        m_missingSymbol = new RXIcon(RX::closeCircleFill, title3Size, OV::red, this);
        m_missingSymbol->setObjectName(QStringLiteral("missingSymbol"));
        layout->addWidget(m_grantedSymbol, 0, Qt::AlignVCenter);
        layout->addWidget(m_missingSymbol, 0, Qt::AlignVCenter);

        auto *texts = new QVBoxLayout;
        auto *nameLabel =
            new TokenLabel(name, OV::ink, systemFont(subheadlineSize, QFont::Medium), this);
        nameLabel->setObjectName(QStringLiteral("name"));
        auto *descriptionLabel =
            new TokenLabel(description, OV::inkSoft, systemFont(captionSize), this);
        descriptionLabel->setObjectName(QStringLiteral("description"));
        texts->addWidget(nameLabel);
        texts->addWidget(descriptionLabel);
        layout->addLayout(texts);
        layout->addStretch(1);

        m_grantedLabel =
            new TokenLabel(QStringLiteral("Granted"), OV::green, systemFont(captionSize), this);
        m_grantedLabel->setObjectName(QStringLiteral("grantedLabel"));
        layout->addWidget(m_grantedLabel, 0, Qt::AlignVCenter);

        m_button = new OVButton(QStringLiteral("Grant Access"),
                                OVButtonStyle{OVButtonKind::normal, true, false}, this);
        m_button->setObjectName(QStringLiteral("grantButton"));
        connect(m_button, &QAbstractButton::clicked, this,
                [action = std::move(action)] { action(); });
        layout->addWidget(m_button, 0, Qt::AlignVCenter);

        setGranted(false);
    }

    void setGranted(bool granted)
    {
        m_grantedSymbol->setVisible(granted);
        m_missingSymbol->setVisible(!granted);
        m_grantedLabel->setVisible(granted);
        // A granted row offers no button, so the request cannot be repeated from here.
        m_button->setVisible(!granted);

        // Green and red are the same in both appearances, so the plate needs no refresh.
        QColor tint = (granted ? OV::green : OV::red).light();
        tint.setAlpha(tintAlpha);
        QPalette plate = palette();
        plate.setColor(QPalette::Window, tint);
        setPalette(plate);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), rowCornerRadius, rowCornerRadius);
        painter.fillPath(path, palette().color(QPalette::Window));
    }

private:
    RXIcon *m_grantedSymbol;
    RXIcon *m_missingSymbol;
    QLabel *m_grantedLabel;
    OVButton *m_button;
};

namespace {

// Re-reads the panel every interval until stopped. `keepAlive` holds the panel's own
// clock, if any, for as long as a sleep runs.
QCoro::Task<> refreshWhileShown(Clock &clock, [[maybe_unused]] std::shared_ptr<Clock> keepAlive,
                                std::stop_token stop, QPointer<PermissionSetupView> view)
{
    for (;;) {
        const std::chrono::milliseconds interval = PermissionSetupView::refreshInterval;
        const std::stop_token sleepStop = stop;
        const bool elapsed = co_await clock.sleep(interval, sleepStop);
        // A stop that arrives while the wake-up is on its way still wins.
        if (!elapsed || stop.stop_requested() || !view)
            co_return;
        view->refresh();
    }
}

} // namespace

PermissionSetupView::PermissionSetupView(PermissionProbe &probe, PermissionChecker &checker,
                                         Clock *clock, QWidget *parent)
    : QWidget(parent), m_probe(probe)
{
    if (!clock) {
        m_ownClock = std::make_shared<SystemClock>();
        clock = m_ownClock.get();
    }
    m_clock = clock;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *shield =
        new RXIcon(RX::shieldKeyhole, largeTitleSize, OVDynamicColor(BrandColor::orveloBlue), this);
    shield->setObjectName(QStringLiteral("shield"));
    layout->addWidget(shield, 0, Qt::AlignHCenter);

    auto *title = new TokenLabel(QStringLiteral("Permissions Required"), OV::ink,
                                 systemFont(headlineSize, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto *explanation = new TokenLabel(
        QStringLiteral("Orvelo Desktop needs these permissions to capture screenshots and "
                       "monitor activity."),
        OV::inkSoft, systemFont(captionSize), this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    auto *rows = new QVBoxLayout;
    rows->setSpacing(10);
    m_screenRecordingRow = new PermissionSetupRow(
        QStringLiteral("Screen Recording"), QStringLiteral("For desktop screenshots"),
        [&checker] { checker.requestScreenRecording(); }, this);
    m_screenRecordingRow->setObjectName(QStringLiteral("screenRecordingRow"));
    m_accessibilityRow = new PermissionSetupRow(
        QStringLiteral("Accessibility"), QStringLiteral("For keyboard/mouse activity"),
        [&checker] { checker.requestAccessibility(); }, this);
    m_accessibilityRow->setObjectName(QStringLiteral("accessibilityRow"));
    rows->addWidget(m_screenRecordingRow);
    rows->addWidget(m_accessibilityRow);
    layout->addLayout(rows);

    refresh();
}

PermissionSetupView::~PermissionSetupView()
{
    stopRefreshing();
}

void PermissionSetupView::refresh()
{
    const bool screenRecording = m_probe.isGranted(Permission::ScreenRecording);
    const bool accessibility = m_probe.isGranted(Permission::Accessibility);
    m_screenRecording = screenRecording;
    m_accessibility = accessibility;
    m_screenRecordingRow->setGranted(screenRecording);
    m_accessibilityRow->setGranted(accessibility);
}

void PermissionSetupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A panel shown again starts from a fresh read, not from what it saw when hidden.
    refresh();
    startRefreshing();
}

void PermissionSetupView::hideEvent(QHideEvent *event)
{
    stopRefreshing();
    QWidget::hideEvent(event);
}

void PermissionSetupView::startRefreshing()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_refresh = std::stop_source();
    refreshWhileShown(*m_clock, m_ownClock, m_refresh.get_token(), this);
}

void PermissionSetupView::stopRefreshing()
{
    if (!m_refreshing)
        return;
    m_refreshing = false;
    m_refresh.request_stop();
}
