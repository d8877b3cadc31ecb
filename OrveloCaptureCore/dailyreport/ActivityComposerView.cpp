#include "dailyreport/ActivityComposerView.h"

#include "api/UserFacingMessage.h"
#include "dailyreport/DcrSyncEngine.h"
#include "foundation/RunDetached.h"
#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVSegmented.h"
#include "ui/OrveloType.h"
#include "ui/RTERequestHost.h"
#include "ui/RXIcon.h"
#include "ui/RichTextEditorPanel.h"
#include "ui/RichTextHtml.h"
#include "ui/SketchRect.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

Q_LOGGING_CATEGORY(lcActivityComposer, "com.orvelo.capture.ActivityComposerView")

constexpr int sheetWidth = 400;
constexpr int sectionPadding = 16;
constexpr int fieldPadding = 8;
constexpr qreal fieldRadius = 6;
constexpr int descriptionMinimumHeight = 60;
constexpr int descriptionMaximumLines = 4;
// The tallest the scrolling part grows before it scrolls.
constexpr int bodyMaximumHeight = 520;
// Where the rich-text panel stands over the sheet.
constexpr QPoint editorPanelInset(16, 60);

QString wording(const char *text)
{
    return linuxWording(QString::fromUtf8(text));
}

// Only spaces and tabs count as blank: a title made of line breaks is kept as typed.
bool isBlankTitle(const QString &title)
{
    return std::all_of(title.cbegin(), title.cend(),
                       [](QChar c) { return c == u' ' || c == u'\t'; });
}

void paintFieldBox(QPainter &painter, const QRectF &rect, const QWidget *widget)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, OV::surface3.resolved(widget));
    // The stroke's middle runs half a point inside, so all of it is drawn.
    const QRectF outline = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(OV::lineSoft.resolved(widget), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(SketchRect(fieldRadius).path(outline));
}

// The box around the title field: the fill and the rounded outline; its layout pads.
class FieldBox : public QWidget
{
public:
    explicit FieldBox(QWidget *parent) : QWidget(parent) {}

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
        paintFieldBox(painter, rect(), this);
    }
};

// The category menu's button: the chosen category's name and an arrow in a field box,
// the whole box taking the click. The name is also the button's text.
class CategoryButton : public QToolButton
{
public:
    explicit CategoryButton(QWidget *parent) : QToolButton(parent)
    {
        setPopupMode(QToolButton::InstantPopup);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
        row->setSpacing(8);
        m_label = new TokenLabel(QString(), OV::ink,
                                 OrveloType::face(OrveloFace::PoppinsRegular, 13), this);
        m_label->setElideMode(Qt::ElideRight);
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_label, 1);
        auto *arrow = new RXIcon(RX::arrowDownS, 14, OV::inkSoft, this);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(arrow);
    }

    void setLabel(const QString &label)
    {
        setText(label);
        m_label->setText(label);
    }

    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QToolButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFieldBox(painter, rect(), this);
    }

private:
    TokenLabel *m_label;
};

// One glyph in a fixed frame, no chrome; the whole frame takes the click.
class GlyphFrameButton : public QAbstractButton
{
public:
    GlyphFrameButton(RX glyph, qreal size, OVDynamicColor color, QSize frame, QWidget *parent)
        : QAbstractButton(parent), m_glyph(glyph), m_size(size), m_color(color)
    {
        setFixedSize(frame);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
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
        RXIcon::paintGlyph(painter, rect(), m_glyph.rawValue(), m_size, m_color.resolved(this));
    }

private:
    RX m_glyph;
    qreal m_size;
    OVDynamicColor m_color;
};

// The description's preview in a field box: top-left, at most four lines, the last one
// ending in an ellipsis when more would follow.
class DescriptionBox : public QLabel
{
public:
    explicit DescriptionBox(QWidget *parent) : QLabel(parent)
    {
        setFont(OrveloType::face(OrveloFace::PoppinsRegular, 12));
        setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int linesHeight = QFontMetrics(font()).lineSpacing() * descriptionMaximumLines;
        setFixedHeight(std::max(descriptionMinimumHeight, linesHeight + 2 * fieldPadding));
    }

    // The preview wraps inside the sheet's width, whatever its length.
    QSize sizeHint() const override { return QSize(0, height()); }
    QSize minimumSizeHint() const override { return QSize(0, height()); }

    void setPreview(const QString &text, bool isPlaceholder)
    {
        m_isPlaceholder = isPlaceholder;
        setText(text);
        update();
    }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QLabel::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintFieldBox(painter, rect(), this);
        painter.setPen((m_isPlaceholder ? OV::inkFaint : OV::ink).resolved(this));
        painter.setFont(font());
        const QRect area = contentsRect();
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = area.top();
        int lines = 0;
        int laidOut = 0;
        while (lines < descriptionMaximumLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(area.width());
            line.setPosition(QPointF(area.left(), y));
            y += line.height();
            laidOut = line.textStart() + line.textLength();
            ++lines;
        }
        layout.endLayout();
        const bool cut = laidOut < text().size();
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = layout.lineAt(i);
            if (cut && i == lines - 1) {
                // The last line shown ends in an ellipsis for everything left out.
                const QFontMetrics metrics(font());
                const QString rest = text().mid(line.textStart()).simplified();
                painter.drawText(QPointF(line.x(), line.y() + line.ascent()),
                                 metrics.elidedText(rest, Qt::ElideRight, area.width()));
            } else {
                line.draw(&painter, QPointF());
            }
        }
    }

private:
    bool m_isPlaceholder = false;
};

TokenLabel *sectionLabel(const char *text, QWidget *parent)
{
    return new TokenLabel(wording(text), OV::inkSoft,
                          OrveloType::face(OrveloFace::PoppinsSemiBold, 12), parent);
}

QVBoxLayout *sectionColumn()
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    return column;
}

} // namespace

ActivityComposerView::ActivityComposerView(QString detailLocalId, DcrStore &store,
                                           DcrSyncEngine &syncEngine,
                                           std::function<void()> onDismiss,
                                           std::optional<LocalDcrLine> editingLine, QWidget *parent)
    : QDialog(parent), m_detailLocalId(std::move(detailLocalId)), m_store(store),
      m_syncEngine(syncEngine), m_onDismiss(std::move(onDismiss)),
      m_editingLine(std::move(editingLine))
{
    setObjectName(QStringLiteral("activityComposer"));
    const QString heading = isEditing() ? wording("Edit Activity") : wording("Add Activity");
    setWindowTitle(heading);
    if (parent)
        setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new TokenFill(OV::surface2, this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    auto *title =
        new TokenLabel(heading, OV::ink, OrveloType::face(OrveloFace::PoppinsSemiBold, 14), header);
    title->setObjectName(QStringLiteral("activityHeading"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    auto *close = new GlyphFrameButton(RX::closeFill, 14, OV::inkSoft, QSize(24, 24), header);
    close->setObjectName(QStringLiteral("closeActivity"));
    close->setToolTip(wording("Cancel"));
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(new TokenRule(OV::lineSoft, 1, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *body = new TokenFill(OV::surface, scroll);
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(sectionPadding, sectionPadding, sectionPadding, sectionPadding);
    sections->setSpacing(12);

    auto *typeSection = sectionColumn();
    typeSection->addWidget(sectionLabel("Type", body));
    m_type = new OVSegmented({{QStringLiteral("today"), wording("Today")},
                              {QStringLiteral("planned"), wording("Planned")}},
                             m_activityType, body);
    m_type->setObjectName(QStringLiteral("activityType"));
    m_type->setAccessibleName(wording("Type"));
    typeSection->addWidget(m_type, 0, Qt::AlignLeft);
    sections->addLayout(typeSection);

    auto *titleSection = sectionColumn();
    titleSection->addWidget(sectionLabel("Title", body));
    auto *titleBox = new FieldBox(body);
    auto *titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
    m_title = new QLineEdit(titleBox);
    m_title->setObjectName(QStringLiteral("activityTitle"));
    m_title->setFrame(false);
    m_title->setPlaceholderText(wording("Activity title"));
    m_title->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 13));
    m_title->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    titleRow->addWidget(m_title);
    titleSection->addWidget(titleBox);
    sections->addLayout(titleSection);

    m_categorySection = new QWidget(body);
    auto *categorySection = sectionColumn();
    m_categorySection->setLayout(categorySection);
    categorySection->addWidget(sectionLabel("Category", m_categorySection));
    auto *category = new CategoryButton(m_categorySection);
    m_category = category;
    m_category->setObjectName(QStringLiteral("activityCategory"));
    m_category->setMenu(new QMenu(m_category));
    categorySection->addWidget(m_category);
    sections->addWidget(m_categorySection);

    auto *descriptionSection = sectionColumn();
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->setContentsMargins(0, 0, 0, 0);
    descriptionRow->addWidget(sectionLabel("Description", body));
    descriptionRow->addStretch(1);
    auto *edit = new GlyphFrameButton(RX::pencil, 12, OV::inkFaint, QSize(22, 20), body);
    edit->setObjectName(QStringLiteral("editDescription"));
    edit->setToolTip(wording("Rich text editor"));
    descriptionRow->addWidget(edit);
    descriptionSection->addLayout(descriptionRow);
    m_description = new DescriptionBox(body);
    m_description->setObjectName(QStringLiteral("activityDescription"));
    descriptionSection->addWidget(m_description);
    sections->addLayout(descriptionSection);
    sections->addStretch(1);

    scroll->setWidget(body);
    m_scroll = scroll;
    column->addWidget(scroll, 1);
    column->addWidget(new TokenRule(OV::lineSoft, 1, this));

    auto *footer = new TokenFill(OV::surface2, this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 10, 16, 10);
    footerRow->setSpacing(8);
    footerRow->addStretch(1);
    auto *cancel =
        new OVButton(wording("Cancel"), OVButtonStyle{OVButtonKind::normal, true}, footer);
    cancel->setObjectName(QStringLiteral("cancelActivity"));
    footerRow->addWidget(cancel);
    m_confirm = new OVButton(isEditing() ? wording("Save") : wording("Add"),
                             OVButtonStyle{OVButtonKind::primary, true}, footer);
    m_confirm->setObjectName(QStringLiteral("confirmActivity"));
    footerRow->addWidget(m_confirm);
    column->addWidget(footer);

    // The panel stands over the whole sheet, not inside the scrolling part.
    m_rteHost = new RTERequestHost(this);

    connect(close, &QAbstractButton::clicked, this, &ActivityComposerView::dismiss);
    connect(cancel, &QAbstractButton::clicked, this, &ActivityComposerView::dismiss);
    connect(m_confirm, &QAbstractButton::clicked, this, &ActivityComposerView::save);
    connect(edit, &QAbstractButton::clicked, this, &ActivityComposerView::openRichTextEditor);
    connect(m_type, &OVSegmented::selectionChanged, this,
            [this](const QVariant &value) { setActivityType(value.toString()); });
    connect(m_title, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_rteHost, &RTERequestHost::requestChanged, this,
            &ActivityComposerView::placeRichTextEditor);

    loadInitialState();
    m_title->setFocus();
}

ActivityComposerView::~ActivityComposerView() = default;

void ActivityComposerView::loadInitialState()
{
    m_categories = m_store.allCategories();
    if (m_editingLine) {
        m_activityType = m_editingLine->activityType;
        m_selectedCategoryId = m_editingLine->categoryId;
        m_title->setText(m_editingLine->title);
        m_descriptionHTML = m_editingLine->description;
    }

    QMenu *menu = m_category->menu();
    menu->clear();
    menu->addAction(wording("None"), this, [this] { setCategoryId(std::nullopt); });
    for (const RefCategory &category : std::as_const(m_categories)) {
        const qint64 id = category.id;
        menu->addAction(category.completeName, this, [this, id] { setCategoryId(id); });
    }
    m_categorySection->setVisible(!m_categories.isEmpty());
    refresh();
}

void ActivityComposerView::refresh()
{
    m_type->setSelection(m_activityType);
    static_cast<CategoryButton *>(m_category)->setLabel(selectedCategoryLabel());
    static_cast<DescriptionBox *>(m_description)
        ->setPreview(descriptionPreview(), m_descriptionHTML.isEmpty());
    m_confirm->setEnabled(canSave());

    // The sheet grows with its sections up to a height, then scrolls.
    const int wanted = m_scroll->widget()->layout()->totalSizeHint().height();
    m_scroll->setMinimumHeight(std::min(wanted, bodyMaximumHeight));
}

bool ActivityComposerView::canSave() const
{
    return !m_isSaving && !isBlankTitle(m_title->text());
}

void ActivityComposerView::setTitle(const QString &title)
{
    m_title->setText(title);
}

void ActivityComposerView::setActivityType(const QString &type)
{
    m_activityType = type;
    refresh();
}

void ActivityComposerView::setCategoryId(std::optional<qint64> id)
{
    m_selectedCategoryId = id;
    refresh();
}

void ActivityComposerView::setDescriptionHTML(const QString &html)
{
    m_descriptionHTML = html;
    refresh();
}

QString ActivityComposerView::selectedCategoryLabel() const
{
    if (m_selectedCategoryId) {
        for (const RefCategory &category : m_categories) {
            if (category.id == *m_selectedCategoryId)
                return category.completeName;
        }
    }
    return wording("None");
}

QString ActivityComposerView::descriptionPreview() const
{
    // Only a description without any character gets the placeholder: one made of
    // tags alone previews as an empty box.
    if (m_descriptionHTML.isEmpty())
        return wording("Tap the pencil to add a description…");
    return RichTextHtml::trimmed(
        RichTextHtml::decodeEntities(RichTextHtml::stripTags(m_descriptionHTML)));
}

qint64 ActivityComposerView::nextSequence(const QList<LocalDcrLine> &lines)
{
    qint64 largest = 0;
    for (const LocalDcrLine &line : lines)
        largest = std::max(largest, line.sequence);
    return largest + 10;
}

LocalDcrLine ActivityComposerView::lineToSave()
{
    LocalDcrLine line;
    if (m_editingLine) {
        // Start from the row as stored now: the engine may have given it a server id
        // or another sequence while the sheet was open.
        line = *m_editingLine;
        try {
            if (const auto stored = m_store.line(m_editingLine->localId))
                line = *stored;
        } catch (const std::exception &error) {
            qCWarning(lcActivityComposer, "ActivityComposerView: reading line failed: %s",
                      error.what());
        }
    } else {
        line.localId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        line.detailLocalId = m_detailLocalId;
        line.sequence = nextSequence(m_store.lines(m_detailLocalId));
    }
    line.title = m_title->text();
    line.description = m_descriptionHTML;
    line.activityType = m_activityType;
    line.categoryId = m_selectedCategoryId;
    line.syncStatus = DcrSyncStatus::pending;
    return line;
}

void ActivityComposerView::save()
{
    if (!canSave())
        return;
    m_isSaving = true;
    refresh();

    const LocalDcrLine line = lineToSave();
    try {
        m_store.saveLine(line);
    } catch (const std::exception &error) {
        if (isEditing())
            qCCritical(lcActivityComposer, "ActivityComposerView: save line failed: %s",
                       error.what());
        else
            qCCritical(lcActivityComposer, "ActivityComposerView: insert line failed: %s",
                       error.what());
        m_isSaving = false;
        refresh();
        // The sheet stays with what the user entered, so nothing typed is lost.
        showSaveFailure(userFacingMessage(error));
        return;
    }

    // The pass starts once the presenter has handled the dismissal; it is tied to the
    // engine, which outlives this sheet.
    DcrSyncEngine *engine = &m_syncEngine;
    QTimer::singleShot(0, engine, [engine] {
        runDetached(engine->sync(), lcActivityComposer(), "A sync after saving an activity");
    });

    m_isSaving = false;
    refresh();
    // The presenter may delete the sheet here: nothing of it is touched afterwards.
    const auto onDismiss = m_onDismiss;
    if (onDismiss)
        onDismiss();
}

void ActivityComposerView::dismiss()
{
    const auto onDismiss = m_onDismiss;
    if (onDismiss)
        onDismiss();
}

void ActivityComposerView::reject()
{
    Q_EMIT dismissedBySystem();
    QDialog::reject();
}

void ActivityComposerView::openRichTextEditor()
{
    RTERequest request;
    request.html = m_descriptionHTML;
    request.title = wording("Description");
    const QPointer<ActivityComposerView> self(this);
    request.onSave = [self](const QString &html) {
        if (self)
            self->setDescriptionHTML(html);
    };
    m_rteHost->setRequest(std::move(request));
}

void ActivityComposerView::placeRichTextEditor()
{
    RichTextEditorPanel *panel = m_rteHost->panel();
    if (!panel)
        return;
    // A short sheet grows so the whole panel shows below its inset.
    const int needed = editorPanelInset.y() + panel->height() + sectionPadding;
    if (height() < needed)
        resize(width(), needed);
    panel->move(editorPanelInset);
    panel->raise();
}

void ActivityComposerView::showSaveFailure(const QString &message)
{
    const QString title = wording("Could not save activity");
    auto *alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    alert->setInformativeText(message);
    alert->setObjectName(QStringLiteral("saveFailedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}
