#include "composer/ScreenshotSourcePopover.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"
#include "ui/TokenFill.h"
#include "ui/TokenLabel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One choice: a glyph, a title over an optional subtitle, then the hotkey and a trailing
// glyph where there are any. Tinted while the pointer is over it.
class SourceRow : public QAbstractButton
{
public:
    SourceRow(RX icon, const QString &title, const QString &subtitle, const QString &shortcut,
              std::optional<RX> trailing, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setForegroundRole(QPalette::WindowText);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(9);
        auto *glyph = new RXIcon(icon, 16, OV::inkSoft, this);
        glyph->setFixedWidth(18);
        row->addWidget(glyph);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(new TokenLabel(title, OV::ink, OrveloType::poppins(12.5, QFont::DemiBold), this));
        if (!subtitle.isEmpty())
            texts->addWidget(new TokenLabel(subtitle, OV::inkFaint, OrveloType::poppins(10.5, QFont::Normal), this));
        row->addLayout(texts);
        row->addStretch(1);
        if (!shortcut.isEmpty())
            row->addWidget(new TokenLabel(shortcut, OV::inkFaint, OrveloType::face(OrveloFace::CutiveMono, 11), this));
        if (trailing)
            row->addWidget(new RXIcon(*trailing, 16, OV::inkFaint, this));
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() || !isEnabled())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OV::hover.resolved(this));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// "‹ Back" to the first page.
class BackRow : public QAbstractButton
{
public:
    explicit BackRow(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Back"));
        setForegroundRole(QPalette::WindowText);
        clickableCursor(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(6);
        row->addWidget(new RXIcon(RX::arrowLeftS, 16, OV::inkFaint, this));
        row->addWidget(new TokenLabel(text(), OV::inkSoft, OrveloType::poppins(12, QFont::DemiBold), this));
        row->addStretch(1);
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

QWidget *divider(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->addWidget(new TokenRule(OV::lineSoft, 1, box));
    return box;
}

} // namespace

ScreenshotSourcePopover::ScreenshotSourcePopover(QWidget *anchor, Options options)
    : ComposerPopover(anchor, width), m_options(std::move(options))
{
    setObjectName(QStringLiteral("screenshotSource"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(makeRootPage());
    m_pages->addWidget(makeCapturePage());
    column->addWidget(m_pages);
}

QWidget *ScreenshotSourcePopover::makeRootPage()
{
    auto *page = new QWidget(m_pages);
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto *capture = new SourceRow(RX::camera, QStringLiteral("Capture"), QStringLiteral("Screen \u00B7 Area \u00B7 Window"),
                                  QString(), RX::arrowRightS, page);
    connect(capture, &QAbstractButton::clicked, this, [this] { m_pages->setCurrentIndex(1); });
    auto *import = new SourceRow(RX::folderAdd, QStringLiteral("Import file\u2026"), QStringLiteral("PNG / JPG"),
                                 QString(), std::nullopt, page);
    connect(import, &QAbstractButton::clicked, this, [this] { pick(ScreenshotSource::importFile); });
    rows->addWidget(capture);
    rows->addWidget(divider(page));
    rows->addWidget(import);
    rows->addStretch(1);
    m_rows << capture << import;
    return page;
}

QWidget *ScreenshotSourcePopover::makeCapturePage()
{
    auto *page = new QWidget(m_pages);
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto *back = new BackRow(page);
    connect(back, &QAbstractButton::clicked, this, [this] { m_pages->setCurrentIndex(0); });
    rows->addWidget(back);
    rows->addWidget(divider(page));
    m_rows << back;
    const struct
    {
        RX icon;
        const char *title;
        const QString &shortcut;
        ScreenshotSource source;
    } captures[] = {
        {RX::computer, "Full Screen", m_options.fullScreenShortcut, ScreenshotSource::fullScreen},
        {RX::crop, "Area", m_options.areaShortcut, ScreenshotSource::area},
        {RX::window, "Window", m_options.windowShortcut, ScreenshotSource::window},
    };
    for (const auto &capture : captures) {
        auto *row = new SourceRow(capture.icon, QString::fromLatin1(capture.title), QString(), capture.shortcut,
                                  std::nullopt, page);
        row->setEnabled(m_options.canCapture);
        const ScreenshotSource source = capture.source;
        connect(row, &QAbstractButton::clicked, this, [this, source] { pick(source); });
        rows->addWidget(row);
        m_rows << row;
    }
    rows->addStretch(1);
    return page;
}

bool ScreenshotSourcePopover::showsCapturePage() const
{
    return m_pages->currentIndex() == 1;
}

QAbstractButton *ScreenshotSourcePopover::row(const QString &title) const
{
    for (QAbstractButton *row : m_rows) {
        if (row->text() == title)
            return row;
    }
    return nullptr;
}

void ScreenshotSourcePopover::pick(ScreenshotSource source)
{
    // Closed first; the choice runs from the event loop, as an import opens a modal panel.
    std::function<void(ScreenshotSource)> onPick = m_options.onPick;
    close();
    if (onPick)
        QTimer::singleShot(0, QCoreApplication::instance(), [onPick, source] { onPick(source); });
}
