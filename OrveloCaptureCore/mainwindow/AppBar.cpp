#include "mainwindow/AppBar.h"

#include "account/AuthGate.h"
#include "mainwindow/AccountStatusView.h"
#include "mainwindow/TimerPill.h"
#include "ui/BrandColor.h"
#include "ui/OV.h"
#include "ui/OrvMark.h"
#include "ui/OrveloType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

class BarDivider : public QWidget
{
public:
    explicit BarDivider(QWidget *parent) : QWidget(parent) { setFixedSize(1, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(255, 255, 255, qRound(255 * 0.16)));
    }
};

QLabel *makeWordmark(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("wordmark"));
    label->setTextFormat(Qt::RichText);
    label->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 16));
    label->setText(QStringLiteral("<span style=\"color:%1\">orv</span>"
                                  "<span style=\"color:#ffffff\">elo Desktop</span>")
                       .arg(BrandColor::orveloOrvOrange.name()));
    label->setAccessibleName(QStringLiteral("orvelo Desktop"));
    return label;
}

} // namespace

AppBar::AppBar(SettingsStore &settings, AuthGate &gate, Parts parts, QWidget *parent)
    : QWidget(parent), m_gate(gate)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(leadingInset, 0, trailingInset, 0);
    row->setSpacing(spacing);

    auto *mark = new OrvMark(this);
    mark->setFixedSize(markSize, markSize);
    mark->setToolTip(QStringLiteral("Orvelo Desktop"));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    row->addWidget(makeWordmark(this), 0, Qt::AlignVCenter);
    row->addWidget(new BarDivider(this), 0, Qt::AlignVCenter);
    m_account = new AccountStatusView(settings, gate, parts.openUrl, this);
    row->addWidget(m_account, 0, Qt::AlignVCenter);
    // With the row's spacing, the stretch keeps at least 8 points before the group.
    row->addStretch(1);

    // Search, a second divider and the pill: present only while signed in.
    m_signedInGroup = new QWidget(this);
    m_signedInGroup->setObjectName(QStringLiteral("signedInGroup"));
    auto *group = new QHBoxLayout(m_signedInGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(spacing);
    if (parts.makeSearchField) {
        m_searchField = parts.makeSearchField(m_signedInGroup);
        if (m_searchField)
            group->addWidget(m_searchField, 0, Qt::AlignVCenter);
    }
    if (parts.tracking.isTracking.isSet()) {
        // The divider separates the search from the pill; alone it would divide nothing.
        if (m_searchField) {
            auto *divider = new BarDivider(m_signedInGroup);
            divider->setObjectName(QStringLiteral("secondDivider"));
            group->addWidget(divider, 0, Qt::AlignVCenter);
        }
        m_pill = new TimerPill(std::move(parts.tracking), m_signedInGroup);
        group->addWidget(m_pill, 0, Qt::AlignVCenter);
    }
    row->addWidget(m_signedInGroup, 0, Qt::AlignVCenter);
    refresh();
}

void AppBar::refresh()
{
    m_account->refresh();
    m_signedInGroup->setVisible(m_gate.isLoggedIn());
}

QWidget *AppBar::searchField() const
{
    return m_gate.isLoggedIn() ? m_searchField.data() : nullptr;
}

TimerPill *AppBar::timerPill() const
{
    return m_gate.isLoggedIn() ? m_pill.data() : nullptr;
}

void AppBar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), OV::navy.resolved(this));
}
