#include "AnnotationEditorView.h"

#include "AnnotationCanvasView.h"
#include "AnnotationDocument.h"
#include "AnnotationExport.h"
#include "AnnotationRenderer.h"
#include "AnnotationToolbar.h"
#include "DragOutHandle.h"
#include "ui/ConfirmationAlert.h"
#include "ui/EditingActionEvent.h"
#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"

#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *rule(QWidget *parent, bool vertical = false)
{
    auto *line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, OV::lineSoft.resolved(parent));
    line->setPalette(palette);
    if (vertical)
        line->setFixedSize(1, 20);
    else
        line->setFixedHeight(2);
    return line;
}

void fillBackground(QWidget *widget, const OVDynamicColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color.resolved(widget));
    widget->setPalette(palette);
}

QLabel *label(const QString &text, const QFont &font, const OVDynamicColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color.resolved(parent));
    l->setPalette(palette);
    return l;
}

// The "Screenshot saved" banner: a rounded card outlined in translucent green with a
// soft shadow below it.
class SavedBanner final : public QWidget
{
public:
    explicit SavedBanner(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, int(0.15 * 255)));
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 3);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = OV::green.resolved(this);
        outline.setAlphaF(0.4);
        painter.setPen(QPen(outline, 1.5));
        painter.setBrush(OV::surface.resolved(this));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }
};

OVButton *actionButton(const QString &name, const QString &text, std::optional<RX> icon,
                       OVButtonKind kind, const QString &tooltip, QWidget *parent)
{
    auto *button = new OVButton(text, OVButtonStyle{kind, true, false}, parent);
    button->setObjectName(name);
    if (icon)
        button->setLabelIcon(
            *icon, 14, kind == OVButtonKind::primary ? std::optional(OV::onAccent) : std::nullopt);
    button->setToolTip(linuxWording(tooltip));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

AnnotationEditorView::AnnotationEditorView(std::shared_ptr<AnnotationDocument> document,
                                           QString sourceDescription, Callbacks callbacks,
                                           QWidget *parent)
    : QWidget(parent), m_document(std::move(document)),
      m_sourceDescription(std::move(sourceDescription)), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("annotationEditorView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(rule(this));
    m_toolbar = new AnnotationToolbar(m_document, this);
    column->addWidget(m_toolbar);
    column->addWidget(rule(this));
    m_canvas = new AnnotationCanvasView(m_document, this);
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_canvas, 1);
    column->addWidget(rule(this));
    column->addWidget(buildActionBar());
    m_toolbar->setCanvas(m_canvas);

    m_banner = new SavedBanner(this);
    m_banner->setObjectName(QStringLiteral("savedBanner"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(16, 10, 16, 10);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(new RXIcon(RX::checkboxCircleFill, 18, OV::green, m_banner));
    bannerRow->addWidget(label(QStringLiteral("Screenshot saved"),
                               OrveloType::face(OrveloFace::PoppinsSemiBold, 13), OV::ink,
                               m_banner));
    m_banner->hide();

    const auto shortcut = [this](const QKeySequence &keys, void (AnnotationEditorView::*action)()) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
        return s;
    };
    m_menuKeys.append(shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &AnnotationEditorView::handleSave));
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &AnnotationEditorView::exportToDisk);
    m_menuKeys.append(shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), &AnnotationEditorView::copyToClipboard));

    connect(m_document.get(), &AnnotationDocument::annotationsChanged, this,
            &AnnotationEditorView::refreshClear);
    refreshClear();
}

AnnotationEditorView::~AnnotationEditorView() = default;

QWidget *AnnotationEditorView::buildHeader()
{
    auto *header = new QWidget(this);
    fillBackground(header, OV::surface2);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    if (m_callbacks.onDismiss) {
        auto *back =
            new OVButton(RX::arrowLeftS, OVButtonStyle{OVButtonKind::normal, true, true}, header);
        back->setObjectName(QStringLiteral("back"));
        back->setToolTip(QStringLiteral("Back to screenshots"));
        back->setFocusPolicy(Qt::NoFocus);
        connect(back, &QAbstractButton::clicked, this, [this] { m_callbacks.onDismiss(); });
        row->addWidget(back);
    }
    row->addWidget(new RXIcon(RX::markPen, 15, OV::inkSoft, header));
    row->addWidget(label(QStringLiteral("Annotate"),
                         OrveloType::face(OrveloFace::PoppinsSemiBold, 13), OV::inkSoft, header));
    row->addSpacing(2);
    row->addWidget(rule(header, true));
    row->addSpacing(2);

    auto *stack = new QVBoxLayout;
    stack->setSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *save = actionButton(QStringLiteral("save"), QStringLiteral("Save"), RX::save,
                              OVButtonKind::primary, QStringLiteral("Save  [⌘S]"), header);
    connect(save, &QAbstractButton::clicked, this, &AnnotationEditorView::handleSave);
    buttons->addWidget(save);
    auto *exportButton = actionButton(
        QStringLiteral("export"), QStringLiteral("Export"), RX::upload2, OVButtonKind::normal,
        QStringLiteral(
            "Export as .orvcap (editable) or flattened PNG / JPG / PDF / WebP / SVG  [⇧⌘E]"),
        header);
    connect(exportButton, &QAbstractButton::clicked, this, &AnnotationEditorView::exportToDisk);
    buttons->addWidget(exportButton);
    if (m_callbacks.onDismiss) {
        auto *close = actionButton(
            QStringLiteral("close"), QStringLiteral("Close"), RX::closeFill, OVButtonKind::normal,
            QStringLiteral("Close the editor (your annotations are saved)"), header);
        connect(close, &QAbstractButton::clicked, this, [this] { m_callbacks.onDismiss(); });
        buttons->addWidget(close);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);

    auto *info = new QHBoxLayout;
    info->setSpacing(8);
    auto *description = label(m_sourceDescription, OrveloType::face(OrveloFace::CutiveMono, 11),
                              OV::inkSoft, header);
    description->setObjectName(QStringLiteral("sourceDescription"));
    description->setContentsMargins(9, 1, 9, 1);
    description->setStyleSheet(
        QStringLiteral("QLabel { border: 1.6px solid %1; border-radius: 9px; }")
            .arg(OV::lineSoft.resolved(header).name()));
    info->addWidget(description);
    const QSize size = m_document->baseImage().size();
    auto *pixels = label(QStringLiteral("· %1 × %2").arg(size.width()).arg(size.height()),
                         OrveloType::face(OrveloFace::PoppinsRegular, 12), OV::inkFaint, header);
    pixels->setObjectName(QStringLiteral("pixelSize"));
    info->addWidget(pixels);
    info->addStretch(1);
    stack->addLayout(info);
    row->addLayout(stack);
    row->addStretch(1);
    return header;
}

QWidget *AnnotationEditorView::buildActionBar()
{
    auto *bar = new QWidget(this);
    fillBackground(bar, OV::surface2);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    auto *remove =
        actionButton(QStringLiteral("delete"), QStringLiteral("Delete"), RX::closeFill,
                     OVButtonKind::normal, QStringLiteral("Delete this screenshot"), bar);
    remove->setLabelIcon(RX::closeFill, 12, OV::red);
    remove->setEnabled(bool(m_callbacks.onDelete));
    connect(remove, &QAbstractButton::clicked, this, &AnnotationEditorView::requestDelete);
    row->addWidget(remove);
    row->addStretch(1);

    m_dragOut = new DragOutHandle(bar);
    m_dragOut->setLabel(QStringLiteral("Drag Me"));
    m_dragOut->setFilename(m_sourceDescription + QStringLiteral(".png"));
    m_dragOut->setImageProvider([this] { return AnnotationRenderer::render(*m_document); });
    row->addWidget(m_dragOut);

    auto *copy = actionButton(QStringLiteral("copy"), QStringLiteral("Copy"), RX::fileCopy,
                              OVButtonKind::normal, QStringLiteral("Copy to clipboard  [⌘C]"), bar);
    connect(copy, &QAbstractButton::clicked, this, &AnnotationEditorView::copyToClipboard);
    row->addWidget(copy);
    row->addStretch(1);

    m_clear = actionButton(QStringLiteral("clear"), QStringLiteral("Clear"), RX::eraser,
                           OVButtonKind::normal, QStringLiteral("Clear all annotations"), bar);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_document->removeAll(); });
    row->addWidget(m_clear);
    return bar;
}

QWidget *AnnotationEditorView::button(const QString &name) const
{
    return findChild<QWidget *>(name);
}

void AnnotationEditorView::refreshClear()
{
    m_clear->setEnabled(!m_document->annotations().isEmpty());
}

void AnnotationEditorView::handleSave()
{
    if (const auto commit = m_document->commitPendingEdit())
        commit();
    const QImage image = AnnotationRenderer::render(*m_document);
    if (m_callbacks.onSave) {
        if (!image.isNull())
            m_callbacks.onSave(image, m_document);
    } else if (m_callbacks.onExport) {
        if (!image.isNull())
            m_callbacks.onExport(image);
    } else if (!m_callbacks.onDismiss) {
        saveAsOrvCap();
        return;
    }
    showBanner();
}

// 14 below the top of the canvas, so it covers none of the header's or the toolbar's
// controls.
void AnnotationEditorView::placeBanner()
{
    m_banner->adjustSize();
    m_banner->move((width() - m_banner->width()) / 2, m_canvas->QWidget::geometry().top() + 14);
}

void AnnotationEditorView::showBanner()
{
    placeBanner();
    m_banner->raise();
    m_banner->show();
    // Each save hides the banner two seconds later; a second save does not extend it.
    QPointer<QWidget> banner(m_banner);
    QTimer::singleShot(2000, this, [banner] {
        if (banner)
            banner->hide();
    });
}

void AnnotationEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_banner)
        placeBanner();
}

void AnnotationEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshMenuKeys();
}

void AnnotationEditorView::refreshMenuKeys()
{
    // The main menu sits in its window's layout (asked on every key, so not searched for).
    const QLayout *host = window()->layout();
    const bool hostMenu = host && qobject_cast<QMenuBar *>(host->menuBar());
    for (QShortcut *key : m_menuKeys)
        key->setEnabled(!hostMenu);
}

bool AnnotationEditorView::event(QEvent *event)
{
    // Asked before the shortcuts are matched: the window may have gained or lost its
    // menu bar since this was shown.
    if (event->type() == QEvent::ShortcutOverride)
        refreshMenuKeys();
    if (event->type() == EditingActionEvent::eventType() &&
        static_cast<EditingActionEvent *>(event)->action() == EditingAction::Copy) {
        copyToClipboard();
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void AnnotationEditorView::copyToClipboard()
{
    if (const auto commit = m_document->commitPendingEdit())
        commit();
    try {
        const QImage image = AnnotationRenderer::render(*m_document);
        if (image.isNull())
            throw AnnotationExportError(QStringLiteral("The annotated image could not be drawn."));
        AnnotationExport::copyImageToClipboard(image);
    } catch (const OrveloError &error) {
        showFailure(QStringLiteral("Could not copy"), error.userFacingMessage());
    }
}

void AnnotationEditorView::exportToDisk()
{
    auto *dialog = new QFileDialog(this, QStringLiteral("Export"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = {
        QStringLiteral("PNG image (*.png)"),   QStringLiteral("JPEG image (*.jpg *.jpeg)"),
        QStringLiteral("WebP image (*.webp)"), QStringLiteral("PDF document (*.pdf)"),
        QStringLiteral("SVG image (*.svg)"),   QStringLiteral("Orvelo Capture (*.orvcap)"),
    };
    const QStringList suffixes = {QStringLiteral("png"),  QStringLiteral("jpg"),
                                  QStringLiteral("webp"), QStringLiteral("pdf"),
                                  QStringLiteral("svg"),  QStringLiteral("orvcap")};
    dialog->setNameFilters(filters);
    dialog->setDefaultSuffix(suffixes.first());
    connect(dialog, &QFileDialog::filterSelected, dialog,
            [dialog, filters, suffixes](const QString &f) {
                const qsizetype i = filters.indexOf(f);
                if (i >= 0)
                    dialog->setDefaultSuffix(suffixes[i]);
            });
    dialog->selectFile(m_sourceDescription);
    connect(dialog, &QFileDialog::fileSelected, this, &AnnotationEditorView::exportTo);
    dialog->open();
}

void AnnotationEditorView::exportTo(const QString &path)
{
    if (const auto commit = m_document->commitPendingEdit())
        commit();
    try {
        AnnotationExport::exportDocument(*m_document, path);
    } catch (const OrveloError &error) {
        showFailure(QStringLiteral("Could not export"), error.userFacingMessage());
    }
}

void AnnotationEditorView::saveAsOrvCap()
{
    auto *dialog = new QFileDialog(this, QStringLiteral("Save As"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("saveAsDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(QStringLiteral("Orvelo Capture (*.orvcap)"));
    dialog->setDefaultSuffix(QStringLiteral("orvcap"));
    dialog->selectFile(m_sourceDescription + QStringLiteral(".orvcap"));
    connect(dialog, &QFileDialog::fileSelected, this, &AnnotationEditorView::saveAsOrvCapTo);
    dialog->open();
}

void AnnotationEditorView::saveAsOrvCapTo(const QString &path)
{
    if (const auto commit = m_document->commitPendingEdit())
        commit();
    try {
        m_document->saveAsOrvCap(path);
    } catch (const OrveloError &error) {
        showFailure(QStringLiteral("Could not save"), error.userFacingMessage());
    }
}

void AnnotationEditorView::showFailure(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    box->setInformativeText(message);
    box->setObjectName(QStringLiteral("failureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    box->open();
}

void AnnotationEditorView::requestDelete()
{
    if (!m_callbacks.onDelete)
        return;
    const auto [box, confirm] = ConfirmationAlert::make(
        this, QStringLiteral("Delete this screenshot?"),
        QStringLiteral("This removes the screenshot from your captures. This can’t be undone."),
        QStringLiteral("Delete"), QMessageBox::NoIcon);
    box->setObjectName(QStringLiteral("deleteConfirm"));
    m_alert = box;
    ConfirmationAlert::open(box, confirm, this, [this](bool confirmed) {
        if (confirmed && m_callbacks.onDelete)
            m_callbacks.onDelete();
    });
}
