#include "drawings/viewer/DrawingEditorFooter.h"

#include "drawings/viewer/MarkupDecisionText.h"
#include "foundation/CountedNoun.h"
#include "ui/Appearance.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/PaintHelpers.h"
#include "ui/TokenLabel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int listMaxHeight = 220;

// Grows with its rows up to listMaxHeight, then scrolls.
class DecisionScrollArea : public QScrollArea
{
public:
    explicit DecisionScrollArea(QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setMaximumHeight(listMaxHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        viewport()->setAutoFillBackground(false);
    }

    bool hasHeightForWidth() const override { return widget() != nullptr; }
    int heightForWidth(int width) const override
    {
        const QWidget *content = widget();
        if (!content)
            return QScrollArea::heightForWidth(width);
        const int inner = std::max(width - 2 * frameWidth(), 0);
        const int height = content->hasHeightForWidth() ? content->heightForWidth(inner)
                                                        : content->sizeHint().height();
        return std::min(height + 2 * frameWidth(), listMaxHeight);
    }
    QSize sizeHint() const override
    {
        const QWidget *content = widget();
        if (!content)
            return QScrollArea::sizeHint();
        return {content->sizeHint().width(),
                heightForWidth(width() > 0 ? width() : content->sizeHint().width())};
    }
    QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), 60)}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // Word-wrapped rows change height with the width.
        if (event->oldSize().width() != event->size().width())
            updateGeometry();
    }
};

// One held change: its wording on a faint amber card with a button per answer.
class DecisionRow : public QWidget
{
public:
    DecisionRow(const MarkupOp &op, DrawingEditorFooter *footer, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("decision-%1").arg(op.seq));
        setProperty("seq", op.seq);
        const MarkupDecisionWording wording = MarkupDecisionText::describe(op);
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(8, 8, 8, 8);
        stack->setSpacing(4);
        auto *title = new TokenLabel(wording.title, OV::ink,
                                     OrveloType::face(OrveloFace::PoppinsSemiBold, 12), this);
        title->setObjectName(QStringLiteral("decisionTitle"));
        title->setWordWrap(true);
        auto *body = new TokenLabel(wording.body, OV::inkSoft,
                                    OrveloType::face(OrveloFace::PoppinsRegular, 12), this);
        body->setObjectName(QStringLiteral("decisionBody"));
        body->setWordWrap(true);
        stack->addWidget(title);
        stack->addWidget(body);
        auto *buttons = new QHBoxLayout;
        for (const auto &[decision, label] : wording.choices) {
            OVButtonStyle style;
            style.kind =
                decision == MarkupDecision::Dismiss ? OVButtonKind::normal : OVButtonKind::primary;
            style.small = true;
            auto *button = new OVButton(label, style, this);
            button->setObjectName(rawValue(decision));
            const qint64 seq = op.seq;
            const MarkupDecision chosen = decision;
            QObject::connect(button, &QAbstractButton::clicked, footer,
                             [footer, seq, chosen] { Q_EMIT footer->decisionChosen(seq, chosen); });
            buttons->addWidget(button);
        }
        buttons->addStretch(1);
        stack->addLayout(buttons);
    }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(card, withOpacity(OV::amber.resolved(this), 0.12));
    }
};

} // namespace

DrawingEditorFooter::DrawingEditorFooter(QWidget *parent) : TokenFill(OV::surface2, parent)
{
    setObjectName(QStringLiteral("footer"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    const QFont regular = OrveloType::face(OrveloFace::PoppinsRegular, 12);
    m_problem = new TokenLabel(QString(), OV::amber, regular, this);
    m_problem->setObjectName(QStringLiteral("footerProblem"));
    m_problem->setWordWrap(true);
    stack->addWidget(m_problem);

    auto *status = new QHBoxLayout;
    m_status = new TokenLabel(QString(), OV::inkSoft, regular, this);
    m_status->setObjectName(QStringLiteral("footerStatus"));
    m_status->setWordWrap(true);
    status->addWidget(m_status, 1, Qt::AlignVCenter);
    OVButtonStyle primary;
    primary.kind = OVButtonKind::primary;
    primary.small = true;
    m_moveAll = new OVButton(QString(), primary, this);
    m_moveAll->setObjectName(QStringLiteral("moveAllButton"));
    status->addWidget(m_moveAll, 0, Qt::AlignVCenter);
    OVButtonStyle normal;
    normal.small = true;
    m_sendNow = new OVButton(QStringLiteral("Send now"), normal, this);
    m_sendNow->setObjectName(QStringLiteral("sendNowButton"));
    status->addWidget(m_sendNow, 0, Qt::AlignVCenter);
    stack->addLayout(status);

    m_list = new DecisionScrollArea(this);
    m_list->setObjectName(QStringLiteral("decisionList"));
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_rows->addStretch(1);
    m_list->setWidget(content);
    stack->addWidget(m_list);

    connect(m_sendNow, &QAbstractButton::clicked, this, &DrawingEditorFooter::sendNowClicked);
    connect(m_moveAll, &QAbstractButton::clicked, this, &DrawingEditorFooter::moveAllClicked);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setVisible(false);
}

int DrawingEditorFooter::movableCount(const QList<MarkupOp> &decisions)
{
    return int(std::count_if(decisions.begin(), decisions.end(), [](const MarkupOp &op) {
        return op.state == MarkupOpState::Superseded && op.server &&
               op.server->currentSheetRevisionId.has_value();
    }));
}

void DrawingEditorFooter::show(const State &state)
{
    const bool worthShowing = state.waiting > 0 || state.problem || !state.decisions.isEmpty();
    if (!state.ready || !worthShowing) {
        setVisible(false);
        return;
    }

    m_problem->setText(state.problem.value_or(QString()));
    m_problem->setVisible(state.problem.has_value());

    m_status->setText(state.waiting != 0
                          ? countedNoun(state.waiting, u"markup change") +
                                linuxWording(QStringLiteral(" kept on this Mac until Orvelo has them"))
                          : QStringLiteral("All markups are saved on Orvelo"));

    const int movable = movableCount(state.decisions);
    m_moveAll->setText(QStringLiteral("Move all %1 to the current revision").arg(movable));
    m_moveAll->setVisible(movable >= 2);

    m_sendNow->setText(state.syncing ? QStringLiteral("Sending\u2026")
                                     : QStringLiteral("Send now"));
    m_sendNow->setEnabled(!state.syncing);

    showDecisions(state.decisions);
    setVisible(true);
}

void DrawingEditorFooter::showDecisions(const QList<MarkupOp> &decisions)
{
    m_list->setVisible(!decisions.isEmpty());
    if (decisions == m_shown)
        return;
    m_shown = decisions;
    // The rows go later: the click that led here may be running in one of their buttons.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        if (QWidget *row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    QWidget *content = m_list->widget();
    for (qsizetype i = 0; i < decisions.size(); ++i)
        m_rows->insertWidget(int(i), new DecisionRow(decisions.at(i), this, content));
    m_list->updateGeometry();
}
