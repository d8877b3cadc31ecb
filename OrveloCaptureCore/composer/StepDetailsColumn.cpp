#include "composer/StepDetailsColumn.h"

#include "composer/ComposerSession.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"
#include "ui/PaintHelpers.h"
#include "ui/SketchRect.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QFont tracked(QFont font, qreal spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// "› STEP INFO": folds the column.
class FoldButton : public QAbstractButton
{
public:
    explicit FoldButton(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("STEP INFO"));
        setForegroundRole(QPalette::WindowText);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        QFont font = tracked(OrveloType::poppins(12, QFont::Bold), 1);
        for (QWidget *part : {static_cast<QWidget *>(new RXIcon(RX::arrowRightS, 13, OV::accent, this)),
                              static_cast<QWidget *>(new TokenLabel(text(), OV::accent, font, this))}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(part);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

// The folded column: an arrow over "STEP INFO" read top to bottom; a click anywhere
// opens the column.
class Rail : public QWidget
{
public:
    Rail(std::function<void()> open, QWidget *parent) : QWidget(parent), m_open(std::move(open))
    {
        setToolTip(StepDetailsColumn::railTip);
        clickableCursor(this);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_open();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), withOpacity(OV::accent.resolved(this), 0.06));
        const QColor ink = OV::accent.resolved(this);
        const QRectF arrow((width() - 30) / 2.0, 8, 30, 28);
        RXIcon::paintGlyph(painter, arrow, RX(RX::arrowLeftS).rawValue(), 15, ink);
        // The title turned a quarter clockwise in a 72-point band under the arrow.
        const QFont font = tracked(OrveloType::poppins(11, QFont::Bold), 1);
        painter.setFont(font);
        painter.setPen(ink);
        const QRectF band(0, arrow.bottom() + 10, width(), 72);
        painter.translate(band.center());
        painter.rotate(90);
        painter.drawText(QRectF(-band.height() / 2 - 20, -band.width() / 2, band.height() + 40, band.width()),
                         Qt::AlignCenter, QStringLiteral("STEP INFO"));
    }

private:
    std::function<void()> m_open;
};

// The detail rows' frame: a rounded outline around rows that it clips.
class RowList : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(SketchRect(8).path(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)),
                           QPen(OV::lineSoft.resolved(this), 1.5));
    }
};

} // namespace

// ---- flag pills ----

FlagPill::FlagPill(const QString &label, QWidget *parent) : QWidget(parent), m_label(label)
{
    setFont(OrveloType::poppins(10, QFont::Normal));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString FlagPill::textFor(const QString &label, bool value)
{
    return label + QStringLiteral(": ") + (value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

void FlagPill::setValue(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    updateGeometry();
    update();
}

QSize FlagPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 14, int(std::ceil(metrics.height())) + 4);
}

void FlagPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor amber = OV::amber.resolved(this);
    if (m_value)
        paintCapsule(painter, rect(), withOpacity(amber, 0.14), withOpacity(amber, 0.35));
    else
        paintCapsule(painter, rect(), withOpacity(OV::surface3.resolved(this), 0.6), OV::lineSoft.resolved(this));
    painter.setPen(m_value ? amber : OV::inkFaint.resolved(this));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- the column ----

QList<StepDetailsColumn::ShotChoice> StepDetailsColumn::shotChoices(const TourLocalMetadata &tour)
{
    QList<ShotChoice> choices;
    int number = 0;
    for (const TourShot &shot : tour.shots) {
        if (shot.isSection())
            continue;
        QString label = QStringLiteral("Screenshot %1").arg(++number);
        const QString name = shot.customName.value_or(QString()).isEmpty() ? shot.label : *shot.customName;
        if (!name.isEmpty())
            label += QStringLiteral(" \u00B7 ") + name;
        choices.append({shot.id, label});
    }
    return choices;
}

const QStringList &StepDetailsColumn::tooltipPositions()
{
    static const QStringList positions = {QStringLiteral("bottom"), QStringLiteral("top"), QStringLiteral("left"),
                                          QStringLiteral("right")};
    return positions;
}

StepDetailsColumn::Context StepDetailsColumn::contextOf(const TourLocalStep &step)
{
    if (step.displayType == QLatin1String("native"))
        return {SystemSymbol::desktopcomputer, step.appName.isEmpty() ? QStringLiteral("Native (Desktop)") : step.appName};
    return {SystemSymbol::globe, QStringLiteral("Browser")};
}

StepDetailsColumn::StepDetailsColumn(ComposerSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(makeExpanded());
    m_rail = new Rail([this] { m_session.setDetailsExpanded(true); }, m_pages);
    m_pages->addWidget(m_rail);
    column->addWidget(m_pages);

    for (auto signal : {&ComposerSession::metadataChanged, &ComposerSession::selectionChanged,
                        &ComposerSession::stateChanged})
        connect(&m_session, signal, this, &StepDetailsColumn::refresh);
    refresh();
}

QWidget *StepDetailsColumn::makeExpanded()
{
    auto *page = new QWidget(m_pages);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new TokenFill(OV::accent, 0.09, page);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 6, 12, 6);
    headerRow->setSpacing(6);
    m_fold = new FoldButton(header);
    connect(m_fold, &QAbstractButton::clicked, this, [this] { m_session.setDetailsExpanded(false); });
    headerRow->addWidget(m_fold);
    headerRow->addStretch(1);
    m_stepNumber = new TokenLabel(QString(), OV::inkFaint, OrveloType::poppins(11, QFont::Normal), header);
    headerRow->addWidget(m_stepNumber);
    column->addWidget(header);
    auto *rule = new TokenFill(OV::accent, 0.16, page);
    rule->setFixedHeight(2);
    column->addWidget(rule);

    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);

    m_placeholder = new QWidget(body);
    auto *placeholder = new QVBoxLayout(m_placeholder);
    placeholder->setContentsMargins(24, 24, 24, 24);
    placeholder->setSpacing(8);
    placeholder->addWidget(new RXIcon(systemSymbolGlyph(SystemSymbol::sidebarRight), 22, OV::inkFaint, m_placeholder),
                           0, Qt::AlignHCenter);
    auto *message = new TokenLabel(placeholderText, OV::inkFaint, OrveloType::caption(), m_placeholder);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    placeholder->addWidget(message);
    bodyColumn->addWidget(m_placeholder);

    m_details = makeDetails();
    m_details->setParent(body);
    bodyColumn->addWidget(m_details);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return page;
}

QWidget *StepDetailsColumn::makeDetails()
{
    auto *padding = new QWidget;
    auto *outer = new QVBoxLayout(padding);
    outer->setContentsMargins(10, 10, 10, 10);
    auto *list = new RowList(padding);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    outer->addWidget(list);

    auto picker = [list](const QString &name) {
        auto *box = new QComboBox(list);
        box->setObjectName(name);
        box->setFont(OrveloType::poppins(12, QFont::Normal));
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        return box;
    };
    m_shotPicker = picker(QStringLiteral("shotPicker"));
    connect(m_shotPicker, &QComboBox::activated, this, [this](int index) {
        if (const std::optional<int> step = selection(); step && index >= 0 && index < m_shownChoices.size())
            m_session.moveStepToShot(*step, m_shownChoices[index].shotId);
    });
    m_positionPicker = picker(QStringLiteral("positionPicker"));
    m_positionPicker->addItems(tooltipPositions());
    connect(m_positionPicker, &QComboBox::activated, this, [this](int index) {
        if (const std::optional<int> step = selection(); step && index >= 0)
            m_session.setStepText(*step, &TourLocalStep::position, tooltipPositions().value(index));
    });

    m_trigger = new TokenLabel(QString(), OV::inkSoft, OrveloType::face(OrveloFace::CutiveMono, 11), list);
    m_trigger->setElideMode(Qt::ElideMiddle);

    auto *context = new QWidget(list);
    auto *contextRow = new QHBoxLayout(context);
    contextRow->setContentsMargins(0, 0, 0, 0);
    contextRow->setSpacing(5);
    m_contextIcon = new RXIcon(systemSymbolGlyph(SystemSymbol::globe), 11, OV::inkSoft, context);
    m_context = new TokenLabel(QString(), OV::inkSoft, OrveloType::poppins(12, QFont::Normal), context);
    m_context->setElideMode(Qt::ElideRight);
    contextRow->addWidget(m_contextIcon);
    contextRow->addWidget(m_context, 1);

    auto *flags = new QWidget(list);
    auto *flagRow = new QHBoxLayout(flags);
    flagRow->setContentsMargins(0, 0, 0, 0);
    flagRow->setSpacing(6);
    m_fragile = new FlagPill(QStringLiteral("Fragile"), flags);
    m_modal = new FlagPill(QStringLiteral("Modal"), flags);
    flagRow->addWidget(m_fragile);
    flagRow->addWidget(m_modal);
    flagRow->addStretch(1);

    const struct
    {
        const char *label;
        bool readOnly;
        QWidget *content;
    } entries[] = {{"Screenshot", false, m_shotPicker},
                   {"Tooltip", false, m_positionPicker},
                   {"Trigger", true, m_trigger},
                   {"Context", true, context},
                   {"Flags", true, flags}};
    // The labels share one column: 62 points, or the longest label where that is wider.
    const QFont labelFont = tracked(OrveloType::poppins(9.5, QFont::DemiBold), 0.5);
    int labelWidth = 62;
    for (const auto &entry : entries)
        labelWidth = std::max(labelWidth, int(std::ceil(QFontMetricsF(labelFont).horizontalAdvance(
                                              QString::fromLatin1(entry.label).toUpper()))) + 2);
    bool first = true;
    for (const auto &entry : entries) {
        if (!first) {
            rows->addWidget(new TokenRule(OV::lineSoft, 1, list));
        }
        first = false;
        rows->addWidget(row(list, QString::fromLatin1(entry.label), labelWidth, entry.readOnly, entry.content));
    }
    return padding;
}

QWidget *StepDetailsColumn::row(QWidget *parent, const QString &label, int labelWidth, bool readOnly,
                               QWidget *content)
{
    QWidget *row = readOnly ? new TokenFill(OV::surface3, 0.5, parent) : new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(8);
    auto *name = new TokenLabel(label.toUpper(), OV::inkFaint, tracked(OrveloType::poppins(9.5, QFont::DemiBold), 0.5), row);
    name->setFixedWidth(labelWidth);
    layout->addWidget(name);
    content->setParent(row);
    layout->addWidget(content, 1);
    return row;
}

std::optional<int> StepDetailsColumn::selection() const
{
    const std::optional<int> selected = m_session.selectedStepIndex();
    if (selected && *selected >= 0 && *selected < m_session.metadata().steps.size())
        return selected;
    return std::nullopt;
}

QLabel *StepDetailsColumn::stepNumberLabel() const
{
    return m_stepNumber;
}

QLabel *StepDetailsColumn::triggerLabel() const
{
    return m_trigger;
}

QLabel *StepDetailsColumn::contextLabel() const
{
    return m_context;
}

void StepDetailsColumn::refresh()
{
    m_pages->setCurrentIndex(m_session.detailsExpanded() ? 0 : 1);
    const TourLocalMetadata &tour = m_session.metadata();
    const std::optional<int> selected = selection();
    m_placeholder->setVisible(!selected);
    m_details->setVisible(selected.has_value());
    m_stepNumber->setText(selected ? QStringLiteral("Step %1").arg(tour.displayNumber(*selected)) : QString());
    if (!selected)
        return;
    const TourLocalStep &step = tour.steps[*selected];

    const QList<ShotChoice> choices = shotChoices(tour);
    if (choices != m_shownChoices) {
        m_shotPicker->clear();
        for (const ShotChoice &choice : choices)
            m_shotPicker->addItem(choice.label);
        m_shownChoices = choices;
    }
    // A value that matches no choice shows none and stays until the user picks one.
    const auto shown = std::find_if(choices.cbegin(), choices.cend(),
                                    [&](const ShotChoice &choice) { return choice.shotId == step.shotId; });
    m_shotPicker->setCurrentIndex(shown == choices.cend() ? -1 : int(shown - choices.cbegin()));
    m_positionPicker->setCurrentIndex(int(tooltipPositions().indexOf(step.position)));

    m_trigger->setText(step.trigger.isEmpty() ? QStringLiteral("\u2014") : step.trigger);
    const Context context = contextOf(step);
    m_contextIcon->setIcon(systemSymbolGlyph(context.symbol));
    m_context->setText(context.text);
    m_fragile->setValue(step.fragile);
    m_modal->setValue(step.inModal);
}
