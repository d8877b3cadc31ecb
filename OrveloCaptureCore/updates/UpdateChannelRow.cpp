#include "updates/UpdateChannelRow.h"

#include "foundation/RunDetached.h"
#include "ui/OV.h"
#include "ui/OVSwitch.h"
#include "ui/OrveloType.h"
#include "ui/SetRow.h"
#include "ui/TokenLabel.h"
#include "updates/UpdateChannelController.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcChannelRow, "com.orvelo.capture.Updater")

namespace {

QCoro::Task<> discard(QCoro::Task<UpdateChannelState> task)
{
    co_await std::move(task);
}

} // namespace

UpdateChannelRow::UpdateChannelRow(UpdateChannelController &channels, QWidget *parent)
    : QWidget(parent), m_channels(&channels)
{
    setObjectName(QStringLiteral("updateChannelRow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    present(channels.state());
    connect(&channels, &UpdateChannelController::stateChanged, this,
            [this](const UpdateChannelState &state) { present(state); });
}

void UpdateChannelRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_channels)
        runDetached(discard(m_channels->refresh()), lcChannelRow(), "The channel row's refresh");
}

void UpdateChannelRow::present(const UpdateChannelState &state)
{
    const bool preview = state.channel == UpdateChannel::preview;
    if (m_row && m_shownPreview == state.previewAllowed) {
        m_name->setText(displayName(state.channel));
        if (m_switch && m_switch->isChecked() != preview) {
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(preview);
        }
        return;
    }

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    m_name = new TokenLabel(displayName(state.channel), OV::ink,
                            OrveloType::face(OrveloFace::PoppinsRegular, 13), content);
    m_name->setObjectName(QStringLiteral("updateChannelName"));
    stack->addWidget(m_name, 0, Qt::AlignLeft);
    m_switch = nullptr;
    if (state.previewAllowed) {
        m_switch = new OVSwitch(switchTitle, preview, content);
        m_switch->setObjectName(QStringLiteral("previewSwitch"));
        stack->addWidget(m_switch, 0, Qt::AlignLeft);
        connect(m_switch, &OVSwitch::toggled, this, [this](bool on) {
            if (!m_channels)
                return;
            const UpdateChannel chosen = on ? UpdateChannel::preview : UpdateChannel::stable;
            runDetached(discard(m_channels->setChannel(chosen)), lcChannelRow(), "Choosing the update channel");
        });
    }

    auto *row = new SetRow(label, state.previewAllowed ? std::optional<QString>(previewHint) : std::nullopt,
                           content, this);
    if (m_row) {
        // The old row may be the sender of the toggle that led here; it goes later.
        m_row->hide();
        layout()->removeWidget(m_row);
        m_row->deleteLater();
    }
    m_row = row;
    m_shownPreview = state.previewAllowed;
    layout()->addWidget(m_row);
}
