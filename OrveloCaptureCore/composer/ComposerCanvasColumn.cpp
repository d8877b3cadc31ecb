#include "composer/ComposerCanvasColumn.h"

#include "annotation/AnnotationCanvasView.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationToolbar.h"
#include "composer/ComposerNumbering.h"
#include "composer/ComposerSession.h"
#include "foundation/CountedNoun.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

ComposerCanvasColumn::ComposerCanvasColumn(ComposerSession &session, QWidget *parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("composerCanvasColumn"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_placeholder = makePlaceholder();
    m_stack->addWidget(m_placeholder);
    column->addWidget(m_stack);

    // A new selection, or an edit that puts another screenshot under it, opens that
    // screenshot in the session already; another request would only queue a second read
    // in front of the SOP's writes. The column asks itself when it finds a screenshot
    // without its document otherwise: when it is made, or when a document was closed.
    connect(&m_session, &ComposerSession::metadataChanged, this, [this] { refresh(false); });
    connect(&m_session, &ComposerSession::selectionChanged, this, [this] { refresh(false); });
    connect(&m_session, &ComposerSession::documentsChanged, this, [this] { refresh(true); });
    refresh(true);
}

ComposerCanvasColumn::~ComposerCanvasColumn() = default;

QString ComposerCanvasColumn::footerText(int stepCount)
{
    return QStringLiteral("%1 on this screenshot. Use the tools above to annotate, or drag a "
                          "number to reposition its step.")
        .arg(countedNoun(stepCount, u"step"));
}

std::optional<QString> ComposerCanvasColumn::shownShotId() const
{
    if (m_mode != Mode::editor)
        return std::nullopt;
    return m_shownShotId;
}

QWidget *ComposerCanvasColumn::makePlaceholder()
{
    auto *placeholder = new QWidget(m_stack);
    auto *stack = new QVBoxLayout(placeholder);
    stack->setSpacing(12);
    stack->addStretch(1);
    stack->addWidget(new RXIcon(systemSymbolGlyph(SystemSymbol::photoOnRectangleAngled), 40,
                                OV::inkSoft, placeholder),
                     0, Qt::AlignHCenter);
    auto *message = new TokenLabel(QString(), OV::inkSoft, OrveloType::body(), placeholder);
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    m_message = message;
    stack->addWidget(message);
    stack->addStretch(1);
    return placeholder;
}

void ComposerCanvasColumn::makeEditor(const std::shared_ptr<AnnotationDocument> &document)
{
    m_editor = new QWidget(m_stack);
    auto *column = new QVBoxLayout(m_editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new AnnotationToolbar(document, m_editor);
    m_toolbar->setMarkerRadiusBinding(
        AnnotationToolbar::IntBinding{[this] { return m_session.markerRadius(); },
                                      [this](int radius) { m_session.setMarkerRadius(radius); }});
    m_toolbar->setMarkerColorBinding(AnnotationToolbar::ColorBinding{
        [this] { return m_session.markerColor(); },
        [this](const QColor &color) { m_session.setMarkerColor(color); }});
    column->addWidget(m_toolbar);
    column->addWidget(new TokenRule(OV::lineSoft, 1, m_editor));

    m_canvas = new AnnotationCanvasView(document, m_editor);
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The column may be as narrow as the composer lets it; the image fits whatever it gets.
    m_canvas->setMinimumSize(320, 200);
    column->addWidget(m_canvas, 1);
    m_toolbar->setCanvas(m_canvas);
    column->addWidget(new TokenRule(OV::lineSoft, 1, m_editor));

    auto *footer = new TokenFill(OV::surface, m_editor);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    m_footer =
        new TokenLabel(QString(), OV::inkFaint, OrveloType::poppins(12, QFont::Normal), footer);
    m_footer->setWordWrap(true);
    row->addWidget(m_footer, 1);
    row->addSpacing(4);
    column->addWidget(footer);

    // Both report the user's edits of the drawing; the drawing itself is written when
    // its screenshot is flushed.
    connect(m_toolbar, &AnnotationToolbar::edited, &m_session,
            &ComposerSession::markDocumentEdited);
    connect(m_canvas, &AnnotationCanvasView::edited, &m_session,
            &ComposerSession::markDocumentEdited);
    // The press selects the step before any movement; every drag event then moves it.
    connect(m_canvas, &AnnotationCanvasView::markerSelected, &m_session, &ComposerSession::select);
    connect(m_canvas, &AnnotationCanvasView::markerMoved, &m_session, &ComposerSession::setMarker);

    m_stack->addWidget(m_editor);
}

void ComposerCanvasColumn::refresh(bool mayOpen)
{
    const std::optional<QString> shotId = m_session.selectedShotId();
    if (!shotId) {
        m_openAskedFor.reset();
        m_mode = Mode::message;
        showMessage(m_session.metadata().steps.isEmpty() ? noStepsText : selectStepText);
        return;
    }
    if (const std::shared_ptr<AnnotationDocument> document = m_session.document(*shotId)) {
        m_openAskedFor.reset();
        showEditor(*shotId, document);
        return;
    }
    // Shows while the screenshot opens, and stays when it has no image.
    m_mode = Mode::loadingShot;
    showMessage(noScreenshotText);
    const ShownShot shown{m_session.selectedStepIndex(), *shotId};
    if (m_openAskedFor == shown)
        return;
    m_openAskedFor = shown;
    // The document comes back through documentsChanged.
    if (mayOpen)
        m_session.loadDrawDocIfNeeded(*shotId);
}

void ComposerCanvasColumn::showMessage(const QString &text)
{
    m_message->setText(text);
    m_stack->setCurrentWidget(m_placeholder);
}

void ComposerCanvasColumn::showEditor(const QString &shotId,
                                      const std::shared_ptr<AnnotationDocument> &document)
{
    if (!m_editor) {
        makeEditor(document);
    } else if (m_canvas->document() != document) {
        m_toolbar->setDocument(document);
        m_canvas->setDocument(document);
    }
    m_mode = Mode::editor;
    m_shownShotId = shotId;
    const TourLocalMetadata &tour = m_session.metadata();
    m_canvas->setMarkers(
        ComposerNumbering::markerData(tour, shotId, m_session.selectedStepIndex()));
    m_canvas->setMarkerColor(m_session.markerColor());
    m_canvas->setMarkerRadius(m_session.markerRadius());
    m_footer->setText(footerText(int(tour.stepIndices(shotId).size())));
    m_stack->setCurrentWidget(m_editor);
}
