#include "ui/RichTextArea.h"

#include "ui/FocusableTextEdit.h"
#include "ui/OrveloType.h"
#include "ui/RichTextController.h"
#include "ui/RichTextFormat.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

RichTextArea::RichTextArea(RichTextController &controller, RichTextAreaOptions options,
                           QWidget *parent)
    : QWidget(parent), m_controller(&controller), m_options(std::move(options)),
      m_textView(new FocusableTextEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);

    m_textView->setAcceptRichText(true);
    m_textView->setFont(OrveloType::body());
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setTextInsets(insetWidth, insetHeight);
    m_textView->setAutoFillBackground(false);
    m_textView->viewport()->setAutoFillBackground(false);
    QPalette transparent;
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_textView->setPalette(transparent);

    m_textView->adoptDocument(
        RichTextController::htmlToAttributed(m_options.initialHTML).release());
    m_textView->setCurrentCharFormat(RichTextFormat::baseFormat());
    controller.bind(m_textView);
    connect(m_textView, &QTextEdit::textChanged, this, &RichTextArea::textChanged);

    const auto bindKey = [this](QKeySequence::StandardKey key, auto action) {
        auto *shortcut = new QShortcut(key, m_textView);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            if (m_controller)
                action(*m_controller);
        });
    };
    bindKey(QKeySequence::Bold,
            [](RichTextController &c) { c.toggleTrait(RichTextController::Trait::Bold); });
    bindKey(QKeySequence::Italic,
            [](RichTextController &c) { c.toggleTrait(RichTextController::Trait::Italic); });

    // Both run once the area is in its window.
    if (m_options.autoFocus) {
        QTimer::singleShot(0, m_textView, [this] {
            m_textView->setFocus(Qt::OtherFocusReason);
        });
    }
    if (m_options.onHeightChange)
        QTimer::singleShot(0, this, &RichTextArea::reportHeight);
}

qreal RichTextArea::contentHeight() const
{
    QTextDocument *document = m_textView->document();
    const qreal width = m_textView->viewport()->width();
    if (width > 0)
        document->setTextWidth(width);
    const qreal used = document->documentLayout()->documentSize().height();
    return std::clamp(used + 2 * insetHeight, m_options.minHeight, m_options.maxHeight);
}

void RichTextArea::textChanged()
{
    if (m_options.onChange && m_controller)
        m_options.onChange(m_controller->currentHTML());
    reportHeight();
}

void RichTextArea::reportHeight()
{
    if (m_options.onHeightChange)
        m_options.onHeightChange(contentHeight());
}
