#include "drawings/viewer/DrawingEditorView.h"

#include "drawings/viewer/DrawingEditorFooter.h"
#include "drawings/viewer/DrawingEditorModel.h"
#include "drawings/viewer/OfflineCopyBanner.h"
#include "foundation/RunDetached.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/TokenLabel.h"

#include <algorithm>
#include <exception>

#include <QLoggingCategory>
#include <QProgressBar>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcDrawingEditor)

namespace {

// Lets a model operation run on its own; the model guards its own lifetime after each
// wait, and nothing here is touched when it ends.
void launch(QCoro::Task<> task)
{
    runDetached(std::move(task), lcDrawingEditor(), "A footer action");
}

constexpr int failureMessageWidth = 420;

// Lays every child over its whole area: the page below, the panels above it.
class LayeredArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        for (QObject *child : children()) {
            if (auto *layer = qobject_cast<QWidget *>(child))
                layer->setGeometry(rect());
        }
    }
};

} // namespace

DrawingEditorView::DrawingEditorView(DrawingEditorModel &model, QWidget *parent)
    : TokenFill(OV::surface, parent), m_model(model)
{
    setObjectName(QStringLiteral("drawingEditorView"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    const DrawingEditorModel::Sheet &sheet = model.sheet();
    if (sheet.offlineAsOf) {
        m_banner = new OfflineCopyBanner(sheet.revision, *sheet.offlineAsOf, this);
        stack->addWidget(m_banner);
    }

    auto *area = new LayeredArea(this);
    area->setObjectName(QStringLiteral("sheetArea"));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Always present and laid out at full size, so the page loads and lays out while the
    // opaque panels above it hide it.
    QWidget *page = model.pageWidget(area);
    if (page) {
        if (page->parentWidget() != area)
            page->setParent(area);
        page->setVisible(true);
    }

    m_overlay = new TokenFill(OV::surface, area);
    m_overlay->setObjectName(QStringLiteral("sheetOverlay"));
    // A page in a native window of its own (another process's) covers every widget that
    // has none: the panels get one too, stacked above it.
    if (page && page->testAttribute(Qt::WA_NativeWindow)) {
        m_overlay->setAttribute(Qt::WA_NativeWindow);
        m_overlay->setAttribute(Qt::WA_DontCreateNativeAncestors);
    }
    auto *overlayStack = new QVBoxLayout(m_overlay);

    m_opening = new QWidget(m_overlay);
    m_opening->setObjectName(QStringLiteral("openingPanel"));
    auto *opening = new QVBoxLayout(m_opening);
    opening->setSpacing(12);
    auto *progress = new QProgressBar(m_opening);
    progress->setObjectName(QStringLiteral("openingProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(220);
    auto *openingLabel =
        new TokenLabel(QStringLiteral("Opening ") + sheet.documentNumber + QStringLiteral("\u2026"),
                       OV::inkSoft, OrveloType::face(OrveloFace::PoppinsRegular, 13), m_opening);
    openingLabel->setObjectName(QStringLiteral("openingLabel"));
    opening->addWidget(progress, 0, Qt::AlignHCenter);
    opening->addWidget(openingLabel, 0, Qt::AlignHCenter);
    overlayStack->addWidget(m_opening, 0, Qt::AlignCenter);

    m_failure = new QWidget(m_overlay);
    m_failure->setObjectName(QStringLiteral("failurePanel"));
    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(24, 24, 24, 24);
    failure->setSpacing(12);
    auto *warning = new RXIcon(RX::errorWarning, 34, OV::amber, m_failure);
    auto *failureTitle =
        new TokenLabel(QStringLiteral("Couldn't open this sheet"), OV::ink,
                       OrveloType::face(OrveloFace::PoppinsSemiBold, 15), m_failure);
    failureTitle->setObjectName(QStringLiteral("failureTitle"));
    m_failureMessage = new TokenLabel(QString(), OV::inkSoft,
                                      OrveloType::face(OrveloFace::PoppinsRegular, 13), m_failure);
    m_failureMessage->setObjectName(QStringLiteral("failureMessage"));
    m_failureMessage->setWordWrap(true);
    m_failureMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_failureMessage->setMaximumWidth(failureMessageWidth);
    OVButtonStyle primary;
    primary.kind = OVButtonKind::primary;
    primary.small = true;
    auto *tryAgain = new OVButton(QStringLiteral("Try again"), primary, m_failure);
    tryAgain->setObjectName(QStringLiteral("tryAgainButton"));
    failure->addWidget(warning, 0, Qt::AlignHCenter);
    failure->addWidget(failureTitle, 0, Qt::AlignHCenter);
    failure->addWidget(m_failureMessage, 0, Qt::AlignHCenter);
    failure->addWidget(tryAgain, 0, Qt::AlignHCenter);
    overlayStack->addWidget(m_failure, 0, Qt::AlignCenter);
    m_overlay->raise();
    stack->addWidget(area, 1);

    m_footer = new DrawingEditorFooter(this);
    stack->addWidget(m_footer);

    connect(tryAgain, &QAbstractButton::clicked, this, [this] { m_model.start(); });
    connect(m_footer, &DrawingEditorFooter::sendNowClicked, this,
            [this] { launch(m_model.syncNow()); });
    connect(m_footer, &DrawingEditorFooter::moveAllClicked, this,
            [this] { launch(m_model.moveAllToCurrentRevision()); });
    connect(m_footer, &DrawingEditorFooter::decisionChosen, this,
            [this](qint64 seq, MarkupDecision decision) {
                const QList<MarkupOp> held = m_model.decisions();
                for (const MarkupOp &op : held) {
                    if (op.seq == seq) {
                        launch(m_model.decide(op, decision));
                        return;
                    }
                }
                // The op was settled meanwhile (another window, a sync): nothing to do.
            });
    connect(&m_model, &DrawingEditorModel::stateChanged, this, &DrawingEditorView::render);
    render();
}

void DrawingEditorView::showEvent(QShowEvent *event)
{
    TokenFill::showEvent(event);
    m_model.start();
}

void DrawingEditorView::render()
{
    const DrawingEditorModel::Phase phase = m_model.phase();
    using Kind = DrawingEditorModel::Phase::Kind;

    if (m_banner)
        m_banner->setVisible(m_model.offline());

    m_overlay->setVisible(phase.kind != Kind::ready);
    // Above a page window that came in after it.
    if (m_overlay->isVisible())
        m_overlay->raise();
    m_opening->setVisible(phase.kind == Kind::preparing);
    m_failure->setVisible(phase.kind == Kind::failed);
    m_failureMessage->setText(phase.message);
    // A wrapped label asks for a narrow column; the message may use up to 420.
    m_failureMessage->setMinimumWidth(std::min(
        failureMessageWidth, m_failureMessage->fontMetrics().horizontalAdvance(phase.message) + 1));

    m_footer->show({phase.kind == Kind::ready, m_model.decisions(), m_model.waiting(),
                    m_model.syncing(), m_model.problem()});
}
