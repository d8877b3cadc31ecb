#include "composer/SopInfoPanel.h"

#include "composer/CategoryTreePicker.h"
#include "composer/ComposerSession.h"
#include "composer/RenderedRichText.h"
#include "composer/TagsEditor.h"
#include "ui/FocusableTextField.h"
#include "ui/InlineRichTextEditor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

constexpr int labelWidth = 86;

QFont infoPanelFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = OrveloType::system(size);
    font.setWeight(weight);
    return font;
}

// The rendered description takes a click anywhere on it to open its editor.
class DescriptionClick : public QObject
{
public:
    DescriptionClick(QWidget *target, std::function<void()> action)
        : QObject(target), m_action(std::move(action))
    {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        m_action();
        return true;
    }

private:
    std::function<void()> m_action;
};

// The address field's ground: a faint rounded tint of its colour.
class UrlBackdrop : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = OV::sky.resolved(this);
        tint.setAlphaF(0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

QString SopInfoPanel::plainText(QStringView text)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]+>"));
    return text.toString().remove(markup).trimmed();
}

SopInfoPanel::SopInfoPanel(ComposerSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FocusableTextFieldOptions title;
    title.placeholder = titlePlaceholder;
    title.bordered = false;
    title.font = infoPanelFont(17, QFont::DemiBold);
    title.textColor = OV::accent;
    m_title = new FocusableTextField(m_session.metadata().name, title, this);
    m_title->setMinimumHeight(22);
    // Only what the user types is saved: a name set by the session is already its own.
    connect(m_title, &FocusableTextField::textEdited, this, [this](const QString &text) {
        m_session.edit([text](TourLocalMetadata &tour) { tour.name = text; });
    });
    auto *titleBox = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(titleBox);
    titleLayout->setContentsMargins(14, 12, 14, 11);
    titleLayout->addWidget(m_title);
    column->addWidget(titleBox);
    column->addWidget(new TokenRule(OV::lineSoft, 1, this));

    auto *rows = new QWidget(this);
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(8, 6, 8, 9);
    rowColumn->setSpacing(2);

    FocusableTextFieldOptions summary;
    summary.placeholder = summaryPlaceholder;
    summary.bordered = false;
    summary.font = infoPanelFont(12.5);
    summary.textColor = OV::ink;
    m_summary = new FocusableTextField(plainText(m_session.metadata().summary), summary, rows);
    m_summary->setMinimumHeight(18);
    // The first edit stores the field's whole text, so markup of a stored summary goes.
    connect(m_summary, &FocusableTextField::textEdited, this, [this](const QString &text) {
        m_session.edit([text](TourLocalMetadata &tour) { tour.summary = text; });
    });
    rowColumn->addWidget(propRow(QStringLiteral("Summary"), RX::text, m_summary));

    auto *descriptionBox = new QWidget(rows);
    m_descriptionRow = new QHBoxLayout(descriptionBox);
    m_descriptionRow->setContentsMargins(0, 0, 0, 0);
    m_description = new RenderedRichText(m_session.metadata().description, descriptionPlaceholder,
                                         OrveloType::poppins(13, QFont::Normal), descriptionBox);
    new DescriptionClick(m_description, [this] { openDescriptionEditor(); });
    m_descriptionRow->addWidget(m_description);
    rowColumn->addWidget(propRow(QStringLiteral("Description"), RX::fileList3, descriptionBox));

    // The picker and the editor write through the session, which saves; their own
    // "changed" actions have nothing left to do.
    CategoryIdBinding category;
    category.get = [this] { return m_session.metadata().categoryId; };
    category.set = [this](std::optional<qint64> id) {
        m_shownCategory = id;
        m_session.edit([id](TourLocalMetadata &tour) { tour.categoryId = id; });
    };
    m_shownCategory = m_session.metadata().categoryId;
    m_category = new CategoryTreePicker(m_session.categories(), category, {}, rows);
    rowColumn->addWidget(propRow(QStringLiteral("Category"), RX::folderAdd, m_category));

    TagIdsBinding tags;
    tags.get = [this] { return m_session.metadata().tagIds; };
    tags.set = [this](const QList<qint64> &ids) {
        m_shownTags = ids;
        m_session.edit([ids](TourLocalMetadata &tour) { tour.tagIds = ids; });
    };
    m_shownTags = m_session.metadata().tagIds;
    m_tags = new TagsEditor(
        tags, m_session.tagCatalog(), {}, [this](const QString &typed) { m_session.createAndSelectTag(typed); },
        [this] { m_session.loadTags(); }, rows);
    rowColumn->addWidget(propRow(QStringLiteral("Tags"), RX::pushpin, m_tags));

    FocusableTextFieldOptions url;
    url.placeholder = urlPlaceholder;
    url.bordered = false;
    url.font = infoPanelFont(12);
    url.textColor = OV::sky;
    m_url = new FocusableTextField(m_session.metadata().url, url, rows);
    m_url->setMinimumHeight(18);
    // Saved on the user's edits only: a publication that moves the address to the
    // server it went to must not mark the SOP changed again.
    connect(m_url, &FocusableTextField::textEdited, this, [this](const QString &text) {
        m_session.edit([text](TourLocalMetadata &tour) { tour.url = text; });
    });
    auto *urlBox = new UrlBackdrop(rows);
    auto *urlLayout = new QHBoxLayout(urlBox);
    urlLayout->setContentsMargins(10, 5, 10, 5);
    urlLayout->addWidget(m_url);
    rowColumn->addWidget(propRow(QStringLiteral("URL"), RX::global, urlBox));

    column->addWidget(rows);

    connect(&m_session, &ComposerSession::metadataChanged, this, &SopInfoPanel::refresh);
    connect(&m_session, &ComposerSession::catalogsChanged, this, &SopInfoPanel::refreshCatalogs);
    connect(&m_session, &ComposerSession::outlineStateChanged, this, &SopInfoPanel::followEditingState);
    followEditingState();
}

QWidget *SopInfoPanel::propRow(const QString &label, RX icon, QWidget *content)
{
    auto *row = new QWidget(content->parentWidget());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(10);
    auto *block = new QWidget(row);
    block->setFixedWidth(labelWidth);
    auto *blockLayout = new QHBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(6);
    blockLayout->addWidget(new RXIcon(icon, 13, OV::inkFaint, block));
    blockLayout->addWidget(new TokenLabel(label, OV::inkSoft, OrveloType::poppins(11, QFont::DemiBold), block));
    blockLayout->addStretch(1);
    layout->addWidget(block, 0, Qt::AlignVCenter);
    content->setParent(row);
    layout->addWidget(content, 1, Qt::AlignVCenter);
    return row;
}

void SopInfoPanel::refresh()
{
    const TourLocalMetadata &tour = m_session.metadata();
    m_title->setText(tour.name);
    m_summary->setText(plainText(tour.summary));
    m_url->setText(tour.url);
    m_description->setHtml(tour.description);
    if (tour.categoryId != m_shownCategory) {
        m_shownCategory = tour.categoryId;
        m_category->refresh();
    }
    if (tour.tagIds != m_shownTags) {
        m_shownTags = tour.tagIds;
        m_tags->refresh();
    }
}

void SopInfoPanel::refreshCatalogs()
{
    m_category->setCategories(m_session.categories());
    m_tags->setCatalog(m_session.tagCatalog());
}

void SopInfoPanel::openDescriptionEditor()
{
    // One text is edited in place at a time: a step's editor closes for this one.
    m_session.endStepTextEdit();
    m_session.setInlineEditingDescription(true);
}

void SopInfoPanel::closeDescriptionEditor()
{
    m_session.setInlineEditingDescription(false);
}

void SopInfoPanel::followEditingState()
{
    if (m_session.inlineEditingDescription())
        showDescriptionEditor();
    else
        hideDescriptionEditor();
}

void SopInfoPanel::showDescriptionEditor()
{
    if (m_descriptionEditor)
        return;
    m_descriptionEditor = new InlineRichTextEditor(
        QStringLiteral("SOP description"), m_session.metadata().description,
        [this](const QString &html) {
            m_session.edit([html](TourLocalMetadata &tour) { tour.description = html; });
        },
        [this] { closeDescriptionEditor(); }, m_description->parentWidget());
    m_description->hide();
    m_descriptionRow->addWidget(m_descriptionEditor);
    m_descriptionEditor->show();
}

void SopInfoPanel::hideDescriptionEditor()
{
    if (!m_descriptionEditor)
        return;
    // Closed from inside its own handler: it goes once that has returned.
    m_descriptionEditor->hide();
    m_descriptionEditor->deleteLater();
    m_descriptionEditor = nullptr;
    m_description->show();
}
