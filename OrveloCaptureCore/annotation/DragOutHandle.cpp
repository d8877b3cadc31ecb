#include "DragOutHandle.h"

#include "AnnotationDocument.h"
#include "foundation/SafePath.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDragOut, "com.orvelo.capture.DragOutHandle")

DragOutHandle::DragOutHandle(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dragOutHandle"));
    setFixedSize(104, 30);
    setCursor(Qt::OpenHandCursor);
    m_runDrag = [this](QMimeData *data, const QImage &picture, QPoint hotSpot) {
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->setPixmap(QPixmap::fromImage(picture));
        drag->setHotSpot(hotSpot);
        drag->exec(Qt::CopyAction);
    };
}

void DragOutHandle::setFilename(const QString &filename)
{
    m_filename = filename;
    update();
}

void DragOutHandle::setLabel(const QString &label)
{
    m_label = label;
    update();
}

QString DragOutHandle::dragFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/OrveloCaptureDrag");
}

std::optional<QString> DragOutHandle::writeTempPNG(const QImage &image, const QString &filename)
{
    const std::optional<QByteArray> png = AnnotationDocument::encodePNG(image);
    if (!png)
        return std::nullopt;
    const QString folder = dragFolder();
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(lcDragOut) << "Could not create the drag folder" << folder;
        return std::nullopt;
    }
    QString name = filename;
    name.replace(u'/', u'-');
    if (!isSafePathComponent(name))
        name = QStringLiteral("Annotated Capture.png");
    const QString path = folder + u'/' + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size() || !file.commit()) {
        qCWarning(lcDragOut) << "Could not write the dragged file" << path << file.errorString();
        return std::nullopt;
    }
    return path;
}

void DragOutHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_imageProvider)
        return;
    const QImage image = m_imageProvider();
    if (image.isNull())
        return;
    // A drag of a file that is missing or stale would only look like it worked.
    const std::optional<QString> path = writeTempPNG(image, m_filename);
    if (!path)
        return;
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(*path)});
    const QImage picture = image.scaled(120, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (m_runDrag)
        m_runDrag(data, picture, QPoint(60, 40));
    else
        delete data;
}

void DragOutHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QColor accent = OV::sky.resolved(this);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    QColor fill = accent;
    fill.setAlphaF(0.08f);
    p.fillPath(outline, fill);
    QPen dash(accent, 2, Qt::CustomDashLine);
    dash.setDashPattern({2, 1.5}); // 4 points on, 3 off, in pen widths
    p.setPen(dash);
    p.drawPath(outline);

    const QString icon = RX(RX::arrowRightUp).rawValue();
    const QSizeF iconSize = RXIcon::glyphSize(icon, 13);
    QFont font = OrveloType::system(13);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const qreal labelWidth = metrics.horizontalAdvance(m_label);
    const qreal contentWidth = labelWidth + 6 + iconSize.width();
    const qreal x = (width() - contentWidth) * 0.5;
    RXIcon::paintGlyph(p, QRectF(QPointF(x, (height() - iconSize.height()) * 0.5), iconSize), icon,
                       13, accent);
    p.setFont(font);
    p.setPen(accent);
    p.drawText(QRectF(x + iconSize.width() + 6, 0, labelWidth + 2, height()),
               Qt::AlignVCenter | Qt::AlignLeft, m_label);
}
