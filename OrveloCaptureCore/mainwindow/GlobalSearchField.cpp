#include "mainwindow/GlobalSearchField.h"

#include "mainwindow/GlobalSearch.h"
#include "mainwindow/GlobalSearchDelegate.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/SearchDropdown.h"
#include "ui/LinuxWording.h"
#include "ui/OrveloType.h"
#include "ui/PaintHelpers.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal iconSize = 14;
constexpr qreal plateRadius = 8;

QColor white(qreal opacity)
{
    return withOpacity(Qt::white, opacity);
}

// The magnifier, drawn as a glyph of the icon font.
class SearchIcon : public QWidget
{
public:
    explicit SearchIcon(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(RXIcon::glyphSize(RX(RX::search).rawValue(), iconSize).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        RXIcon::paintGlyph(painter, rect(), RX(RX::search).rawValue(), iconSize, white(0.85));
    }
};

// The shortcut hint in a thin rounded outline.
class KeyCap : public QWidget
{
public:
    KeyCap(QString text, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)),
          m_font(OrveloType::face(OrveloFace::CutiveMono, 11))
    {
        const QFontMetricsF metrics(m_font);
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 2 * padding,
                     int(std::ceil(metrics.height())));
        setAccessibleName(m_text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(white(0.2), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setFont(m_font);
        painter.setPen(white(0.7));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    static constexpr int padding = 5;
    QString m_text;
    QFont m_font;
};

} // namespace

GlobalSearchField::GlobalSearchField(std::unique_ptr<GlobalSearchDelegate> delegate,
                                     MainWindowView &view, QWidget *parent)
    : QWidget(parent), m_delegate(std::move(delegate)), m_view(&view)
{
    setObjectName(QStringLiteral("globalSearchField"));
    setFixedWidth(fieldWidth);
    setAttribute(Qt::WA_TranslucentBackground);

    m_search = new GlobalSearch(
        *m_delegate,
        [view = QPointer<MainWindowView>(&view)](MainSection section) {
            if (view)
                view->setSelectedSection(section);
        },
        this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(7);
    row->addWidget(new SearchIcon(this), 0, Qt::AlignVCenter);

    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("globalSearchInput"));
    m_input->setFrame(false);
    m_input->setFont(OrveloType::face(OrveloFace::PoppinsRegular, 13));
    m_input->setPlaceholderText(placeholderText);
    m_input->setAccessibleName(placeholderText);
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, white(0.6));
    m_input->setPalette(palette);
    m_input->installEventFilter(this);
    row->addWidget(m_input, 1, Qt::AlignVCenter);
    row->addWidget(new KeyCap(shortcutText(), this), 0, Qt::AlignVCenter);
    // The shortcut's focus lands in the text input.
    setFocusProxy(m_input);

    m_dropdown = new SearchDropdown(&view);
    connect(m_dropdown, &SearchDropdown::rowClicked, m_search, [this](int row) {
        if (row >= 0 && row < m_search->results().size())
            m_search->handleSelection(m_search->results()[row]);
    });

    connect(m_input, &QLineEdit::textChanged, m_search, &GlobalSearch::setText);
    // Return that the key handling left alone submits the input; what it finds no
    // longer matters.
    connect(m_input, &QLineEdit::returnPressed, m_search,
            [this] { m_search->activateSelection(); });
    connect(m_search, &GlobalSearch::changed, this, &GlobalSearchField::syncFromSearch);
    connect(m_search, &GlobalSearch::focusReleaseRequested, m_input,
            [this] { m_input->clearFocus(); });
    connect(&view, &MainWindowView::selectedSectionChanged, m_search, &GlobalSearch::reset);

    // The dropdown follows the field wherever the window's layout puts it.
    view.installEventFilter(this);
    installEventFilter(this);
    for (QWidget *ancestor = parentWidget(); ancestor && ancestor != &view;
         ancestor = ancestor->parentWidget())
        ancestor->installEventFilter(this);
}

GlobalSearchField::~GlobalSearchField()
{
    // The dropdown is the view's child but serves this field only.
    delete m_dropdown.data();
}

SearchDropdown *GlobalSearchField::dropdown() const
{
    return m_dropdown.data();
}

QString GlobalSearchField::shortcutText()
{
    return linuxWording(QStringLiteral("\u2318K"));
}

bool GlobalSearchField::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        return m_search->moveSelection(1);
    case Qt::Key_Up:
        return m_search->moveSelection(-1);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return m_search->activateSelection();
    default:
        return false;
    }
}

bool GlobalSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input) {
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        placeDropdown();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void GlobalSearchField::syncFromSearch()
{
    if (m_input->text() != m_search->text())
        m_input->setText(m_search->text());
    if (m_dropdown)
        m_dropdown->setItems(m_search->results(), m_search->selectionIndex());
    placeDropdown();
}

void GlobalSearchField::placeDropdown()
{
    if (!m_dropdown || !m_view)
        return;
    // The field's bounds are known only while it is part of the view's visible tree.
    const bool fieldPlaced = isVisibleTo(m_view);
    if (!m_search->showsDropdown() || !fieldPlaced) {
        m_dropdown->hide();
        return;
    }
    const QRect bounds(mapTo(m_view, QPoint(0, 0)), size());
    m_dropdown->setGeometry(SearchDropdown::placeFor(bounds, m_dropdown->sizeHint().height()));
    m_dropdown->raise();
    m_dropdown->show();
}

void GlobalSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(plate, plateRadius, plateRadius);
    painter.fillPath(shape, white(0.10));
    painter.setPen(QPen(white(0.12), 1));
    painter.drawPath(shape);
}
