#include "history/DetailPanel.h"

#include "history/GalleryDateBucket.h"
#include "history/ThumbnailLoader.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"

#include <QAbstractButton>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

QFont captionFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A borderless button showing one glyph of the icon font.
class SymbolButton : public QAbstractButton
{
public:
    SymbolButton(RX icon, const QString &help, bool destructive, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_destructive(destructive)
    {
        setToolTip(help);
        setAccessibleName(help);
        setFixedSize(26, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = m_destructive ? QColor(208, 64, 47) : palette().color(QPalette::ButtonText);
        if (isDown())
            color.setAlphaF(0.6);
        RXIcon::paintGlyph(painter, rect(), m_icon.rawValue(), 15, color);
    }

private:
    RX m_icon;
    bool m_destructive;
};

QWidget *labelled(RX icon, QLabel *label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new RXIcon(icon, 12, std::nullopt, row));
    label->setParent(row);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// The full image fitted into the free space, aspect kept, on the page background.
class DetailPanel::Preview : public QWidget
{
public:
    explicit Preview(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumHeight(120);
    }
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window).darker(108));
        if (image.isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          image);
    }
};

DetailPanel::DetailPanel(const CaptureHistoryEntry &entry, QWidget *parent) : QWidget(parent), m_entry(entry)
{
    setObjectName(QStringLiteral("detailPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_preview = new Preview(this);
    auto *previewLayout = new QVBoxLayout(m_preview);
    m_busy = new QProgressBar(m_preview);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(80);
    previewLayout->addWidget(m_busy, 0, Qt::AlignCenter);
    column->addWidget(m_preview, 1);
    column->addWidget(divider(this));

    auto *info = new QWidget(this);
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(10, 10, 10, 10);
    infoLayout->setSpacing(4);
    m_source = new QLabel(info);
    m_time = new QLabel(info);
    m_source->setFont(captionFont(this));
    m_time->setFont(captionFont(this));
    infoLayout->addWidget(labelled(RX::checkboxBlank, m_source, info));
    infoLayout->addWidget(labelled(RX::timer, m_time, info));
    column->addWidget(info);
    column->addWidget(divider(this));

    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Base);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 8, 10, 8);
    barLayout->setSpacing(8);
    const struct
    {
        RX icon;
        const char *help;
        void (DetailPanel::*signal)();
    } actions[] = {
        {RX::fileCopy, "Copy", &DetailPanel::copyRequested},
        {RX::download2, "Save", &DetailPanel::saveRequested},
        {RX::pencil, "Annotate", &DetailPanel::annotateRequested},
        {RX::pushpin, "Pin to Screen", &DetailPanel::pinRequested},
        {RX::deleteBin, "Delete", &DetailPanel::deleteRequested},
    };
    for (const auto &action : actions) {
        const bool destructive = action.signal == &DetailPanel::deleteRequested;
        if (destructive)
            barLayout->addStretch(1);
        auto *button = new SymbolButton(action.icon, QString::fromLatin1(action.help), destructive, bar);
        connect(button, &QAbstractButton::clicked, this, action.signal);
        barLayout->addWidget(button);
        m_buttons.append(button);
    }
    column->addWidget(bar);

    setEntry(entry);
    loadPreview();
}

void DetailPanel::setEntry(const CaptureHistoryEntry &entry)
{
    const bool newPicture =
        entry.fullImagePath != m_entry.fullImagePath || entry.previewVersion != m_entry.previewVersion;
    m_entry = entry;
    m_source->setText(entry.sourceDescription);
    m_time->setText(timestampText(entry.timestamp));
    if (newPicture)
        loadPreview();
}

bool DetailPanel::hasPreview() const
{
    return !m_preview->image.isNull();
}

QString DetailPanel::timestampText(const QDateTime &timestamp)
{
    return GalleryDateBuckets::timeLabel(GalleryDateBucket::earlier, timestamp);
}

void DetailPanel::loadPreview()
{
    const quint64 serial = ++m_previewSerial;
    // The old picture stays up until the new one is read; the indicator shows while
    // there is none.
    m_busy->setVisible(m_preview->image.isNull());
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        if (serial != m_previewSerial)
            return;
        m_preview->image = watcher->result();
        m_busy->setVisible(m_preview->image.isNull());
        m_preview->update();
        Q_EMIT previewChanged();
    });
    watcher->setFuture(ThumbnailLoader::readUncached(m_entry.fullImagePath));
}
