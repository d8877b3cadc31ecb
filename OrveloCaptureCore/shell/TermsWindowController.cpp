#include "shell/TermsWindowController.h"

#include "shell/TermsContent.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

TermsWindowController *current = nullptr;

// Refuses the title bar's close (and Alt+F4): the only ways out are the buttons.
class TermsWindow : public QWidget
{
public:
    using QWidget::QWidget;
    bool closingAllowed = false;
    std::function<void()> onEscape;
    std::function<void()> onReturn;

protected:
    // Escape and Return reach here from whichever child has focus, as no child takes
    // them. Return is always the default button's (Accept); Space presses the focused
    // button.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (event->key() == Qt::Key_Escape && plain && onEscape) {
            onEscape();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
            if (onReturn)
                onReturn();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // The title bar's close button declines, as Escape does; the application closing
    // its windows on the way out does not.
    void closeEvent(QCloseEvent *event) override
    {
        if (closingAllowed) {
            event->accept();
            return;
        }
        event->ignore();
        if (event->spontaneous() && onEscape)
            QTimer::singleShot(0, this, onEscape);
    }

    // Nothing else is on screen yet (no tray icon, no main window): a minimised terms
    // window could not be found again, so it stays up.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && isMinimized())
            QTimer::singleShot(0, this, [this] { showNormal(); });
    }
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

QLabel *label(const QString &text, QWidget *parent, qreal pointScale = 1.0, int weight = -1,
              bool secondary = false)
{
    auto *result = new QLabel(text, parent);
    QFont font = result->font();
    font.setPointSizeF(font.pointSizeF() * pointScale);
    if (weight >= 0)
        font.setWeight(QFont::Weight(weight));
    result->setFont(font);
    if (secondary) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        result->setPalette(palette);
    }
    return result;
}

QWidget *buildContent(QWidget *window, QPushButton **accept, QPushButton **decline)
{
    auto *root = new QVBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(4);
    header->addWidget(label(QStringLiteral("Terms & Conditions"), window, 1.4, QFont::DemiBold));
    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    meta->addWidget(label(QStringLiteral("Orvelo Desktop · Version %1 · Last updated %2")
                              .arg(TermsContent::version)
                              .arg(TermsContent::lastUpdated),
                          window, 0.85, -1, true));
    auto *online = label(QStringLiteral("<a href=\"%1\">View online</a>")
                             .arg(TermsContent::onlineURL().toString(QUrl::FullyEncoded)),
                         window, 0.85);
    online->setTextFormat(Qt::RichText);
    // Clicked, not tabbed to: Return in this window accepts.
    online->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QObject::connect(online, &QLabel::linkActivated, online,
                     [] { QDesktopServices::openUrl(TermsContent::onlineURL()); });
    meta->addWidget(online);
    meta->addStretch();
    header->addLayout(meta);
    root->addLayout(header);
    root->addWidget(divider(window));

    auto *scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(18);
    int number = 1;
    for (const TermsContent::Section &section : TermsContent::sections()) {
        auto *block = new QVBoxLayout;
        block->setSpacing(4);
        block->addWidget(label(QStringLiteral("%1. %2").arg(number++).arg(section.title), body, 1.0,
                               QFont::DemiBold));
        QLabel *text = label(section.body, body, 0.95, -1, true);
        text->setWordWrap(true);
        block->addWidget(text);
        sections->addLayout(block);
    }
    sections->addStretch();
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
    root->addWidget(divider(window));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    footer->addWidget(label(QStringLiteral("You must accept these terms to use Orvelo Desktop."),
                            window, 0.85, -1, true));
    footer->addStretch();
    *decline = new QPushButton(QStringLiteral("Decline"), window);
    *accept = new QPushButton(QStringLiteral("Accept"), window);
    (*accept)->setDefault(true);
    (*accept)->setAutoDefault(true);
    // The primary action, in the accent colour.
    QPalette primary = (*accept)->palette();
    primary.setColor(QPalette::Button, primary.color(QPalette::Highlight));
    primary.setColor(QPalette::ButtonText, primary.color(QPalette::HighlightedText));
    (*accept)->setPalette(primary);
    (*decline)->setAutoDefault(false);
    footer->addWidget(*decline);
    footer->addWidget(*accept);
    root->addLayout(footer);
    return window;
}

} // namespace

void TermsWindowController::present(std::function<void()> onAccept, std::function<void()> onDecline)
{
    if (current)
        return;
    current = new TermsWindowController(std::move(onAccept), std::move(onDecline));
}

QWidget *TermsWindowController::currentWindow()
{
    return current ? current->m_window.data() : nullptr;
}

TermsWindowController::TermsWindowController(std::function<void()> onAccept,
                                             std::function<void()> onDecline)
    : m_onAccept(std::move(onAccept)), m_onDecline(std::move(onDecline))
{
    auto *window = new TermsWindow;
    // Titled with a close button only (which declines), and a fixed size.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("Orvelo Desktop — Terms & Conditions"));
    window->setFixedSize(620, 640);
    QPushButton *accept = nullptr;
    QPushButton *decline = nullptr;
    buildContent(window, &accept, &decline);
    connect(accept, &QPushButton::clicked, this, &TermsWindowController::accept);
    connect(decline, &QPushButton::clicked, this, &TermsWindowController::decline);
    window->onEscape = [this] { this->decline(); };
    window->onReturn = [this] { this->accept(); };
    m_window = window;
    // A window that goes away by other means (the application ending) takes its
    // controller along, so a later present() can show a new one.
    connect(window, &QObject::destroyed, this, [this] {
        if (current == this)
            current = nullptr;
        deleteLater();
    });

    if (const QScreen *screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
    accept->setFocus();
}

TermsWindowController::~TermsWindowController()
{
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
}

void TermsWindowController::accept()
{
    const auto onAccept = m_onAccept;
    close();
    if (onAccept)
        onAccept();
}

void TermsWindowController::decline()
{
    if (m_onDecline)
        m_onDecline();
}

void TermsWindowController::close()
{
    if (auto *window = static_cast<TermsWindow *>(m_window.data())) {
        window->disconnect(this);
        window->closingAllowed = true;
        window->close();
        window->deleteLater();
    }
    if (current == this)
        current = nullptr;
    deleteLater();
}
