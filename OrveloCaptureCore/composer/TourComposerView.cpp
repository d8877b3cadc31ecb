#include "composer/TourComposerView.h"

#include "composer/ComposerCanvasColumn.h"
#include "composer/ComposerCollapsible.h"
#include "composer/ComposerNumbering.h"
#include "composer/ComposerOutline.h"
#include "composer/ComposerSaveControls.h"
#include "composer/ComposerSession.h"
#include "composer/SopInfoPanel.h"
#include "composer/StepDetailsColumn.h"
#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *line(Qt::Orientation orientation, QWidget *parent)
{
    if (orientation == Qt::Horizontal)
        return new TokenRule(OV::lineSoft, 1, parent);
    return new TokenRule(OV::lineSoft, 1, 20, parent);
}

// The back chevron: the whole 26 × 26 square takes the click.
class BackButton : public QAbstractButton
{
public:
    explicit BackButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(26, 26);
        setToolTip(QStringLiteral("Back to SOPs"));
        clickableCursor(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        RXIcon::paintGlyph(painter, QRectF(rect()), systemSymbolText(SystemSymbol::chevronLeft), 14,
                           OV::inkSoft.resolved(this));
    }
};

// "“<name>” saved to Orvelo" in a green-rimmed capsule; it takes no clicks.
class Confirmation : public QWidget
{
public:
    explicit Confirmation(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(10);
        row->addWidget(new RXIcon(RX(RX::checkboxCircleFill), 18, OV::green, this));
        text = new TokenLabel(QString(), OV::ink, OrveloType::poppins(13, QFont::DemiBold), this);
        row->addWidget(text);
    }

    TokenLabel *text;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -4);
        QColor shadow(0, 0, 0, 38);
        painter.fillPath(SketchRect(10).path(area.translated(0, 3)), shadow);
        const QPainterPath shape = SketchRect(10).path(area);
        painter.fillPath(shape, OV::surface.resolved(this));
        QColor rim = OV::green.resolved(this);
        rim.setAlphaF(0.4);
        painter.strokePath(shape, QPen(rim, 1.5));
    }
};

} // namespace

TourComposerView::TourComposerView(std::shared_ptr<ComposerSession> session, Hooks hooks,
                                   QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("tourComposer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTopBar());
    column->addWidget(line(Qt::Horizontal, this));

    m_body = new QStackedWidget(this);
    m_loading = new QWidget(m_body);
    auto *loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addStretch(1);
    auto *busy = new QProgressBar(m_loading);
    busy->setRange(0, 0);
    busy->setFixedWidth(160);
    busy->setTextVisible(false);
    loadingColumn->addWidget(busy, 0, Qt::AlignHCenter);
    loadingColumn->addWidget(new TokenLabel(loadingText, OV::inkSoft, OrveloType::body(), m_loading), 0,
                             Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_body->addWidget(m_loading);
    m_body->addWidget(makeColumns());
    column->addWidget(m_body, 1);

    column->addWidget(line(Qt::Horizontal, this));
    column->addWidget(makeBottomBar());

    auto *confirmation = new Confirmation(this);
    m_confirmation = confirmation;
    m_confirmationText = confirmation->text;
    m_confirmation->hide();

    connect(m_session.get(), &ComposerSession::metadataChanged, this, &TourComposerView::refreshMetadata);
    connect(m_session.get(), &ComposerSession::stateChanged, this, &TourComposerView::refreshState);
    // Shortcut hints are worked out as the composer draws (its children with it).
    connect(m_session.get(), &ComposerSession::hotkeyBindingsChanged, this, qOverload<>(&QWidget::update));
    refreshMetadata();
    refreshState();
    m_session->load();
}

TourComposerView::~TourComposerView()
{
    if (m_hooks.shownChanged && isVisible())
        m_hooks.shownChanged(false);
}

QWidget *TourComposerView::makeTopBar()
{
    auto *bar = new TokenFill(OV::surface2, this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    auto *back = new BackButton(bar);
    m_back = back;
    connect(back, &QAbstractButton::clicked, this, [this] {
        // Back keeps every drawing; the flush finishes after the composer has gone.
        m_session->flushDirtyShots();
        if (m_hooks.dismiss)
            m_hooks.dismiss();
    });
    row->addWidget(back);
    row->addWidget(new RXIcon(RX(RX::fileList3), 15, OV::inkSoft, bar));
    row->addWidget(new TokenLabel(QStringLiteral("SOP Editor"), OV::inkSoft,
                                  OrveloType::poppins(13, QFont::DemiBold), bar));
    row->addSpacing(2);
    row->addWidget(line(Qt::Vertical, bar));
    row->addSpacing(2);
    m_saveControls = new ComposerSaveControls(*m_session, [this] {
        if (m_hooks.dismiss)
            m_hooks.dismiss();
    }, bar);
    row->addWidget(m_saveControls);
    row->addSpacing(2);
    row->addWidget(line(Qt::Vertical, bar));
    row->addSpacing(2);
    auto *title = new TokenLabel(QString(), OV::ink, OrveloType::poppins(13, QFont::DemiBold), bar);
    title->setElideMode(Qt::ElideRight);
    m_title = title;
    row->addWidget(title, 1);
    return bar;
}

QWidget *TourComposerView::makeColumns()
{
    m_columns = new QSplitter(Qt::Horizontal, m_body);
    m_columns->setChildrenCollapsible(false);

    auto *left = m_left = new QScrollArea(m_columns);
    left->setWidgetResizable(true);
    left->setFrameShape(QFrame::NoFrame);
    auto *panels = new QWidget(left);
    // The column scrolls up and down only: its panels take the column's width, and wide
    // contents (an editor's toolbar) give way rather than push the rows off the side.
    left->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panels->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *panelColumn = new QVBoxLayout(panels);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    m_infoPanel =
        new ComposerCollapsible(QStringLiteral("SOP Info"), new SopInfoPanel(*m_session, panels), nullptr, panels);
    m_outline = new ComposerOutline(*m_session, panels);
    m_stepsPanel = new ComposerCollapsible(QStringLiteral("Screenshots & steps"), m_outline, nullptr, panels);
    connect(m_infoPanel, &ComposerCollapsible::toggled, m_session.get(), &ComposerSession::setSopInfoExpanded);
    connect(m_stepsPanel, &ComposerCollapsible::toggled, m_session.get(), &ComposerSession::setStepsExpanded);
    panelColumn->addWidget(m_infoPanel);
    panelColumn->addWidget(m_stepsPanel);
    panelColumn->addStretch(1);
    left->setWidget(panels);
    // After the panel has opened and laid out: the add row's bottom edge comes into view.
    connect(m_session.get(), &ComposerSession::scrollToAddRowRequested, left, [this, left] {
        QTimer::singleShot(0, left, [this, left] { left->ensureWidgetVisible(m_outline->addRow(), 0, 0); });
    });
    left->setMinimumWidth(240);
    left->setMaximumWidth(420);

    auto *centre = m_canvasColumn = new ComposerCanvasColumn(*m_session, m_columns);
    centre->setMinimumWidth(320);
    m_details = new StepDetailsColumn(*m_session, m_columns);

    m_columns->addWidget(left);
    m_columns->addWidget(centre);
    m_columns->addWidget(m_details);
    m_columns->setStretchFactor(0, 0);
    m_columns->setStretchFactor(1, 1);
    m_columns->setStretchFactor(2, 0);
    m_columns->setSizes({300, 640, 38});
    return m_columns;
}

QWidget *TourComposerView::makeBottomBar()
{
    auto *bar = new TokenFill(OV::surface2, this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    m_counts = new TokenLabel(QString(), OV::inkSoft, OrveloType::caption(), bar);
    m_server = new TokenLabel(QString(), OV::inkSoft, OrveloType::caption(), bar);
    row->addWidget(m_counts);
    row->addWidget(m_server);
    row->addStretch(1);
    return bar;
}

void TourComposerView::refreshMetadata()
{
    const TourLocalMetadata &tour = m_session->metadata();
    auto *title = static_cast<TokenLabel *>(m_title);
    title->setText(tour.name.isEmpty() ? untitledText : tour.name);
    title->setColor(tour.name.isEmpty() ? OV::inkFaint : OV::ink);
    m_counts->setText(ComposerNumbering::countsText(tour));
    const std::optional<QString> server = ComposerNumbering::serverTourText(tour);
    m_server->setText(server.value_or(QString()));
    m_server->setVisible(server.has_value());
}

void TourComposerView::refreshState()
{
    m_body->setCurrentIndex(m_session->isLoading() ? 0 : 1);
    m_infoPanel->setExpanded(m_session->sopInfoExpanded());
    m_stepsPanel->setExpanded(m_session->stepsExpanded());
    fitDetailsColumn();
    const std::optional<QString> &saved = m_session->savedTourName();
    if (saved) {
        m_confirmationText->setText(
            m_session->savedOffline()
                ? QStringLiteral("\u201C%1\u201D saved to this computer \u2014 press \u201CSync to Orvelo\u201D to upload")
                      .arg(*saved)
                : QStringLiteral("\u201C%1\u201D saved to Orvelo").arg(*saved));
        placeConfirmation();
        m_confirmation->show();
        m_confirmation->raise();
    } else {
        m_confirmation->hide();
    }
}

void TourComposerView::placeConfirmation()
{
    m_confirmation->adjustSize();
    m_confirmation->move((width() - m_confirmation->width()) / 2, 14);
}

void TourComposerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The splitter shares a new width among all its columns, the folded one too.
    fitDetailsColumn();
    placeConfirmation();
}

void TourComposerView::fitDetailsColumn()
{
    // The details column: 38 points folded, 220 to 360 open. Whatever the column gains
    // or gives up goes to or comes from the canvas.
    const bool open = m_session->detailsExpanded();
    const int least = open ? 220 : 38;
    const int most = open ? 360 : 38;
    m_details->setMinimumWidth(least);
    m_details->setMaximumWidth(most);
    // Before the first showing the splitter keeps the sizes it was given.
    QList<int> sizes = m_columns->sizes();
    if (!isVisible() || sizes.size() != 3 || (sizes[2] >= least && sizes[2] <= most))
        return;
    const int target = sizes[2] > most ? most : (open ? openDetailsWidth : least);
    sizes[1] = std::max(0, sizes[1] + sizes[2] - target);
    sizes[2] = target;
    m_columns->setSizes(sizes);
}

void TourComposerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitDetailsColumn();
    if (m_hooks.shownChanged)
        m_hooks.shownChanged(true);
}

void TourComposerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_hooks.shownChanged)
        m_hooks.shownChanged(false);
}

void TourComposerView::saveDocument()
{
    m_saveControls->save();
}
