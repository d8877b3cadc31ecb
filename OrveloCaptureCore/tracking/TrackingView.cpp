#include "tracking/TrackingView.h"

#include "tracking/TrackingState.h"
#include "ui/BrandColor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/TokenLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int trackingPanelPadding = 16;
constexpr int trackingPanelSpacing = 12;
constexpr int clockSize = 36;
const QString initialClock = QStringLiteral("00:00:00");

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QString rgba(const QColor &color, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

} // namespace

QPushButton *TrackingView::prominentButton(const QString &text, const QColor &tint, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(weighted(OrveloType::body(), QFont::DemiBold));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                       " border-radius: 7px; padding: 8px 14px; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:disabled { background-color: %3; color: %4; }")
            .arg(rgba(tint, 1), rgba(tint.darker(115), 1), rgba(tint, 0.4), rgba(Qt::white, 0.75)));
    return button;
}

TrackingView::TrackingView(TrackingState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("trackingView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(trackingPanelPadding, trackingPanelPadding, trackingPanelPadding,
                               trackingPanelPadding);
    layout->setSpacing(trackingPanelSpacing);

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    // Names come from the server: plain text, cut to the popover's width.
    auto *project = new TokenLabel(QString(), OVDynamicColor(BrandColor::orveloBlue),
                                   weighted(OrveloType::body(), QFont::DemiBold), this);
    project->setObjectName(QStringLiteral("trackingProject"));
    project->setAlignment(Qt::AlignHCenter);
    project->setElideMode(Qt::ElideRight);
    m_project = project;
    auto *task = new TokenLabel(QString(), OV::inkSoft, OrveloType::caption(), this);
    task->setObjectName(QStringLiteral("trackingTask"));
    task->setAlignment(Qt::AlignHCenter);
    task->setElideMode(Qt::ElideRight);
    m_task = task;
    names->addWidget(m_project);
    names->addWidget(m_task);
    layout->addLayout(names);

    m_clock = new QLabel(initialClock, this);
    m_clock->setObjectName(QStringLiteral("trackingClock"));
    m_clock->setTextFormat(Qt::PlainText);
    m_clock->setAlignment(Qt::AlignHCenter);
    QFont clockFont =
        OrveloType::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), clockSize);
    clockFont.setStyleHint(QFont::Monospace);
    clockFont.setWeight(QFont::Light);
    m_clock->setFont(clockFont);
    layout->addWidget(m_clock);

    QFont statusFont = weighted(OrveloType::caption(), QFont::DemiBold);
    statusFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    auto *status = new TokenLabel(QString(), OV::red, statusFont, this);
    status->setObjectName(QStringLiteral("trackingStatus"));
    status->setAlignment(Qt::AlignHCenter);
    m_status = status;
    layout->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(trackingPanelSpacing);
    m_pause = prominentButton(QStringLiteral("Pause"), OV::orange.light(), this);
    m_pause->setObjectName(QStringLiteral("trackingPause"));
    m_stop = prominentButton(QStringLiteral("Stop"), OV::red.light(), this);
    m_stop->setObjectName(QStringLiteral("trackingStop"));
    buttons->addWidget(m_pause);
    buttons->addWidget(m_stop);
    layout->addLayout(buttons);

    // The operations belong to the model and outlive this panel, which the popover
    // replaces as soon as the timer stops.
    connect(m_pause, &QPushButton::clicked, this, [this] {
        auto operation = m_state.togglePause();
        Q_UNUSED(operation);
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        auto operation = m_state.stopTracking();
        Q_UNUSED(operation);
    });

    // The clock changes only on ticks, so it reads "00:00:00" for its first second.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TrackingView::tick);
    m_timer->start();

    connect(&m_state, &TrackingState::namesChanged, this, &TrackingView::refresh);
    connect(&m_state, &TrackingState::isPausedChanged, this, &TrackingView::refresh);
    connect(&m_state, &TrackingState::opsInFlightChanged, this, &TrackingView::refresh);
    refresh();
}

QString TrackingView::displayTime() const
{
    return m_clock->text();
}

void TrackingView::refresh()
{
    const QString project = m_state.projectName();
    m_project->setText(project.isEmpty() ? QStringLiteral("No Project") : project);
    m_project->setToolTip(project);
    m_task->setText(m_state.taskName());
    m_task->setToolTip(m_state.taskName());
    m_task->setVisible(!m_state.taskName().isEmpty());

    const bool paused = m_state.isPaused();
    m_status->setText(paused ? QStringLiteral("PAUSED") : QStringLiteral("RECORDING"));
    static_cast<TokenLabel *>(m_status)->setColor(paused ? OV::orange : OV::red);
    m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));

    // One timer operation at a time: a second press would race the first.
    const bool idleModel = m_state.opsInFlight() == 0;
    m_pause->setEnabled(idleModel);
    m_stop->setEnabled(idleModel);
}

void TrackingView::tick()
{
    m_clock->setText(m_state.elapsedFormatted());
}
