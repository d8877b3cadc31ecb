#include "composer/ComposerOutline.h"

#include "composer/ComposerSession.h"
#include "composer/OutlineDrag.h"
#include "composer/OutlineRows.h"
#include "composer/ScreenshotSourcePopover.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"
#include "ui/TokenLabel.h"

#include <QDrag>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

OutlineAddButton::OutlineAddButton(const QString &title, RX icon, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    // The labels inside draw in their own colours, not in the button text colour.
    setForegroundRole(QPalette::WindowText);
    setFocusPolicy(Qt::TabFocus);
    clickableCursor(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 7, 4, 7);
    row->setSpacing(5);
    auto *glyph = new RXIcon(icon, 13, OV::inkSoft, this);
    auto *label =
        new TokenLabel(title, OV::inkSoft, OrveloType::poppins(12, QFont::DemiBold), this);
    label->setElideMode(Qt::ElideRight);
    m_glyph = glyph;
    m_label = label;
    m_shortcut = new TokenLabel(QString(), OV::inkFaint,
                                OrveloType::face(OrveloFace::CutiveMono, 10.5), this);
    m_shortcut->setContentsMargins(2, 0, 0, 0);
    m_shortcut->hide();
    for (QWidget *part : {static_cast<QWidget *>(glyph), static_cast<QWidget *>(label),
                          static_cast<QWidget *>(m_shortcut)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addStretch(1);
    row->addWidget(glyph);
    row->addWidget(label);
    row->addWidget(m_shortcut);
    row->addStretch(1);
}

QString OutlineAddButton::shortcutText() const
{
    return m_shortcut->text();
}

void OutlineAddButton::setShortcutText(const QString &text)
{
    if (text == m_shortcut->text())
        return;
    m_shortcut->setText(text);
    fitShortcut();
}

void OutlineAddButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    fitShortcut();
}

void OutlineAddButton::fitShortcut()
{
    if (m_shortcut->text().isEmpty()) {
        m_shortcut->hide();
        return;
    }
    m_shortcut->setVisible(width() >= wholeWidth());
}

int OutlineAddButton::wholeWidth() const
{
    const QMargins margins = layout()->contentsMargins();
    const bool withShortcut = !m_shortcut->text().isEmpty();
    return margins.left() + margins.right() + m_glyph->sizeHint().width() +
           (withShortcut ? 2 : 1) * layout()->spacing() +
           QFontMetrics(m_label->font()).horizontalAdvance(m_label->text()) +
           (withShortcut ? m_shortcut->sizeHint().width() : 0);
}

QSize OutlineAddButton::sizeHint() const
{
    return {wholeWidth(), QAbstractButton::sizeHint().height()};
}

void OutlineAddButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = SketchRect(8).path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(shape, (isDown() ? OV::hover : OV::surface).resolved(this));
    painter.strokePath(shape, QPen(OV::lineSoft.resolved(this), 1));
}

ComposerOutline::ComposerOutline(ComposerSession &session, QWidget *parent)
    : QWidget(parent), m_session(session)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 4, 10, 10);
    column->setSpacing(0);
    m_rowLayout = new QVBoxLayout;
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    column->addLayout(m_rowLayout);

    m_addRow = new QWidget(this);
    m_addRow->setObjectName(QStringLiteral("composer.addScreenshotRow"));
    auto *addRow = new QHBoxLayout(m_addRow);
    addRow->setContentsMargins(0, 2, 0, 0);
    addRow->setSpacing(8);
    m_addScreenshot = new OutlineAddButton(addScreenshotTitle, RX::imageAdd, m_addRow);
    m_addScreenshot->setToolTip(addScreenshotTip);
    connect(m_addScreenshot, &QAbstractButton::clicked, this,
            [this] { m_session.setShowAddSource(true); });
    addRow->addWidget(m_addScreenshot);
    m_addSection = new OutlineAddButton(addSectionTitle, RX::folderAdd, m_addRow);
    connect(m_addSection, &QAbstractButton::clicked, this, [this] { m_session.addSection(); });
    addRow->addWidget(m_addSection);
    column->addWidget(m_addRow);

    for (auto signal :
         {&ComposerSession::metadataChanged, &ComposerSession::selectionChanged,
          &ComposerSession::outlineStateChanged, &ComposerSession::hotkeyBindingsChanged})
        connect(&m_session, signal, this, &ComposerOutline::refresh);
    connect(&m_session, &ComposerSession::stateChanged, this, &ComposerOutline::followAddSource);
    refresh();
}

void ComposerOutline::followAddSource()
{
    if (m_session.showAddSource() == bool(m_sourcePopover))
        return;
    if (!m_session.showAddSource()) {
        m_sourcePopover->close();
        return;
    }
    m_sourcePopover = new ScreenshotSourcePopover(m_addScreenshot,
                                                  m_session.sourceOptions(SourceTarget::newShot()));
    // However it closes, the session hears that it is no longer open.
    connect(m_sourcePopover, &QObject::destroyed, this, [this] {
        if (m_session.showAddSource())
            m_session.setShowAddSource(false);
    });
    m_sourcePopover->showBelowAnchor();
}

void ComposerOutline::openSourcePopover(QWidget *anchor, SourceTarget target)
{
    (new ScreenshotSourcePopover(anchor, m_session.sourceOptions(std::move(target))))
        ->showBelowAnchor();
}

ComposerOutline::~ComposerOutline() = default;

OutlineSectionRow *ComposerOutline::sectionRow(const QString &shotId) const
{
    return qobject_cast<OutlineSectionRow *>(m_rows.value(shotId));
}

OutlineShotGroup *ComposerOutline::shotGroup(const QString &shotId) const
{
    return qobject_cast<OutlineShotGroup *>(m_rows.value(shotId));
}

void ComposerOutline::refresh()
{
    // Hiding a row under the pointer reports a hover change, which asks for another
    // refresh from inside this one: it runs once this one is done.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        refreshRows();
    } while (m_refreshAgain);
    m_refreshing = false;
}

void ComposerOutline::refreshRows()
{
    const TourLocalMetadata &tour = m_session.metadata();
    // One pass over the steps: each screenshot's steps in list order.
    QHash<QString, QList<int>> stepsOf;
    for (int index = 0; index < int(tour.steps.size()); ++index)
        stepsOf[tour.steps[index].shotId].append(index);

    QList<QWidget *> order;
    order.reserve(tour.shots.size());
    QHash<QString, QWidget *> kept;
    int screenshotNumber = 0;
    int stepsBefore = 0;
    for (const TourShot &shot : tour.shots) {
        const QList<int> steps = shot.isSection() ? QList<int>() : stepsOf.value(shot.id);
        const int firstNumber = stepsBefore + 1;
        if (!shot.isSection()) {
            ++screenshotNumber;
            stepsBefore += int(steps.size());
        }
        // A repeated id shows once, where it first stands; it still counts in the numbers.
        if (kept.contains(shot.id))
            continue;
        QWidget *row = m_rows.value(shot.id);
        if (shot.isSection()) {
            auto *section = qobject_cast<OutlineSectionRow *>(row);
            if (!section) {
                if (row)
                    retire(row);
                section = new OutlineSectionRow(*this, shot.id, this);
            }
            section->refresh(shot);
            row = section;
        } else {
            auto *group = qobject_cast<OutlineShotGroup *>(row);
            if (!group) {
                if (row)
                    retire(row);
                group = new OutlineShotGroup(*this, shot.id, this);
            }
            group->refresh(shot, screenshotNumber, steps, firstNumber);
            row = group;
        }
        kept.insert(shot.id, row);
        order.append(row);
    }
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (kept.value(it.key()) != it.value())
            retire(it.value());
    }
    m_rows = std::move(kept);

    if (order != m_order) {
        for (QWidget *row : std::as_const(m_order))
            m_rowLayout->removeWidget(row);
        for (QWidget *row : std::as_const(order)) {
            m_rowLayout->addWidget(row);
            row->show();
        }
        m_order = std::move(order);
    }
    m_addScreenshot->setShortcutText(m_session.addScreenshotHint());
}

void ComposerOutline::dispose(QWidget *widget)
{
    widget->hide();
    if (m_dragDepth > 0)
        m_retired.append(widget);
    else
        widget->deleteLater();
}

void ComposerOutline::retire(QWidget *row)
{
    m_rowLayout->removeWidget(row);
    m_order.removeOne(row);
    dispose(row);
}

void ComposerOutline::runDrag(QWidget *source, const QString &payload, const QString &chipText,
                              std::function<void()> began)
{
    // The drag belongs to the outline: the row it starts from may leave meanwhile.
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    mime->setText(payload);
    drag->setMimeData(mime);
    const QPixmap chip = OutlineDrag::chip(chipText, source);
    drag->setPixmap(chip);
    drag->setHotSpot(QPoint(int(chip.width() / chip.devicePixelRatio() / 2),
                            int(chip.height() / chip.devicePixelRatio() / 2)));
    // The drag state is set once the drag has begun, not while it starts.
    QTimer::singleShot(0, this, std::move(began));

    QPointer<ComposerOutline> self(this);
    ++m_dragDepth;
    drag->exec(Qt::MoveAction);
    if (!self)
        return;
    --m_dragDepth;
    drag->deleteLater();
    if (m_dragDepth == 0) {
        for (QWidget *row : std::as_const(m_retired))
            row->deleteLater();
        m_retired.clear();
    }
}
