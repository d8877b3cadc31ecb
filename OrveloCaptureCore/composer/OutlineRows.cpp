#include "composer/OutlineRows.h"

#include "composer/ComposerOutline.h"
#include "composer/ComposerSession.h"
#include "composer/GlyphButton.h"
#include "composer/PersonalDataBadge.h"
#include "composer/RenderedRichText.h"
#include "foundation/CountedNoun.h"
#include "ui/FocusableTextField.h"
#include "ui/HoverCursor.h"
#include "ui/InlineRichTextEditor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"
#include "ui/TokenLabel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QFont systemFont(qreal size, QFont::Weight weight)
{
    QFont font = OrveloType::system(size);
    font.setWeight(weight);
    return font;
}

// A glyph that keeps its place while hidden, for the step rows' drag handles.
class FadingGlyph : public QWidget
{
public:
    FadingGlyph(RX glyph, qreal size, int height, QWidget *parent) : QWidget(parent), m_glyph(glyph), m_size(size)
    {
        setFixedSize(int(std::ceil(RXIcon::glyphSize(m_glyph.rawValue(), m_size).width())), height);
    }

    void setShown(bool shown)
    {
        if (shown == m_shown)
            return;
        m_shown = shown;
        update();
    }
    bool isShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shown)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        RXIcon::paintGlyph(painter, rect(), m_glyph.rawValue(), m_size, OV::inkFaint.resolved(this));
    }

private:
    RX m_glyph;
    qreal m_size;
    bool m_shown = true;
};

QWidget *dragHandle(QWidget *parent)
{
    auto *handle = new RXIcon(RX::draggable, 14, OV::inkFaint, parent);
    setHoverCursor(handle, Qt::OpenHandCursor);
    return handle;
}

// Section rows and groups take every drag that carries text; what it carries decides
// on the drop.
bool takeTextDrag(QDragEnterEvent *event)
{
    if (!OutlineDrag::payload(event->mimeData())) {
        event->ignore();
        return false;
    }
    event->acceptProposedAction();
    return true;
}

// Tells the drag whether the row took what it carried.
void answerDrop(QDropEvent *event, bool accepted)
{
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace

// ---- step rows ----

class OutlineStepRow::Handle : public FadingGlyph
{
public:
    explicit Handle(QWidget *parent) : FadingGlyph(RX::draggable, 14, 22, parent)
    {
        setHoverCursor(this, Qt::OpenHandCursor);
    }
};

class OutlineStepRow::Badge : public QWidget
{
public:
    explicit Badge(QWidget *parent) : QWidget(parent) { setFixedSize(22, 22); }

    void set(int number, bool selected)
    {
        if (number == m_number && selected == m_selected)
            return;
        m_number = number;
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush((m_selected ? OV::orange : OV::sky).resolved(this));
        painter.drawEllipse(QRectF(rect()));
        QFont font = OrveloType::face(OrveloFace::CutiveMono, 11);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number = 0;
    bool m_selected = false;
};

OutlineStepRow::OutlineStepRow(ComposerOutline &outline, int globalIndex, QWidget *parent)
    : QWidget(parent), m_outline(outline), m_index(globalIndex)
{
    setAcceptDrops(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 6, 6, 6);
    m_layout->setSpacing(8);
    m_handle = new Handle(this);
    m_badge = new Badge(this);
    m_text = new RenderedRichText(QString(), placeholder, OrveloType::poppins(12, QFont::Normal), this);
    m_text->setMinimumHeight(22);
    m_text->setCursor(Qt::IBeamCursor);
    m_delete = new GlyphButton(RX::deleteBin, 12, OV::inkFaint, 0.45, this);
    m_delete->setFrameWidth(22);
    m_delete->setFixedHeight(20);
    m_delete->setToolTip(QStringLiteral("Delete step"));
    connect(m_delete, &QAbstractButton::clicked, this, [this] { session().requestStepDelete(m_index); });
    m_layout->addWidget(m_handle, 0, Qt::AlignTop);
    m_layout->addWidget(m_badge, 0, Qt::AlignTop);
    m_layout->addWidget(m_text, 1, Qt::AlignTop);
    m_layout->addSpacing(4);
    m_layout->addWidget(m_delete, 0, Qt::AlignTop);
}

QWidget *OutlineStepRow::handle() const
{
    return m_handle;
}

ComposerSession &OutlineStepRow::session() const
{
    return m_outline.session();
}

void OutlineStepRow::refresh(const TourLocalStep &step, int number)
{
    const ComposerSession &state = session();
    const bool selected = state.selectedStepIndex() == m_index;
    const bool line = showsDropLine();
    m_number = number;
    m_badge->set(number, selected);
    m_handle->setShown(state.hoveredStepIndex() == m_index);
    if (m_text->html() != step.content)
        m_text->setHtml(step.content);
    m_delete->setOpacity(selected ? 1 : 0.45);
    if (selected != m_selected || line != m_lineShown) {
        m_selected = selected;
        m_lineShown = line;
        update();
    }
    if (state.inlineEditingStep() == m_index)
        openEditor(step);
    else
        closeEditor();
}

bool OutlineStepRow::showsDropLine() const
{
    return session().dropTargetStepIndex() == m_index;
}

void OutlineStepRow::openEditor(const TourLocalStep &step)
{
    if (m_editor)
        return;
    m_editor = new InlineRichTextEditor(
        QStringLiteral("Step %1 description").arg(m_number), step.content,
        [this](const QString &html) { session().setStepText(m_index, &TourLocalStep::content, html); },
        [this] { session().endStepTextEdit(); }, this);
    m_text->hide();
    m_layout->insertWidget(m_layout->indexOf(m_text) + 1, m_editor, 1);
    m_editor->show();
}

void OutlineStepRow::closeEditor()
{
    if (!m_editor)
        return;
    // Closed from inside its own handler: it goes once that has returned.
    m_editor->hide();
    m_editor->deleteLater();
    m_editor = nullptr;
    m_text->show();
}

void OutlineStepRow::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(event);
    event->accept();
}

void OutlineStepRow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.shouldStart(event))
        return;
    ComposerOutline *outline = &m_outline;
    const int index = m_index;
    outline->runDrag(this, ComposerSession::stepToken(index), QStringLiteral("Step %1").arg(m_number),
                     [outline, index] { outline->session().beginStepDrag(index); });
}

void OutlineStepRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drag.isPressed() || event->button() != Qt::LeftButton)
        return;
    m_drag.reset();
    // The text takes the click first: one click selects the step and opens its text.
    if (m_text->isVisible() && m_text->geometry().contains(event->position().toPoint()))
        session().beginStepTextEdit(m_index);
    else
        session().select(m_index);
}

void OutlineStepRow::enterEvent(QEnterEvent *)
{
    session().stepHoverEntered(m_index);
}

void OutlineStepRow::leaveEvent(QEvent *)
{
    session().stepHoverLeft(m_index);
}

void OutlineStepRow::dragEnterEvent(QDragEnterEvent *event)
{
    // Shots dragged over a step aim at its screenshot: the group takes them.
    if (!ComposerSession::parseStepToken(OutlineDrag::payload(event->mimeData()))) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    session().dragEnteredStepRow(m_index);
}

void OutlineStepRow::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void OutlineStepRow::dragLeaveEvent(QDragLeaveEvent *)
{
    session().dragLeftStepRow(m_index);
}

void OutlineStepRow::dropEvent(QDropEvent *event)
{
    answerDrop(event, session().dropOnStepRow(OutlineDrag::payload(event->mimeData()), m_index));
}

void OutlineStepRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QColor tint = OV::sky.resolved(this);
        tint.setAlphaF(0.12f);
        painter.fillPath(SketchRect(8).path(QRectF(rect())), tint);
    }
    if (showsDropLine())
        OutlineDrag::paintDropLine(painter, this, QRectF(rect()), 1);
}

// ---- section rows ----

OutlineSectionRow::OutlineSectionRow(ComposerOutline &outline, const QString &shotId, QWidget *parent)
    : QWidget(parent), m_outline(outline), m_shotId(shotId)
{
    setAcceptDrops(true);
    auto *row = new QHBoxLayout(this);
    // 12 above the row, 8 below it, and 5 between its content and its rule.
    row->setContentsMargins(2, 12, 2, 8 + 5);
    row->setSpacing(8);
    row->addWidget(dragHandle(this));
    QFont word = OrveloType::poppins(10, QFont::Bold);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    row->addWidget(new TokenLabel(QStringLiteral("SECTION"), OV::accent, word, this));

    FocusableTextFieldOptions title;
    title.placeholder = titlePlaceholder;
    title.bordered = false;
    title.font = systemFont(13, QFont::Bold);
    title.textColor = OV::ink;
    m_title = new FocusableTextField(QString(), title, this);
    m_title->setMinimumHeight(16);
    connect(m_title, &FocusableTextField::textEdited, this,
            [this](const QString &text) { session().setShotLabel(m_shotId, text); });
    row->addWidget(m_title, 1);
    row->addSpacing(4);
    m_delete = new GlyphButton(RX::closeFill, 12, OV::inkFaint, 1, this);
    connect(m_delete, &QAbstractButton::clicked, this, [this] { session().deleteShot(m_shotId); });
    row->addWidget(m_delete);
}

ComposerSession &OutlineSectionRow::session() const
{
    return m_outline.session();
}

void OutlineSectionRow::refresh(const TourShot &shot)
{
    m_title->setText(shot.label);
    if (showsDropLine() != m_lineShown) {
        m_lineShown = showsDropLine();
        update();
    }
}

bool OutlineSectionRow::showsDropLine() const
{
    return session().dropTargetShotId() == m_shotId && !session().dropTargetStepIndex();
}

void OutlineSectionRow::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(event);
    event->accept();
}

void OutlineSectionRow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.shouldStart(event))
        return;
    ComposerOutline *outline = &m_outline;
    const QString id = m_shotId;
    outline->runDrag(this, id, QStringLiteral("Section"), [outline, id] { outline->session().beginShotDrag(id); });
}

void OutlineSectionRow::mouseReleaseEvent(QMouseEvent *)
{
    m_drag.reset();
}

void OutlineSectionRow::dragEnterEvent(QDragEnterEvent *event)
{
    if (takeTextDrag(event))
        session().dragEnteredShotRow(m_shotId);
}

void OutlineSectionRow::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void OutlineSectionRow::dragLeaveEvent(QDragLeaveEvent *)
{
    session().dragLeftShotRow(m_shotId);
}

void OutlineSectionRow::dropEvent(QDropEvent *event)
{
    answerDrop(event, session().dropOnSection(OutlineDrag::payload(event->mimeData()), m_shotId));
}

void OutlineSectionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect content = rect().adjusted(0, 12, 0, -8);
    painter.fillRect(QRect(content.left(), content.bottom() - 1, content.width(), 2), OV::accent.resolved(this));
    if (showsDropLine())
        OutlineDrag::paintDropLine(painter, this, QRectF(content), content.top() + 1);
}

// ---- screenshot groups ----

// The header band of a group: a click selects the group's first step, a click on the
// title renames it, and a press that moves drags the whole screenshot.
class OutlineShotGroup::Header : public QWidget
{
public:
    Header(OutlineShotGroup &group) : QWidget(&group), m_group(group) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_drag.press(event);
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_drag.shouldStart(event))
            m_group.startDrag();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_drag.isPressed() || event->button() != Qt::LeftButton)
            return;
        m_drag.reset();
        m_group.headerClicked(event->position().toPoint());
    }

private:
    OutlineShotGroup &m_group;
    OutlineDrag::Starter m_drag;
};

// The screenshot's kind: a page, an application window or a video.
class OutlineShotGroup::KindBadge : public QWidget
{
public:
    explicit KindBadge(QWidget *parent) : QWidget(parent) { setFixedSize(26, 26); }

    RX glyph() const { return m_glyph; }
    void setGlyph(RX glyph)
    {
        if (glyph == m_glyph)
            return;
        m_glyph = glyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(SketchRect(6).path(QRectF(rect())), QColor::fromRgbF(0.85f, 0.91f, 0.96f));
        RXIcon::paintGlyph(painter, rect(), m_glyph.rawValue(), 14, QColor::fromRgbF(0.18f, 0.39f, 0.54f));
    }

private:
    RX m_glyph = RX::global;
};

namespace {

RX glyphOfKind(const QString &kind)
{
    if (kind == QLatin1String("native"))
        return RX::computer;
    if (kind == QLatin1String("video"))
        return RX::film;
    return RX::global;
}

// "+ Add step" under a screenshot's steps.
class AddStepButton : public QAbstractButton
{
public:
    explicit AddStepButton(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Add step"));
        // The labels inside draw in their own colours, not in the button text colour.
        setForegroundRole(QPalette::WindowText);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(30, 5, 0, 2);
        row->setSpacing(5);
        for (QWidget *part : {static_cast<QWidget *>(new TokenLabel(QStringLiteral("+"), OV::sky,
                                                                     OrveloType::poppins(13, QFont::Bold), this)),
                              static_cast<QWidget *>(new TokenLabel(text(), OV::sky,
                                                                     OrveloType::poppins(11.5, QFont::DemiBold), this))}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(part);
        }
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

OutlineShotGroup::OutlineShotGroup(ComposerOutline &outline, const QString &shotId, QWidget *parent)
    : QWidget(parent), m_outline(outline), m_shotId(shotId)
{
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 9);
    column->setSpacing(0);

    m_header = new Header(*this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(10, 8, 10, 8);
    header->setSpacing(8);
    header->addWidget(dragHandle(m_header));
    m_collapse = new GlyphButton(RX::arrowDownS, 14, OV::inkFaint, 1, m_header);
    connect(m_collapse, &QAbstractButton::clicked, this, [this] { session().toggleCollapse(m_shotId); });
    header->addWidget(m_collapse);
    m_kind = new KindBadge(m_header);
    header->addWidget(m_kind);
    m_titleStack = new QVBoxLayout;
    m_titleStack->setSpacing(1);
    m_titleLabel = new TokenLabel(QString(), OV::ink, OrveloType::poppins(12.5, QFont::DemiBold), m_header);
    m_titleLabel->setElideMode(Qt::ElideRight);
    m_titleLabel->setToolTip(renameTip);
    m_titleStack->addWidget(m_titleLabel);
    m_personalData = new PersonalDataBadge(outline.session(), shotId, m_header);
    m_titleStack->addWidget(m_personalData);
    header->addLayout(m_titleStack, 1);
    header->addSpacing(4);
    m_count = new TokenLabel(QString(), OV::inkFaint, OrveloType::poppins(11, QFont::Normal), m_header);
    header->addWidget(m_count);
    m_replace = new GlyphButton(RX::pencil, 13, OV::inkFaint, 1, m_header);
    m_replace->setFrameWidth(22);
    m_replace->setFixedHeight(22);
    m_replace->setToolTip(replaceTip);
    connect(m_replace, &QAbstractButton::clicked, this,
            [this] { m_outline.openSourcePopover(m_replace, SourceTarget::replace(m_shotId)); });
    header->addWidget(m_replace);
    m_delete = new GlyphButton(RX::deleteBin, 13, OV::inkFaint, 1, m_header);
    m_delete->setFrameWidth(22);
    m_delete->setFixedHeight(22);
    m_delete->setToolTip(deleteTip);
    connect(m_delete, &QAbstractButton::clicked, this, [this] { session().deleteShot(m_shotId); });
    header->addWidget(m_delete);
    column->addWidget(m_header);

    m_stepList = new QWidget(this);
    m_stepLayout = new QVBoxLayout(m_stepList);
    m_stepLayout->setContentsMargins(10, 4, 10, 4);
    m_stepLayout->setSpacing(0);
    m_addStep = new AddStepButton(m_stepList);
    connect(m_addStep, &QAbstractButton::clicked, this, [this] { session().addStep(m_shotId); });
    m_stepLayout->addWidget(m_addStep);
    column->addWidget(m_stepList);
}

QWidget *OutlineShotGroup::header() const
{
    return m_header;
}

QWidget *OutlineShotGroup::kindBadge() const
{
    return m_kind;
}

RX OutlineShotGroup::kindGlyph() const
{
    return m_kind->glyph();
}

ComposerSession &OutlineShotGroup::session() const
{
    return m_outline.session();
}

QString OutlineShotGroup::countText(qsizetype count)
{
    return countedNoun(count, u"step");
}

bool OutlineShotGroup::isActive() const
{
    const std::optional<int> selected = session().selectedStepIndex();
    return selected && m_steps.contains(*selected);
}

bool OutlineShotGroup::showsTopDropLine() const
{
    return session().dropTargetShotId() == m_shotId && !session().dropTargetStepIndex();
}

bool OutlineShotGroup::showsBottomDropLine() const
{
    return session().dropTargetStepEndShotId() == m_shotId && !session().dropTargetStepIndex();
}

void OutlineShotGroup::refresh(const TourShot &shot, int screenshotNumber, const QList<int> &steps, int firstNumber)
{
    m_screenshotNumber = screenshotNumber;
    const bool collapsed = session().collapsedShots().contains(m_shotId);
    m_collapse->setGlyph(collapsed ? RX::arrowRightS : RX::arrowDownS);
    m_kind->setGlyph(glyphOfKind(shot.kindRaw));
    m_count->setText(countText(steps.size()));
    refreshTitle(shot);
    m_personalData->refresh();
    m_stepList->setVisible(!collapsed);
    refreshSteps(steps, firstNumber);
    // Only what the group paints itself: the active band and the drop lines.
    const int painted = (isActive() ? 1 : 0) | (showsTopDropLine() ? 2 : 0) | (showsBottomDropLine() ? 4 : 0);
    if (painted != m_painted) {
        m_painted = painted;
        update();
    }
}

void OutlineShotGroup::refreshTitle(const TourShot &shot)
{
    const QString defaultTitle = QStringLiteral("Screenshot %1").arg(m_screenshotNumber);
    const QString custom = shot.customName.value_or(QString());
    m_titleLabel->setText(custom.isEmpty() ? defaultTitle : custom);

    const bool editing = session().editingShotTitleId() == m_shotId;
    if (editing && !m_titleField) {
        FocusableTextFieldOptions options;
        options.placeholder = defaultTitle;
        options.bordered = false;
        options.font = systemFont(12.5, QFont::DemiBold);
        options.textColor = OV::ink;
        options.autoFocus = true;
        options.onSubmit = [this] { session().endShotTitleEdit(); };
        options.onEndEditing = options.onSubmit;
        m_titleField = new FocusableTextField(custom, options, m_header);
        m_titleField->setMinimumHeight(18);
        connect(m_titleField, &FocusableTextField::textEdited, this,
                [this](const QString &text) { session().setShotCustomName(m_shotId, text); });
        m_titleLabel->hide();
        m_titleStack->insertWidget(0, m_titleField);
    } else if (!editing && m_titleField) {
        // Ended from inside the field's own handler: it goes once that has returned.
        m_titleField->hide();
        m_titleField->deleteLater();
        m_titleField = nullptr;
        m_titleLabel->show();
    } else if (m_titleField) {
        m_titleField->setText(custom);
    }
}

void OutlineShotGroup::refreshSteps(const QList<int> &steps, int firstNumber)
{
    const TourLocalMetadata &tour = session().metadata();
    QList<OutlineStepRow *> order;
    order.reserve(steps.size());
    QMap<int, OutlineStepRow *> kept;
    int number = firstNumber;
    for (int index : steps) {
        OutlineStepRow *row = m_stepRows.value(index);
        if (!row)
            row = new OutlineStepRow(m_outline, index, m_stepList);
        row->refresh(tour.steps[index], number++);
        kept.insert(index, row);
        order.append(row);
    }
    for (auto it = m_stepRows.cbegin(); it != m_stepRows.cend(); ++it) {
        if (!kept.contains(it.key())) {
            m_stepLayout->removeWidget(it.value());
            m_outline.dispose(it.value());
        }
    }
    m_stepRows = std::move(kept);
    m_steps = steps;
    if (order != m_order) {
        for (OutlineStepRow *row : std::as_const(m_order))
            m_stepLayout->removeWidget(row);
        for (qsizetype place = 0; place < order.size(); ++place) {
            m_stepLayout->insertWidget(int(place), order[place]);
            order[place]->show();
        }
        m_order = std::move(order);
    }
}

void OutlineShotGroup::headerClicked(const QPoint &position)
{
    // The title takes the click first.
    if (m_titleLabel->isVisible() && m_titleLabel->geometry().contains(position)) {
        session().beginShotTitleEdit(m_shotId);
        return;
    }
    if (!m_steps.isEmpty())
        session().select(m_steps.first());
}

void OutlineShotGroup::startDrag()
{
    ComposerOutline *outline = &m_outline;
    const QString id = m_shotId;
    outline->runDrag(this, id, QStringLiteral("Screenshot %1").arg(m_screenshotNumber),
                     [outline, id] { outline->session().beginShotDrag(id); });
}

void OutlineShotGroup::dragEnterEvent(QDragEnterEvent *event)
{
    if (takeTextDrag(event))
        session().dragEnteredShotRow(m_shotId);
}

void OutlineShotGroup::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void OutlineShotGroup::dragLeaveEvent(QDragLeaveEvent *)
{
    session().dragLeftShotRow(m_shotId);
}

void OutlineShotGroup::dropEvent(QDropEvent *event)
{
    answerDrop(event, session().dropOnShotGroup(OutlineDrag::payload(event->mimeData()), m_shotId));
}

void OutlineShotGroup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -9.5);
    const QPainterPath shape = SketchRect(10).path(card);
    painter.fillPath(shape, OV::surface.resolved(this));
    if (isActive()) {
        QColor tint = OV::orange.resolved(this);
        tint.setAlphaF(0.1f);
        QPainterPath band;
        band.addRect(QRectF(m_header->geometry()));
        painter.fillPath(shape.intersected(band), tint);
    }
    painter.strokePath(shape, QPen(OV::lineSoft.resolved(this), 1));
    if (showsTopDropLine())
        OutlineDrag::paintDropLine(painter, this, card, card.top() + 1);
    if (showsBottomDropLine())
        OutlineDrag::paintDropLine(painter, this, card, card.bottom() - 1);
}
