#include "composer/TagsEditor.h"

#include "composer/ComposerPopover.h"
#include "composer/FlowLayout.h"
#include "composer/TagChip.h"
#include "composer/TagChoices.h"
#include "ui/FocusableTextField.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <cmath>
#include <optional>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int chipSpacing = 5;
constexpr int pickerWidth = 244;
constexpr int listMaxHeight = 220;

// The dashed "+ Tag" capsule that opens the popup.
class AddChip : public QAbstractButton
{
public:
    explicit AddChip(QWidget *parent)
        : QAbstractButton(parent), m_plusFont(OrveloType::face(OrveloFace::PoppinsBold, 12)),
          m_tagFont(OrveloType::face(OrveloFace::PoppinsSemiBold, 11))
    {
        setObjectName(QStringLiteral("addTag"));
        setText(QStringLiteral("Tag"));
        setAccessibleName(QStringLiteral("Add tag"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF plus(m_plusFont);
        const QFontMetricsF tag(m_tagFont);
        const qreal width = paddingX + plus.horizontalAdvance(plusText()) + gap +
                            tag.horizontalAdvance(text()) + paddingX;
        const qreal height = paddingY + std::max(plus.height(), tag.height()) + paddingY;
        return QSize(int(std::ceil(width)), int(std::ceil(height)));
    }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The dashed border lies inside the capsule.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = capsule.height() / 2;
        QPainterPath path;
        path.addRoundedRect(capsule, radius, radius);
        painter.fillPath(path, OV::surface.resolved(this));
        QPen dashed(OV::lineSoft.resolved(this), 1);
        dashed.setDashPattern({3, 2});
        painter.strokePath(path, dashed);

        const QColor ink = OV::inkSoft.resolved(this);
        const QFontMetricsF plus(m_plusFont);
        const qreal plusWidth = plus.horizontalAdvance(plusText());
        const QRectF content = QRectF(rect()).adjusted(paddingX, 0, -paddingX, 0);
        painter.setPen(ink);
        painter.setFont(m_plusFont);
        painter.drawText(QRectF(content.left(), 0, plusWidth, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, plusText());
        painter.setFont(m_tagFont);
        painter.drawText(QRectF(content.left() + plusWidth + gap, 0,
                                content.width() - plusWidth - gap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static QString plusText() { return QStringLiteral("+"); }

    static constexpr qreal paddingX = 9;
    static constexpr qreal paddingY = 3;
    static constexpr qreal gap = 3;
    QFont m_plusFont;
    QFont m_tagFont;
};

// One line of the popup's list: a colour dot or a glyph, then the label on one line.
class PickerRow : public QAbstractButton
{
public:
    PickerRow(const QString &label, std::optional<QString> colorHex, std::optional<RX> icon,
              QWidget *parent)
        : QAbstractButton(parent), m_colorHex(std::move(colorHex)), m_icon(icon),
          m_font(OrveloType::face(OrveloFace::PoppinsRegular, 12))
    {
        setText(label);
        setAccessibleName(label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
        clickableCursor(this);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(m_font);
        qreal mark = 0;
        qreal markHeight = 0;
        if (m_colorHex) {
            mark = markHeight = dotSize;
        } else if (m_icon) {
            const QSizeF glyph = RXIcon::glyphSize(m_icon->rawValue(), iconSize);
            mark = glyph.width();
            markHeight = glyph.height();
        }
        const qreal width = paddingX + (mark > 0 ? mark + spacing : 0) +
                            metrics.horizontalAdvance(text()) + minimumGap + paddingX;
        const qreal height = paddingY + std::max(markHeight, metrics.height()) + paddingY;
        return QSize(int(std::ceil(width)), int(std::ceil(height)));
    }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        qreal x = paddingX;
        const qreal middle = height() / 2.0;
        if (m_colorHex) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tagColor(*m_colorHex).resolved(this));
            painter.drawEllipse(QRectF(x, middle - dotSize / 2, dotSize, dotSize));
            x += dotSize + spacing;
        } else if (m_icon) {
            const QSizeF glyph = RXIcon::glyphSize(m_icon->rawValue(), iconSize);
            RXIcon::paintGlyph(painter, QRectF(x, 0, glyph.width(), height()), m_icon->rawValue(),
                               iconSize, OV::inkSoft.resolved(this));
            x += glyph.width() + spacing;
        }
        painter.setFont(m_font);
        painter.setPen(OV::ink.resolved(this));
        const QRectF textRect(x, 0, width() - x - paddingX - minimumGap, height());
        const QString shown =
            QFontMetricsF(m_font).elidedText(text(), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    static constexpr qreal dotSize = 10;
    static constexpr qreal iconSize = 13;
    static constexpr qreal spacing = 8;
    static constexpr qreal minimumGap = 4;
    static constexpr qreal paddingX = 10;
    static constexpr qreal paddingY = 5;
    std::optional<QString> m_colorHex;
    std::optional<RX> m_icon;
    QFont m_font;
};

} // namespace

TagsEditor::TagsEditor(TagIdsBinding tagIds, QList<TourTagOption> catalog,
                       std::function<void()> onChanged,
                       std::function<void(const QString &)> onCreate, std::function<void()> onOpen,
                       QWidget *parent)
    : QWidget(parent), m_tagIds(std::move(tagIds)), m_catalog(std::move(catalog)),
      m_onChanged(std::move(onChanged)), m_onCreate(std::move(onCreate)),
      m_onOpen(std::move(onOpen)), m_flow(new FlowLayout(chipSpacing, this)),
      m_add(new AddChip(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_flow->addWidget(m_add);
    connect(m_add, &QAbstractButton::clicked, this, &TagsEditor::openPicker);
    refresh();
}

TagsEditor::~TagsEditor() = default;

void TagsEditor::setCatalog(QList<TourTagOption> catalog)
{
    m_catalog = std::move(catalog);
    refresh();
}

FocusableTextField *TagsEditor::searchField() const
{
    return m_picker ? m_field : nullptr;
}

QWidget *TagsEditor::picker() const
{
    return m_picker && m_picker->isVisible() ? m_picker.data() : nullptr;
}

void TagsEditor::refresh()
{
    for (TagChip *chip : std::as_const(m_chips))
        retireWidget(chip);
    m_chips.clear();
    m_flow->removeWidget(m_add);
    const QList<TourTagOption> selected = selectedTags(m_tagIds.get(), m_catalog);
    for (const TourTagOption &tag : selected) {
        auto *chip = new TagChip(
            tag.name, tag.color, [this, id = tag.id] { removeTag(id); }, this);
        m_flow->addWidget(chip);
        chip->show();
        m_chips.append(chip);
    }
    m_flow->addWidget(m_add);
    updateGeometry();
    refreshPicker();
}

void TagsEditor::openPicker()
{
    if (m_onOpen)
        m_onOpen();
    if (m_picker)
        m_picker->close();

    auto *popup = new ComposerPopover(this, pickerWidth);
    popup->setObjectName(QStringLiteral("tagPicker"));
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);

    FocusableTextFieldOptions options;
    options.placeholder = QStringLiteral("Search or create…");
    options.bordered = false;
    options.font = OrveloType::system(12);
    options.textColor = OV::ink;
    options.autoFocus = true;
    m_field = new FocusableTextField(m_query, options, popup);
    connect(m_field, &FocusableTextField::textEdited, this, [this](const QString &text) {
        m_query = text;
        refreshPicker();
    });
    auto *fieldBox = new QVBoxLayout;
    fieldBox->setContentsMargins(10, 7, 10, 7);
    fieldBox->addWidget(m_field);
    column->addLayout(fieldBox);
    column->addWidget(new TokenRule(OV::lineSoft, 1, popup));

    auto *list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch();
    m_scroll = new CappedScrollArea(list, listMaxHeight, popup);
    column->addWidget(m_scroll);

    m_picker = popup;
    refreshPicker();
    popup->showBelowAnchor();
}

void TagsEditor::refreshPicker()
{
    if (!m_picker)
        return;
    retireRowsBeforeStretch(m_rows);
    // Rows made while the popup shows are shown at once, or the layout would measure
    // them as hidden.
    QWidget *list = m_scroll->widget();
    int at = 0;
    const TagPickerContent content = tagPickerContent(m_tagIds.get(), m_catalog, m_query);
    if (content.createName) {
        auto *row = new PickerRow(QStringLiteral("Create “%1”").arg(*content.createName),
                                  std::nullopt, RX::imageAdd, list);
        row->setObjectName(QStringLiteral("createTagRow"));
        connect(row, &QAbstractButton::clicked, this, &TagsEditor::createTag);
        m_rows->insertWidget(at++, row);
        row->show();
    }
    for (const TourTagOption &tag : content.tags) {
        auto *row = new PickerRow(tag.name, tag.color, std::nullopt, list);
        row->setObjectName(QStringLiteral("tagRow"));
        connect(row, &QAbstractButton::clicked, this, [this, id = tag.id] { addTag(id); });
        m_rows->insertWidget(at++, row);
        row->show();
    }
    if (!content.note.isEmpty()) {
        auto *note = new TokenLabel(content.note, OV::inkFaint,
                                    OrveloType::face(OrveloFace::PoppinsRegular, 11), list);
        note->setObjectName(QStringLiteral("tagPickerNote"));
        note->setContentsMargins(10, 8, 10, 8);
        m_rows->insertWidget(at++, note);
        note->show();
    }
    m_scroll->refit();
    m_picker->refit();
}

void TagsEditor::addTag(qint64 id)
{
    QList<qint64> ids = m_tagIds.get();
    ids.append(id);
    m_tagIds.set(ids);
    if (m_onChanged)
        m_onChanged();
    m_query.clear();
    // The field keeps focus through the click and would go on showing the old text.
    if (m_picker) {
        if (auto *line = qobject_cast<QLineEdit *>(m_field->control()))
            line->clear();
    }
    refresh();
}

void TagsEditor::createTag()
{
    const QString typed = m_query;
    if (m_onCreate)
        m_onCreate(typed);
    m_query.clear();
    if (m_picker)
        m_picker->close();
}

void TagsEditor::removeTag(qint64 id)
{
    QList<qint64> ids = m_tagIds.get();
    ids.removeAll(id);
    m_tagIds.set(ids);
    if (m_onChanged)
        m_onChanged();
    refresh();
}
