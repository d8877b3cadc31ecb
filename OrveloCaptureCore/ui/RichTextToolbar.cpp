#include "ui/RichTextToolbar.h"

#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/RichTextController.h"
#include "ui/SystemSymbol.h"

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// One toolbar button: a letter in a given font, or a symbol, centred in 26 x 24.
class ToolbarButton : public QAbstractButton
{
public:
    ToolbarButton(const QString &label, std::optional<QFont> letterFont, QWidget *parent)
        : QAbstractButton(parent), m_letterFont(std::move(letterFont))
    {
        setText(label);
        setFixedSize(26, 24);
        setFocusPolicy(Qt::NoFocus);
        clickableCursor(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.fillRect(rect(), OV::hover.resolved(this));
        const QColor color = OV::inkSoft.resolved(this);
        if (m_letterFont) {
            painter.setFont(*m_letterFont);
            painter.setPen(color);
            painter.drawText(rect(), Qt::AlignCenter, text());
        } else {
            RXIcon::paintGlyph(painter, rect(), text(), 14, color);
        }
    }

private:
    std::optional<QFont> m_letterFont;
};

class ToolbarSeparator : public QWidget
{
public:
    explicit ToolbarSeparator(QWidget *parent) : QWidget(parent) { setFixedSize(7, 18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(3, 0, 1, 18), OV::lineSoft.resolved(this));
    }
};

} // namespace

RichTextToolbar::RichTextToolbar(RichTextController &controller, QWidget *parent)
    : QWidget(parent), m_controller(&controller)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);

    const auto add = [&](const QString &label, std::optional<QFont> font, const QString &help,
                         std::function<void(RichTextController &)> action) {
        auto *button = new ToolbarButton(label, std::move(font), this);
        button->setToolTip(linuxWording(help));
        button->setAccessibleName(linuxWording(help));
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (m_controller)
                action(*m_controller);
        });
        layout->addWidget(button);
    };
    const auto symbol = [](SystemSymbol s) { return systemSymbolText(s); };

    QFont italic = OrveloType::face(OrveloFace::PoppinsRegular, 13);
    italic.setItalic(true);
    QFont underlined = OrveloType::face(OrveloFace::PoppinsRegular, 13);
    underlined.setUnderline(true);
    const QFont bold = OrveloType::face(OrveloFace::PoppinsBold, 13);

    using Trait = RichTextController::Trait;
    add(QStringLiteral("B"), bold, QStringLiteral("Bold (⌘B)"),
        [](RichTextController &c) { c.toggleTrait(Trait::Bold); });
    add(QStringLiteral("I"), italic, QStringLiteral("Italic (⌘I)"),
        [](RichTextController &c) { c.toggleTrait(Trait::Italic); });
    add(QStringLiteral("U"), underlined, QStringLiteral("Underline"),
        [](RichTextController &c) { c.toggleUnderline(); });
    layout->addWidget(new ToolbarSeparator(this));
    add(QStringLiteral("H"), bold, QStringLiteral("Heading"),
        [](RichTextController &c) { c.toggleHeading(); });
    add(symbol(SystemSymbol::listBullet), std::nullopt, QStringLiteral("Bulleted list"),
        [](RichTextController &c) { c.toggleList(false); });
    add(symbol(SystemSymbol::listNumber), std::nullopt, QStringLiteral("Numbered list"),
        [](RichTextController &c) { c.toggleList(true); });
    add(symbol(SystemSymbol::textQuote), std::nullopt, QStringLiteral("Quote"),
        [](RichTextController &c) { c.toggleQuote(); });
    layout->addWidget(new ToolbarSeparator(this));
    add(symbol(SystemSymbol::link), std::nullopt, QStringLiteral("Link"),
        [](RichTextController &c) { c.addLink(); });
    add(symbol(SystemSymbol::xmarkCircle), std::nullopt, QStringLiteral("Clear formatting"),
        [](RichTextController &c) { c.clearFormatting(); });
    layout->addStretch(1);
}

QAbstractButton *RichTextToolbar::button(const QString &help) const
{
    for (QAbstractButton *b : buttons()) {
        if (b->toolTip() == help)
            return b;
    }
    return nullptr;
}

QList<QAbstractButton *> RichTextToolbar::buttons() const
{
    return findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
}

bool RichTextToolbar::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void RichTextToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), OV::surface.resolved(this));
}
