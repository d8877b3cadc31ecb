#include "capture/ClipboardPNG.h"

#include "annotation/PNGMimeData.h"
#include "annotation/SharedPNG.h"
#include "foundation/RunDetached.h"

#include <cstring>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcClipboardPNG, "orvelo.capture.clipboard")

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

quint32 internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const quint32 atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

QCoro::Task<> releaseWhenEncoded(std::shared_ptr<const SharedPNG> png,
                                 std::function<void()> release)
{
    co_await png->bytes();
    release();
}

} // namespace

ClipboardPNG::ClipboardPNG()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    m_clipboardAtom = internAtom(connection, "CLIPBOARD");
    m_targetsAtom = internAtom(connection, "TARGETS");
    m_timestampAtom = internAtom(connection, "TIMESTAMP");
    QCoreApplication::instance()->installNativeEventFilter(this);
    // At the end Qt hands the clipboard to the desktop's clipboard manager, serving its
    // requests without an event loop to release held ones in: from then on they wait
    // for the encoder where they are asked.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [this] {
        m_encoding.reset();
        releaseHeld();
    });
}

ClipboardPNG *ClipboardPNG::instance()
{
    // Lives as long as the application: it filters the application's X events.
    static ClipboardPNG *made = new ClipboardPNG;
    return made;
}

void ClipboardPNG::offer(std::shared_ptr<const SharedPNG> png)
{
    if (png && QGuiApplication::platformName() == QStringLiteral("xcb"))
        instance()->hold(png);
    PNGMimeData::putOnClipboard(std::move(png));
}

int ClipboardPNG::heldRequests()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb") ? int(instance()->m_held.size())
                                                                    : 0;
}

void ClipboardPNG::hold(std::shared_ptr<const SharedPNG> png)
{
    if (png->isFinished()) {
        m_encoding.reset();
        releaseHeld();
        return;
    }
    m_encoding = png;
    runDetached(releaseWhenEncoded(std::move(png), [this] { releaseHeld(); }), lcClipboardPNG(),
                "Answering held pastes");
}

void ClipboardPNG::releaseHeld()
{
    if (m_encoding && !m_encoding->isFinished())
        return; // a newer image is still being encoded: they wait for that one
    m_encoding.reset();
    xcb_connection_t *connection = x11Connection();
    if (!connection || m_held.isEmpty())
        return;
    // Sent to the selection window they were addressed to, which is ours: the server
    // delivers them to us again, and this time Qt answers from the finished bytes.
    for (const std::array<char, 32> &event : std::as_const(m_held)) {
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event.data());
        xcb_send_event(connection, 0, request->owner, XCB_EVENT_MASK_NO_EVENT, event.data());
    }
    m_held.clear();
    xcb_flush(connection);
}

bool ClipboardPNG::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_encoding || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
    if (request->selection != m_clipboardAtom || request->target == m_targetsAtom ||
        request->target == m_timestampAtom || m_encoding->isFinished())
        return false;
    std::array<char, 32> copy{};
    std::memcpy(copy.data(), request, sizeof(*request));
    copy[0] = char(XCB_SELECTION_REQUEST); // without the mark of an event sent before
    m_held.append(copy);
    return true;
}
