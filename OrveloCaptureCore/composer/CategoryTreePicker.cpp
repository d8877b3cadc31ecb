#include "composer/CategoryTreePicker.h"

#include "composer/CategoryTree.h"
#include "composer/ComposerPopover.h"
#include "composer/GlyphButton.h"
#include "ui/FocusableTextField.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int pickerWidth = 250;
constexpr int listMaxHeight = 300;
constexpr int columnWidth = 14;

QWidget *blank(int width, QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setFixedSize(width, 1);
    return spacer;
}

// The trigger: the chosen category's name and a chevron, clickable over its whole
// rectangle (the children let clicks through).
class Trigger : public QAbstractButton
{
public:
    Trigger(TokenLabel *label, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("categoryTrigger"));
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        clickableCursor(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(7, 4, 7, 4);
        row->setSpacing(4);
        label->setParent(this);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(new RXIcon(RX::arrowDownS, 14, OV::inkFaint, this), 0, Qt::AlignVCenter);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

// One row of the list. It is checked while it is the chosen category; a click anywhere
// but on the chevron chooses it.
class CategoryRowButton : public QAbstractButton
{
public:
    CategoryRowButton(const CategoryTreeRow &row, SystemSymbol icon, bool selected,
                      std::function<void()> onToggle, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("categoryRow"));
        setText(row.name);
        setAccessibleName(row.name);
        setCheckable(true);
        setChecked(selected);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        clickableCursor(this);

        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(9, 5, 9, 5);
        line->setSpacing(6);
        if (row.indented)
            line->addWidget(blank(columnWidth, this));
        if (row.chevron) {
            auto *chevron = new GlyphButton(*row.chevron ? RX::arrowDownS : RX::arrowRightS, 13,
                                            OV::inkFaint, 1, this);
            chevron->setObjectName(QStringLiteral("categoryChevron"));
            chevron->setAccessibleName(*row.chevron ? QStringLiteral("Close")
                                                    : QStringLiteral("Open"));
            chevron->setFrameWidth(columnWidth);
            chevron->setFocusPolicy(Qt::NoFocus);
            connect(chevron, &QAbstractButton::clicked, this, std::move(onToggle));
            line->addWidget(chevron, 0, Qt::AlignVCenter);
        } else if (!row.indented) {
            line->addWidget(blank(columnWidth, this));
        }
        auto *glyph =
            new RXIcon(systemSymbolGlyph(icon), 12, row.indented ? OV::sky : OV::inkSoft, this);
        glyph->setFixedWidth(15);
        line->addWidget(glyph, 0, Qt::AlignVCenter);
        auto *name = new TokenLabel(row.name, OV::ink,
                                    OrveloType::face(OrveloFace::PoppinsRegular, 12.5), this);
        name->setElideMode(Qt::ElideRight);
        line->addWidget(name, 1, Qt::AlignVCenter);
        line->addSpacing(4);
        if (selected) {
            line->addWidget(
                new RXIcon(systemSymbolGlyph(SystemSymbol::checkmark), 11, OV::sky, this), 0,
                Qt::AlignVCenter);
        }
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // The mark follows the binding, not the clicks.
    void nextCheckState() override {}

    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!isChecked())
            return;
        QPainter painter(this);
        QColor tint = OV::sky.resolved(this);
        tint.setAlphaF(0.1f);
        painter.fillRect(rect(), tint);
    }
};

// The rounded search box behind the icon and the field.
class SearchBox : public QWidget
{
public:
    explicit SearchBox(QWidget *parent) : QWidget(parent) {}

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
        const QPainterPath shape =
            SketchRect(8).path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.fillPath(shape, OV::surface2.resolved(this));
        painter.strokePath(shape, QPen(OV::lineSoft.resolved(this), 1));
    }
};

QFont headerFont()
{
    QFont font = OrveloType::face(OrveloFace::PoppinsSemiBold, 10);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

} // namespace

CategoryTreePicker::CategoryTreePicker(QList<TourCategory> categories, CategoryIdBinding categoryId,
                                       std::function<void()> onChange, QWidget *parent)
    : QWidget(parent), m_categories(std::move(categories)), m_categoryId(std::move(categoryId)),
      m_onChange(std::move(onChange)),
      m_label(
          new TokenLabel(QString(), OV::inkFaint, OrveloType::face(OrveloFace::PoppinsRegular, 13)))
{
    m_label->setElideMode(Qt::ElideRight);
    m_trigger = new Trigger(m_label, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_trigger);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_trigger, &QAbstractButton::clicked, this, &CategoryTreePicker::togglePicker);
    refresh();
}

CategoryTreePicker::~CategoryTreePicker() = default;

void CategoryTreePicker::setCategories(QList<TourCategory> categories)
{
    m_categories = std::move(categories);
    refresh();
}

FocusableTextField *CategoryTreePicker::searchField() const
{
    return m_picker ? m_field : nullptr;
}

QWidget *CategoryTreePicker::picker() const
{
    return m_picker && m_picker->isVisible() ? m_picker.data() : nullptr;
}

void CategoryTreePicker::refresh()
{
    const CategoryPathLabel label = categoryPathLabel(m_categories, m_categoryId.get());
    m_label->setText(label.text);
    m_label->setColor(label.color);
    m_trigger->setEnabled(!m_categories.isEmpty());
    refreshList();
}

void CategoryTreePicker::togglePicker()
{
    if (picker()) {
        m_picker->close();
        return;
    }
    auto *popup = new ComposerPopover(m_trigger, pickerWidth);
    popup->setObjectName(QStringLiteral("categoryPicker"));
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header =
        new TokenLabel(QStringLiteral("ORVELO CATEGORY"), OV::inkFaint, headerFont(), popup);
    header->setContentsMargins(10, 9, 10, 6);
    column->addWidget(header);

    auto *box = new SearchBox(popup);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(9, 5, 9, 5);
    boxRow->setSpacing(6);
    boxRow->addWidget(new RXIcon(RX::search, 12, OV::inkFaint, box), 0, Qt::AlignVCenter);
    FocusableTextFieldOptions options;
    options.placeholder = QStringLiteral("Search category…");
    options.bordered = false;
    options.font = OrveloType::system(12);
    m_field = new FocusableTextField(m_query, options, box);
    m_field->setFixedHeight(18);
    connect(m_field, &FocusableTextField::textEdited, this, [this](const QString &text) {
        m_query = text;
        refreshList();
    });
    boxRow->addWidget(m_field, 1, Qt::AlignVCenter);
    auto *boxMargins = new QVBoxLayout;
    boxMargins->setContentsMargins(8, 0, 8, 6);
    boxMargins->addWidget(box);
    column->addLayout(boxMargins);
    column->addWidget(new TokenRule(OV::lineSoft, 1, popup));

    auto *list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 4, 0, 4);
    m_rows->setSpacing(1);
    m_rows->addStretch();
    m_scroll = new CappedScrollArea(list, listMaxHeight, popup);
    column->addWidget(m_scroll);

    m_picker = popup;
    refreshList();
    // The search box waits for a click: the popup itself takes the keyboard.
    popup->setFocus(Qt::PopupFocusReason);
    popup->showBelowAnchor();
}

void CategoryTreePicker::refreshList()
{
    if (!m_picker)
        return;
    retireRowsBeforeStretch(m_rows);
    QWidget *list = m_scroll->widget();
    const std::optional<qint64> chosen = m_categoryId.get();
    int at = 0;
    for (const CategoryTreeRow &row : categoryTreeRows(m_categories, m_query, m_expanded)) {
        const SystemSymbol icon = !row.id        ? SystemSymbol::tray
                                  : row.indented ? SystemSymbol::tag
                                                 : SystemSymbol::folder;
        std::function<void()> toggle;
        if (row.id)
            toggle = [this, id = *row.id] { toggleExpanded(id); };
        auto *button = new CategoryRowButton(row, icon, row.id == chosen, toggle, list);
        connect(button, &QAbstractButton::clicked, this, [this, id = row.id] { choose(id); });
        m_rows->insertWidget(at++, button);
        // Shown at once, or the layout would measure it as hidden while the popup shows.
        button->show();
    }
    m_scroll->refit();
    m_picker->refit();
}

void CategoryTreePicker::choose(std::optional<qint64> id)
{
    m_categoryId.set(id);
    if (m_onChange)
        m_onChange();
    if (m_picker)
        m_picker->close();
    refresh();
}

void CategoryTreePicker::toggleExpanded(qint64 id)
{
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    refreshList();
}
