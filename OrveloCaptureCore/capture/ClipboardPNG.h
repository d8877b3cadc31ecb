#pragma once

#include <array>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QList>

class SharedPNG;

// Puts a capture's PNG on the clipboard at once, while it may still be being encoded,
// without a paste ever waiting for the encoder on the GUI thread.
//
// Qt answers an X selection request on the GUI thread, from QMimeData::data(), in one
// go: there is no way to answer later through it. So on X11 a request for the image
// that comes before the encoding is done is held back here, before Qt sees it, and
// sent again to our own selection window once the encoding has finished; Qt then
// answers it from the finished bytes (in increments when they are large). The
// requestor simply waits a little longer for its answer. Requests for the list of
// types and the timestamp are answered at once, as they need no image.
//
// A paste from this very process (QClipboard::mimeData()) does not pass through the
// X server and still waits for the encoder.
class ClipboardPNG final : public QAbstractNativeEventFilter
{
public:
    // Makes `png` the clipboard's only item.
    static void offer(std::shared_ptr<const SharedPNG> png);

    // Requests held back now, for tests.
    static int heldRequests();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    ClipboardPNG();
    static ClipboardPNG *instance();
    void hold(std::shared_ptr<const SharedPNG> png);
    void releaseHeld();

    std::shared_ptr<const SharedPNG> m_encoding; // the clipboard's, while unfinished
    QList<std::array<char, 32>> m_held;          // the X events, as received
    quint32 m_clipboardAtom = 0;
    quint32 m_targetsAtom = 0;
    quint32 m_timestampAtom = 0;
};
