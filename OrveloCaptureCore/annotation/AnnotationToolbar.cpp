#include "AnnotationToolbar.h"

#include "AnnotationCanvasView.h"
#include "AnnotationDocument.h"
#include "AnnotationToolbarControls.h"
#include "AnnotationUndoManager.h"
#include "PalettePopover.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <algorithm>
#include <limits>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

using K = AnnotationTool::Kind;

const QColor systemRed(255, 59, 48);
const QColor systemYellow(255, 204, 0);

bool oneOf(K kind, std::initializer_list<K> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The legend: every tool of the toolbar with its key, in two columns.
QWidget *makeLegend(QWidget *parent)
{
    auto *legend = new QWidget(parent, Qt::Popup);
    legend->setObjectName(QStringLiteral("toolLegend"));
    legend->setFixedWidth(300);
    auto *column = new QVBoxLayout(legend);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto *heading = new QLabel(QStringLiteral("TOOLS & SHORTCUTS"), legend);
    QFont headingFont = OrveloType::face(OrveloFace::PoppinsSemiBold, 10);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(5);
    const QList<AnnotationTool> tools = AnnotationToolbar::legendTools();
    for (qsizetype i = 0; i < tools.size(); ++i) {
        auto *cell = new QWidget(legend);
        auto *row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        auto *badge = new QLabel(QString(tools[i].shortcutKey()).toUpper(), cell);
        badge->setObjectName(QStringLiteral("legendKey"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(18, 16);
        QFont badgeFont = OrveloType::system(10);
        badgeFont.setBold(true);
        badgeFont.setStyleHint(QFont::Monospace);
        badge->setFont(badgeFont);
        auto *label = new QLabel(tools[i].label(), cell);
        label->setObjectName(QStringLiteral("legendLabel"));
        label->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 12));
        row->addWidget(badge);
        row->addWidget(label);
        row->addStretch(1);
        grid->addWidget(cell, int(i / 2), int(i % 2));
    }
    column->addLayout(grid);
    return legend;
}

// The toolbar's row: the tools and style controls from the left, then undo, redo, crop
// and the legend kept together at the right end. Where the width runs out, items move to
// a further row rather than shrink; the trailing group ends the last row when it fits
// there (at least 6 px after the controls), else takes a row of its own.
class ToolbarRowLayout : public QLayout
{
public:
    explicit ToolbarRowLayout(QWidget *parent) : QLayout(parent) {}
    ~ToolbarRowLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    // Items added from here on belong to the trailing group.
    void beginTrailing() { m_trailingFrom = m_items.size(); }

    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        if (index < m_trailingFrom)
            --m_trailingFrom;
        return m_items.takeAt(index);
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override
    {
        return {naturalWidth(), arrange(std::numeric_limits<int>::max() / 2, false)};
    }
    QSize minimumSize() const override
    {
        const QMargins m = contentsMargins();
        int widest = 0;
        for (QLayoutItem *item : m_items)
            if (!item->isEmpty())
                widest = std::max(widest, item->sizeHint().width());
        return {widest + m.left() + m.right(), m.top() + m.bottom()};
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect.width(), true, rect.topLeft());
    }

private:
    struct Placed
    {
        QLayoutItem *item;
        int x;
        int line;
    };

    int naturalWidth() const
    {
        const QMargins m = contentsMargins();
        int width = m.left() + m.right();
        int shown = 0;
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty())
                continue;
            width += item->sizeHint().width();
            ++shown;
        }
        return width + std::max(0, shown - 1) * spacing() + trailingGap;
    }

    // Lays the items out for `width` (placing them when asked) and returns the height.
    int arrange(int width, bool place, QPoint origin = {}) const
    {
        const QMargins m = contentsMargins();
        const int left = m.left();
        const int right = std::max(left, width - m.right());
        const int gap = spacing();
        QList<Placed> placed;
        int line = 0;
        int x = left;
        bool lineEmpty = true;
        const auto flow = [&](QLayoutItem *item) {
            const int w = item->sizeHint().width();
            if (!lineEmpty && x + gap + w > right) {
                ++line;
                x = left;
                lineEmpty = true;
            }
            if (!lineEmpty)
                x += gap;
            placed.append({item, x, line});
            x += w;
            lineEmpty = false;
        };
        QList<QLayoutItem *> trailing;
        for (int i = 0; i < m_items.size(); ++i) {
            if (m_items[i]->isEmpty())
                continue;
            if (i < m_trailingFrom)
                flow(m_items[i]);
            else
                trailing.append(m_items[i]);
        }
        int trailingWidth = 0;
        for (QLayoutItem *item : trailing)
            trailingWidth += item->sizeHint().width();
        trailingWidth += std::max<qsizetype>(0, trailing.size() - 1) * gap;
        if (!trailing.isEmpty()) {
            const bool fitsAfter = lineEmpty || x + gap + trailingGap + trailingWidth <= right;
            if (fitsAfter && trailingWidth <= right - left) {
                // Right-aligned on the current row.
                int tx = std::max(right - trailingWidth, lineEmpty ? left : x + gap + trailingGap);
                for (QLayoutItem *item : trailing) {
                    placed.append({item, tx, line});
                    tx += item->sizeHint().width() + gap;
                }
            } else {
                if (!lineEmpty) {
                    ++line;
                    x = left;
                    lineEmpty = true;
                }
                for (QLayoutItem *item : trailing)
                    flow(item);
            }
        }
        QList<int> heights(line + 1, 0);
        for (const Placed &p : placed)
            heights[p.line] = std::max(heights[p.line], p.item->sizeHint().height());
        QList<int> tops(line + 1, m.top());
        for (int l = 1; l <= line; ++l)
            tops[l] = tops[l - 1] + heights[l - 1] + gap;
        if (place) {
            for (const Placed &p : placed) {
                const QSize size = p.item->sizeHint();
                const int y = tops[p.line] + (heights[p.line] - size.height()) / 2;
                p.item->setGeometry(QRect(origin + QPoint(p.x, y), size));
            }
        }
        return tops[line] + heights[line] + m.bottom();
    }

    static constexpr int trailingGap = 6;
    QList<QLayoutItem *> m_items;
    qsizetype m_trailingFrom = std::numeric_limits<qsizetype>::max();
};

} // namespace

const QList<QColor> &AnnotationToolbar::brandPalette()
{
    static const QList<QColor> palette = {
        QColor(253, 87, 29), QColor(84, 196, 252), QColor(36, 60, 92),    QColor(208, 64, 47),
        QColor(31, 138, 91), QColor(232, 150, 12), QColor(255, 255, 255), QColor(27, 27, 27),
    };
    return palette;
}

QList<AnnotationTool> AnnotationToolbar::legendTools()
{
    return {
        AnnotationTool::select(),
        AnnotationTool::pen(systemRed, 3),
        AnnotationTool::highlighter(systemYellow, 18),
        AnnotationTool::arrow(systemRed, 3),
        AnnotationTool::line(systemRed, 3),
        AnnotationTool::text(systemRed, 18),
        AnnotationTool::callout(systemRed, 14),
        AnnotationTool::calloutFilled(systemRed, 14),
        AnnotationTool::rect(systemRed, 3),
        AnnotationTool::ellipse(systemRed, 3),
        AnnotationTool::blurRect(20),
        AnnotationTool::spotlight(),
        AnnotationTool::redact(24),
        AnnotationTool::crop(),
    };
}

AnnotationToolbar::AnnotationToolbar(std::shared_ptr<AnnotationDocument> document, QWidget *parent)
    : QWidget(parent), m_selectedColor(brandPalette().first())
{
    setObjectName(QStringLiteral("annotationToolbar"));
    setAutoFillBackground(true);
    buildLayout();
    setDocument(std::move(document));
}

AnnotationToolbar::~AnnotationToolbar() = default;

void AnnotationToolbar::buildLayout()
{
    // The controls keep their sizes and wrap onto further rows where the host is narrower
    // than their sum, so nothing needs scrolling and nothing is cut.
    auto *row = new ToolbarRowLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(4);

    const auto addTool = [&](const AnnotationTool &tool) {
        auto *button = new AnnotationToolButton(tool, this);
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            if (!button->isToolDisabled())
                chooseTool(button->tool());
        });
        m_toolButtons.append(button);
        row->addWidget(button);
    };
    const auto addSplit = [&](const AnnotationTool &primary, const AnnotationTool &secondary) {
        auto *split = new SplitToolButton(primary, secondary, this);
        connect(split, &SplitToolButton::toolChosen, this, &AnnotationToolbar::chooseTool);
        m_splitButtons.append(split);
        row->addWidget(split);
    };

    addTool(AnnotationTool::select());
    addTool(AnnotationTool::pen(systemRed, 3));
    addTool(AnnotationTool::highlighter(systemYellow, 18));
    addTool(AnnotationTool::arrow(systemRed, 3));
    addTool(AnnotationTool::line(systemRed, 3));
    addTool(AnnotationTool::text(systemRed, 18));
    addSplit(AnnotationTool::callout(systemRed, 14), AnnotationTool::calloutFilled(systemRed, 14));
    addTool(AnnotationTool::numberedStep(systemRed));
    addSplit(AnnotationTool::rect(systemRed, 3), AnnotationTool::filledRect(systemRed));
    addSplit(AnnotationTool::ellipse(systemRed, 3), AnnotationTool::filledEllipse(systemRed));
    addTool(AnnotationTool::blurRect(20));
    addTool(AnnotationTool::spotlight());
    addTool(AnnotationTool::redact(24));
    row->addWidget(new ToolbarDivider(this));

    m_colorControls = new QWidget(this);
    m_colorControls->setObjectName(QStringLiteral("colorControls"));
    auto *colors = new QHBoxLayout(m_colorControls);
    colors->setContentsMargins(0, 0, 0, 0);
    colors->setSpacing(6);
    for (int i = 0; i < 2; ++i) {
        const QColor color = brandPalette()[i];
        auto *swatch = new ColorSwatchButton(color, 20, m_colorControls);
        swatch->setToolTip(i == 0 ? QStringLiteral("Orv Orange") : QStringLiteral("Sky"));
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { chooseColor(color); });
        m_quickSwatches.append(swatch);
        colors->addWidget(swatch);
    }
    m_moreColors =
        new ToolbarIconButton(RX::palette, QStringLiteral("More colours"), m_colorControls);
    m_moreColors->setFixedSize(24, 22);
    connect(m_moreColors, &QAbstractButton::clicked, this, &AnnotationToolbar::showPalette);
    colors->addWidget(m_moreColors);
    row->addWidget(m_colorControls);

    m_widthSlider =
        new ToolbarSlider(QStringLiteral("╱"), 2, 24, 1, QStringLiteral("px"), 80, this);
    m_widthSlider->setObjectName(QStringLiteral("widthSlider"));
    connect(m_widthSlider, &ToolbarSlider::valueEdited, this, [this](qreal v) {
        m_strokeWidth = v;
        restyleCurrentTool();
    });
    row->addWidget(m_widthSlider);

    m_fontSlider =
        new ToolbarSlider(QStringLiteral("Aa"), 10, 72, 2, QStringLiteral("pt"), 76, this);
    m_fontSlider->setObjectName(QStringLiteral("fontSlider"));
    connect(m_fontSlider, &ToolbarSlider::valueEdited, this, [this](qreal v) {
        m_fontSize = v;
        restyleCurrentTool();
    });
    row->addWidget(m_fontSlider);

    m_selectionFontSlider =
        new ToolbarSlider(QStringLiteral("Aa"), 8, 96, 2, QStringLiteral("pt"), 76, this);
    m_selectionFontSlider->setObjectName(QStringLiteral("selectionFontSlider"));
    connect(m_selectionFontSlider, &ToolbarSlider::valueEdited, this,
            &AnnotationToolbar::applySelectionFont);
    row->addWidget(m_selectionFontSlider);

    m_blurSlider = new ToolbarSlider(QStringLiteral("▦"), 8, 60, 2, QString(), 80, this);
    m_blurSlider->setObjectName(QStringLiteral("blurSlider"));
    connect(m_blurSlider, &ToolbarSlider::valueEdited, this, [this](qreal v) {
        m_blurRadius = v;
        restyleCurrentTool();
    });
    row->addWidget(m_blurSlider);

    m_markerSlider =
        new ToolbarSlider(QStringLiteral("●"), 8, 60, 2, QStringLiteral("px"), 80, this);
    m_markerSlider->setObjectName(QStringLiteral("markerSizeSlider"));
    connect(m_markerSlider, &ToolbarSlider::valueEdited, this, [this](qreal v) {
        if (m_markerRadius && m_markerRadius->set)
            m_markerRadius->set(int(v));
    });
    row->addWidget(m_markerSlider);

    row->beginTrailing();
    m_undo =
        new ToolbarIconButton(RX::arrowGoBack, linuxWording(QStringLiteral("Undo  [⌘Z]")), this);
    m_undo->setObjectName(QStringLiteral("undo"));
    connect(m_undo, &QAbstractButton::clicked, this, &AnnotationToolbar::undo);
    row->addWidget(m_undo);
    m_redo = new ToolbarIconButton(RX::arrowGoForward, linuxWording(QStringLiteral("Redo  [⌘⇧Z]")),
                                   this);
    m_redo->setObjectName(QStringLiteral("redo"));
    connect(m_redo, &QAbstractButton::clicked, this, &AnnotationToolbar::redo);
    row->addWidget(m_redo);
    row->addWidget(new ToolbarDivider(this));
    addTool(AnnotationTool::crop());
    m_legendButton = new ToolbarIconButton(RX::keyboard, QStringLiteral("Tools & shortcuts"), this);
    m_legendButton->setObjectName(QStringLiteral("legend"));
    connect(m_legendButton, &QAbstractButton::clicked, this, &AnnotationToolbar::toggleLegend);
    row->addWidget(m_legendButton);

    m_palette = new PalettePopover(brandPalette(), this);
    connect(m_palette, &PalettePopover::picked, this, &AnnotationToolbar::chooseColor);
    m_legend = makeLegend(this);

    QPalette background = palette();
    background.setColor(QPalette::Window, OV::surface.resolved(this));
    setPalette(background);

    m_widthSlider->setValue(m_strokeWidth);
    m_fontSlider->setValue(m_fontSize);
    m_blurSlider->setValue(m_blurRadius);

    registerShortcuts();
}

void AnnotationToolbar::fitHeight()
{
    const int height = layout()->heightForWidth(width());
    if (height > 0 && height != minimumHeight())
        setFixedHeight(height);
}

void AnnotationToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

bool AnnotationToolbar::event(QEvent *event)
{
    // Controls show and hide with the tool; the rows they need change with them.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return QWidget::event(event);
}

void AnnotationToolbar::setDocument(std::shared_ptr<AnnotationDocument> document)
{
    for (const auto &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_document = std::move(document);
    m_documentConnections = {
        connect(m_document.get(), &AnnotationDocument::selectedToolChanged, this,
                &AnnotationToolbar::onToolKindChanged),
        connect(m_document.get(), &AnnotationDocument::canUndoChanged, this,
                &AnnotationToolbar::refreshUndo),
        connect(m_document.get(), &AnnotationDocument::canRedoChanged, this,
                &AnnotationToolbar::refreshUndo),
    };
    refresh();
    refreshUndo();
}

void AnnotationToolbar::setCanvas(AnnotationCanvasView *canvas)
{
    disconnect(m_canvasConnection);
    m_canvas = canvas;
    if (canvas)
        m_canvasConnection = connect(canvas, &AnnotationCanvasView::selectionChanged, this,
                                     &AnnotationToolbar::setSelectionInfo);
}

void AnnotationToolbar::setDisabledKeys(QSet<QChar> keys)
{
    m_disabledKeys = std::move(keys);
    for (AnnotationToolButton *button : std::as_const(m_toolButtons))
        button->setToolDisabled(m_disabledKeys.contains(button->tool().shortcutKey()));
    registerShortcuts();
    refresh();
}

void AnnotationToolbar::setSelectionInfo(const AnnotationSelectionInfo &info)
{
    const bool changed = !(info == m_selectionInfo);
    m_selectionInfo = info;
    if (changed) {
        if (info.color)
            m_selectedColor = *info.color;
        if (info.fontSize)
            m_fontSize = *info.fontSize;
    }
    refresh();
}

void AnnotationToolbar::setMarkerRadiusBinding(std::optional<IntBinding> binding)
{
    m_markerRadius = std::move(binding);
    refresh();
}

void AnnotationToolbar::setMarkerColorBinding(std::optional<ColorBinding> binding)
{
    m_markerColor = std::move(binding);
}

QAbstractButton *AnnotationToolbar::undoButton() const
{
    return m_undo;
}
QAbstractButton *AnnotationToolbar::redoButton() const
{
    return m_redo;
}
QAbstractButton *AnnotationToolbar::moreColorsButton() const
{
    return m_moreColors;
}
QAbstractButton *AnnotationToolbar::legendButton() const
{
    return m_legendButton;
}

AnnotationTool AnnotationToolbar::activeTool(const AnnotationTool &tool) const
{
    const K kind = tool.kind();
    if (oneOf(kind, {K::Select, K::Crop, K::Spotlight}))
        return tool;
    const qreal width =
        kind == K::Highlighter ? std::max<qreal>(14, 4 * m_strokeWidth) : m_strokeWidth;
    return AnnotationTool::withStyle(kind, m_selectedColor, width, m_fontSize, m_blurRadius);
}

void AnnotationToolbar::chooseTool(const AnnotationTool &tool)
{
    m_document->setSelectedTool(activeTool(tool));
    refresh();
}

void AnnotationToolbar::restyleCurrentTool()
{
    m_document->setSelectedTool(activeTool(m_document->selectedTool()));
    refresh();
}

void AnnotationToolbar::chooseColor(const QColor &color)
{
    m_selectedColor = color;
    applyColor();
}

void AnnotationToolbar::applyColor()
{
    restyleCurrentTool();
    if (m_document->selectedTool().kind() == K::NumberedStep && m_markerColor && m_markerColor->set)
        m_markerColor->set(m_selectedColor);
    if (m_selectionInfo.count < 1 || !m_canvas)
        return;
    m_canvas->selection().applyStyle(m_selectedColor, std::nullopt, std::nullopt);
    Q_EMIT edited();
}

void AnnotationToolbar::applySelectionFont(qreal size)
{
    m_fontSize = size;
    if (m_canvas) {
        m_canvas->selection().applyStyle(std::nullopt, std::nullopt, size);
        Q_EMIT edited();
    }
    refresh();
}

void AnnotationToolbar::onToolKindChanged()
{
    if (m_document->selectedTool().kind() == K::NumberedStep && m_markerColor && m_markerColor->get)
        m_selectedColor = m_markerColor->get();
    refresh();
}

void AnnotationToolbar::refresh()
{
    const AnnotationTool &tool = m_document->selectedTool();
    const K kind = tool.kind();
    for (AnnotationToolButton *button : std::as_const(m_toolButtons))
        button->setActive(button->tool() == tool);
    for (SplitToolButton *split : std::as_const(m_splitButtons))
        split->setSelectedTool(tool);
    for (ColorSwatchButton *swatch : std::as_const(m_quickSwatches))
        swatch->setChosen(swatch->color() == m_selectedColor);

    const bool colorless = oneOf(kind, {K::Select, K::Crop, K::Spotlight, K::BlurRect, K::Redact});
    m_colorControls->setVisible(!(colorless && m_selectionInfo.count < 1));
    m_widthSlider->setVisible(
        oneOf(kind, {K::Pen, K::Highlighter, K::Arrow, K::Line, K::Rect, K::Ellipse}));
    const bool selectionFont = m_selectionInfo.isTextLike;
    const bool textFont = !selectionFont && kind == K::Text;
    const bool calloutFont = !selectionFont && (kind == K::Callout || kind == K::CalloutFilled);
    m_selectionFontSlider->setVisible(selectionFont);
    m_fontSlider->setVisible(textFont || calloutFont);
    if (calloutFont)
        m_fontSlider->setRange(10, 36);
    else if (textFont)
        m_fontSlider->setRange(10, 72);
    m_blurSlider->setVisible(kind == K::BlurRect);
    m_markerSlider->setVisible(m_markerRadius.has_value() && kind == K::NumberedStep);

    m_widthSlider->setValue(m_strokeWidth);
    m_fontSlider->setValue(m_fontSize);
    m_selectionFontSlider->setValue(m_fontSize);
    m_blurSlider->setValue(m_blurRadius);
    if (m_markerRadius && m_markerRadius->get)
        m_markerSlider->setValue(m_markerRadius->get());
}

void AnnotationToolbar::refreshUndo()
{
    m_undo->setEnabled(m_document->canUndo());
    m_redo->setEnabled(m_document->canRedo());
    m_undo->update();
    m_redo->update();
}

void AnnotationToolbar::registerShortcuts()
{
    qDeleteAll(m_shortcuts);
    m_shortcuts.clear();
    const auto add = [this](QChar key, std::function<void()> action) {
        auto *shortcut = new QShortcut(QKeySequence(QString(key).toUpper()), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
        m_shortcuts.append(shortcut);
    };
    for (AnnotationToolButton *button : std::as_const(m_toolButtons)) {
        if (!button->isToolDisabled())
            add(button->tool().shortcutKey(), [this, button] { chooseTool(button->tool()); });
    }
    // The main half of a split button always has its primary tool's key and applies
    // the variant in use.
    for (SplitToolButton *split : std::as_const(m_splitButtons))
        add(split->primaryTool().shortcutKey(), [this, split] { chooseTool(split->activeTool()); });
}

void AnnotationToolbar::showPalette()
{
    if (m_palette->isVisible()) {
        m_palette->hide();
        return;
    }
    m_palette->setSelected(m_selectedColor);
    m_palette->adjustSize();
    m_palette->move(m_moreColors->mapToGlobal(QPoint(0, m_moreColors->height())));
    m_palette->show();
}

void AnnotationToolbar::toggleLegend()
{
    if (m_legend->isVisible()) {
        m_legend->hide();
        return;
    }
    m_legend->adjustSize();
    m_legend->move(m_legendButton->mapToGlobal(QPoint(0, m_legendButton->height())));
    m_legend->show();
}

void AnnotationToolbar::undo()
{
    m_document->undoManager().undo();
    m_document->refreshUndoState();
    Q_EMIT edited();
}

void AnnotationToolbar::redo()
{
    m_document->undoManager().redo();
    m_document->refreshUndoState();
    Q_EMIT edited();
}
