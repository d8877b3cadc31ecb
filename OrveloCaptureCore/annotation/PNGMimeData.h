#pragma once

#include <memory>

#include <QMimeData>

class SharedPNG;

// Clipboard contents of one image as "image/png", whose bytes are fetched only when a
// program asks for them. Putting a capture on the clipboard therefore costs nothing;
// asked before the encoder has finished, data() waits for it (capture/ClipboardPNG
// keeps other programs' pastes from asking that early).
class PNGMimeData : public QMimeData
{
    Q_OBJECT
public:
    static inline const QString pngType = QStringLiteral("image/png");

    explicit PNGMimeData(std::shared_ptr<const SharedPNG> png);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // Makes `png` the clipboard's only item.
    static void putOnClipboard(std::shared_ptr<const SharedPNG> png);

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    std::shared_ptr<const SharedPNG> m_png;
};
