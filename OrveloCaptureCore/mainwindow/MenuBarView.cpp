#include "mainwindow/MenuBarView.h"

#include "mainwindow/NotConfiguredView.h"
#include "mainwindow/SectionDivider.h"
#include "platform/PermissionProbe.h"
#include "ui/BrandColor.h"
#include "ui/OV.h"
#include "ui/OrvMark.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using Permission = PermissionProbe::Permission;

namespace {

constexpr qreal headlineSize = 13;
constexpr qreal captionSize = 11;
constexpr qreal caption2Size = 10;
constexpr QSize toolCell{52, 36};
constexpr qreal toolSymbolSize = 12;
constexpr qreal toolLabelSize = 9;
constexpr int sectionPadding = 12;
constexpr int gridRowSpacing = 6;

// A quick tool's face: the symbol above its label, both centred in the secondary colour,
// with no bezel; the whole cell takes the click.
class QuickToolButton : public QToolButton
{
public:
    QuickToolButton(QChar symbol, const QString &label, QWidget *parent) : QToolButton(parent), m_symbol(symbol)
    {
        setText(label);
        setToolTip(label);
        setAutoRaise(true);
        setFixedSize(sizeHint());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    // The cell, widened where the label at its small size would not fit in it.
    QSize sizeHint() const override
    {
        const qreal label =
            QFontMetricsF(OrveloType::system(toolLabelSize)).horizontalAdvance(text());
        return {std::max(toolCell.width(), int(std::ceil(label))), toolCell.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(OV::hover.resolved(this));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        QColor ink = OV::inkSoft.resolved(this);
        if (!isEnabled())
            ink.setAlphaF(0.4);
        const QFont labelFont = OrveloType::system(toolLabelSize);
        const QFontMetricsF metrics(labelFont);
        const QSizeF glyph = RXIcon::glyphSize(QString(m_symbol), toolSymbolSize);
        const qreal total = glyph.height() + 2 + metrics.height();
        const qreal top = (height() - total) / 2;
        RXIcon::paintGlyph(painter, QRectF(0, top, width(), glyph.height()), QString(m_symbol), toolSymbolSize, ink);
        painter.setFont(labelFont);
        painter.setPen(ink);
        painter.drawText(QRectF(0, top + glyph.height() + 2, width(), metrics.height()), Qt::AlignCenter, text());
    }

private:
    QChar m_symbol;
};

// The box layout under `layout` that holds `widget` directly.
QBoxLayout *boxHolding(QLayout *layout, QWidget *widget)
{
    if (!layout)
        return nullptr;
    if (auto *box = qobject_cast<QBoxLayout *>(layout); box && box->indexOf(widget) >= 0)
        return box;
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout *found = boxHolding(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

QWidget *padded(QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(sectionPadding, sectionPadding, sectionPadding, sectionPadding);
    layout->addWidget(content);
    return box;
}

} // namespace

MenuBarView::StatusPanel MenuBarView::choosePanel(bool configured, const PermissionProbe *permissions,
                                                  const std::function<bool()> &isTracking)
{
    if (!configured)
        return StatusPanel::notConfigured;
    // Accessibility first; without it the screen-capture question is not asked.
    if (permissions && !permissions->isGranted(Permission::Accessibility))
        return StatusPanel::permissions;
    if (permissions && !permissions->isGranted(Permission::ScreenRecording))
        return StatusPanel::permissions;
    return isTracking && isTracking() ? StatusPanel::tracking : StatusPanel::idle;
}

MenuBarView::MenuBarView(MenuBarServices services, QWidget *parent) : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("menuBarView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_column->addWidget(makeHeader());
    m_panelIndex = m_column->count();
    m_column->addWidget(makeErrorRow());

    const auto addSection = [this](const std::function<QWidget *(QWidget *)> &make, const QString &name) {
        m_column->addWidget(new SectionDivider(this));
        QWidget *content = make ? make(this) : nullptr;
        if (!content)
            return;
        QWidget *box = padded(content, this);
        box->setObjectName(name);
        m_column->addWidget(box);
    };
    addSection(m_services.makeCaptureSection, QStringLiteral("captureSection"));
    addSection(m_services.makeRecordSection, QStringLiteral("recordSection"));
    addSection(m_services.makeTourSection, QStringLiteral("tourSection"));
    m_column->addWidget(new SectionDivider(this));
    m_column->addWidget(makeQuickTools());
    m_column->addStretch();

    // The error line follows every change of the error; the timer only matters once the
    // choice got as far as it.
    if (m_services.tracking.observeErrorMessage)
        m_services.tracking.observeErrorMessage(this, [this] { evaluate(); });
    m_services.tracking.isTracking.observeFrom(this, [this] {
        if (m_panel == StatusPanel::tracking || m_panel == StatusPanel::idle)
            evaluate();
    });
    evaluate();
}

void MenuBarView::arrangeInGrid(const QList<QWidget *> &buttons, int columns)
{
    if (buttons.isEmpty() || columns < 1 || !buttons.first()->parentWidget())
        return;
    QBoxLayout *row = boxHolding(buttons.first()->parentWidget()->layout(), buttons.first());
    if (!row)
        return;
    for (QWidget *button : buttons)
        if (row->indexOf(button) < 0)
            return;
    const int at = row->indexOf(buttons.first());
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(row->spacing());
    grid->setVerticalSpacing(gridRowSpacing);
    for (QWidget *button : buttons) {
        row->removeWidget(button);
        // A column reads as one list when its buttons are as wide as its widest.
        QSizePolicy policy = button->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Minimum);
        button->setSizePolicy(policy);
    }
    for (int i = 0; i < buttons.size(); ++i)
        grid->addWidget(buttons[i], i / columns, i % columns);
    row->insertLayout(at, grid);
}

void MenuBarView::evaluate()
{
    const bool configured = m_services.isConfigured && m_services.isConfigured();
    const StatusPanel panel = choosePanel(configured, m_services.permissions, m_services.tracking.isTracking.read);
    if (!m_panelBuilt || panel != m_panel) {
        QWidget *old = m_panelWidget;
        m_panel = panel;
        m_panelBuilt = true;
        m_panelWidget = makePanel(panel);
        if (!m_panelWidget)
            m_panelWidget = new QWidget(this);
        m_column->insertWidget(m_panelIndex, m_panelWidget);
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }

    const std::optional<QString> error =
        m_services.tracking.errorMessage ? m_services.tracking.errorMessage() : std::nullopt;
    // Present but empty still shows the line: something failed and said nothing.
    m_errorRow->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
}

QWidget *MenuBarView::makePanel(StatusPanel panel)
{
    switch (panel) {
    case StatusPanel::notConfigured: return new NotConfiguredView(m_services.connectServer, this);
    case StatusPanel::permissions:
        return m_services.makePermissionPanel ? m_services.makePermissionPanel(this) : nullptr;
    case StatusPanel::tracking:
    case StatusPanel::idle:
        return m_services.tracking.makePanel ? m_services.tracking.makePanel(panel == StatusPanel::tracking, this)
                                             : nullptr;
    }
    return nullptr;
}

QWidget *MenuBarView::makeHeader()
{
    auto *header = new TokenFill(OVDynamicColor(BrandColor::orveloNavy), this);
    header->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    auto *mark = new OrvMark(header);
    mark->setFixedSize(20, 20);
    row->addWidget(mark);
    QFont headline = OrveloType::system(headlineSize);
    headline.setWeight(QFont::DemiBold);
    auto *title = new TokenLabel(QStringLiteral("Orvelo Desktop"), OVDynamicColor(Qt::white),
                                 headline, header);
    title->setObjectName(QStringLiteral("title"));
    row->addWidget(title);
    row->addStretch();
    return header;
}

QWidget *MenuBarView::makeErrorRow()
{
    m_errorRow = new TokenFill(OV::paper, this);
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    auto *row = new QHBoxLayout(m_errorRow);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(6);
    row->addWidget(new RXIcon(systemSymbolGlyph(SystemSymbol::exclamationmarkTriangle), captionSize, OV::orange,
                              m_errorRow));
    auto *label = new TokenLabel(QString(), OV::inkSoft, OrveloType::system(caption2Size), m_errorRow);
    // The server's text, whatever its length, stays on one line.
    label->setElideMode(Qt::ElideRight);
    label->setTextFormat(Qt::PlainText);
    label->setFixedHeight(label->fontMetrics().height());
    m_errorLabel = label;
    row->addWidget(m_errorLabel, 1);
    m_errorRow->hide();
    return m_errorRow;
}

QToolButton *MenuBarView::utilButton(QChar symbol, const QString &label, const std::function<void()> &action)
{
    auto *button = new QuickToolButton(symbol, label, this);
    button->setEnabled(bool(action));
    if (action)
        connect(button, &QToolButton::clicked, this, [action] { action(); });
    m_tools.append(button);
    return button;
}

QWidget *MenuBarView::makeQuickTools()
{
    auto *tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("quickTools"));
    auto *row = new QHBoxLayout(tools);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(0);
    const auto symbol = [](SystemSymbol s) { return QChar(char16_t(s)); };
    row->addWidget(utilButton(symbol(SystemSymbol::clockArrowCirclepath), QStringLiteral("History"),
                              m_services.openHistory));
    row->addWidget(utilButton(symbol(SystemSymbol::rectangle3Group), QStringLiteral("Quick Tools"),
                              m_services.showQuickToolbar));
    row->addStretch();
    row->addWidget(utilButton(symbol(SystemSymbol::gear), QStringLiteral("Settings"), m_services.openSettings));
    row->addWidget(utilButton(symbol(SystemSymbol::power), QStringLiteral("Quit"), m_services.quit));
    return tools;
}
