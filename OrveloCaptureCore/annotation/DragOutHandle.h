#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QString>
#include <QWidget>

class QMimeData;

// The "Drag Me" control: every press asks its owner for the annotated image, writes it
// as a PNG file into a private drag folder and starts dragging that file (copy only),
// so a file manager or another application receives the picture as a file. When the
// image or the file cannot be made, no drag starts.
class DragOutHandle : public QWidget
{
    Q_OBJECT
public:
    explicit DragOutHandle(QWidget *parent = nullptr);

    void setImageProvider(std::function<QImage()> provider)
    {
        m_imageProvider = std::move(provider);
    }
    void setFilename(const QString &filename);
    QString filename() const { return m_filename; }
    void setLabel(const QString &label);
    QString label() const { return m_label; }

    // Runs the drag of `data` with `picture` under the pointer at `hotSpot`. By default a
    // QDrag offering the copy action; tests replace it.
    using DragRunner = std::function<void(QMimeData *data, const QImage &picture, QPoint hotSpot)>;
    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }

    // The folder drag files go to: "OrveloCaptureDrag" in the user's private runtime
    // folder, not in the shared temporary folder where others could plant a file.
    static QString dragFolder();
    // Writes the PNG under `filename` ("/" becomes "-") in the drag folder, replacing a
    // file of that name; the file's path, or nothing when it could not be written.
    static std::optional<QString> writeTempPNG(const QImage &image, const QString &filename);

    QSize sizeHint() const override { return QSize(104, 30); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QImage()> m_imageProvider;
    QString m_filename = QStringLiteral("Annotated Capture.png");
    QString m_label = QStringLiteral("Drag Me");
    DragRunner m_runDrag;
};
