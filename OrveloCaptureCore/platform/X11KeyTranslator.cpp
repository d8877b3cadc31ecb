#include "platform/X11KeyTranslator.h"

#include "platform/XcbReply.h"

#include <xcb/xcb.h>

#include <QLoggingCategory>
#include <QSocketNotifier>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <cstdlib>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

Q_LOGGING_CATEGORY(lcKeyTranslator, "com.orvelo.capture.KeyTranslator")

namespace {

constexpr quint8 coreKeyPress = 2;
constexpr quint8 coreKeyRelease = 3;

bool isPrivateUse(char32_t c)
{
    return c >= 0xE000 && c <= 0xF8FF;
}

QString keyName(xkb_keysym_t keysym)
{
    const char32_t c = xkb_keysym_to_utf32(keysym);
    if (c > 0x20 && c != 0x7F && !isPrivateUse(c) && QChar::isPrint(c))
        return QString::fromUcs4(&c, 1);
    char buffer[64] = {};
    if (keysym == XKB_KEY_NoSymbol || xkb_keysym_get_name(keysym, buffer, sizeof buffer) <= 0)
        return {};
    QString name = QString::fromLatin1(buffer);
    // "space", "BackSpace" and "Return" read alike once the first letter is a capital.
    name[0] = name[0].toUpper();
    return name;
}

QString utf8Text(xkb_state *state, xkb_keycode_t keycode)
{
    char buffer[64] = {};
    const int size = xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
    if (size <= 0 || size >= int(sizeof buffer))
        return {};
    return QString::fromUtf8(buffer, size);
}

// The server's locks and latches in `keymap`'s terms, without the modifiers held now:
// the keys holding them were pressed before anyone listened, so their releases could
// never be matched and the modifier would stick.
xkb_state *stateFromServer(xkb_keymap *keymap, xcb_connection_t *connection, int32_t device)
{
    xkb_state *server = xkb_x11_state_new_from_device(keymap, connection, device);
    if (!server)
        return nullptr;
    xkb_state *state = xkb_state_new(keymap);
    if (state) {
        xkb_state_update_mask(state, 0, xkb_state_serialize_mods(server, XKB_STATE_MODS_LATCHED),
                              xkb_state_serialize_mods(server, XKB_STATE_MODS_LOCKED), 0,
                              xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LATCHED),
                              xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LOCKED));
    }
    xkb_state_unref(server);
    return state;
}

} // namespace

struct X11KeyTranslator::Xkb
{
    xcb_connection_t *connection = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    quint8 firstEvent = 0;
    int32_t device = -1;
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;

    ~Xkb()
    {
        notifier.reset();
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        if (connection)
            xcb_disconnect(connection);
    }
};

X11KeyTranslator::X11KeyTranslator(QObject *parent) : QObject(parent) {}

X11KeyTranslator::~X11KeyTranslator() = default;

bool X11KeyTranslator::isRunning() const
{
    return m_xkb && m_xkb->state;
}

bool X11KeyTranslator::start()
{
    if (isRunning())
        return true;
    auto xkb = std::make_unique<Xkb>();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qCWarning(lcKeyTranslator) << "No X display: keys cannot be read";
        return false;
    }
    xkb->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(xkb->connection)) {
        qCWarning(lcKeyTranslator) << "Cannot connect to the X display: keys cannot be read";
        return false;
    }
    uint8_t firstEvent = 0;
    if (!xkb_x11_setup_xkb_extension(
            xkb->connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr)) {
        qCWarning(lcKeyTranslator) << "The X server has no usable XKB: keys cannot be read";
        return false;
    }
    xkb->firstEvent = firstEvent;
    xkb->device = xkb_x11_get_core_keyboard_device_id(xkb->connection);
    xkb->context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (xkb->device < 0 || !xkb->context) {
        qCWarning(lcKeyTranslator) << "No core keyboard: keys cannot be read";
        return false;
    }

    // Selected before the keymap is read, so no change between the two goes unseen.
    constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t mapParts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
        XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    const xcb_xkb_select_events_details_t details{};
    xcb_xkb_select_events_aux(xkb->connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts,
                              mapParts, &details);

    xkb->keymap = xkb_x11_keymap_new_from_device(xkb->context, xkb->connection, xkb->device,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb->state = xkb->keymap ? stateFromServer(xkb->keymap, xkb->connection, xkb->device) : nullptr;
    if (!xkb->state) {
        qCWarning(lcKeyTranslator) << "Cannot read the keyboard mapping: keys cannot be read";
        return false;
    }
    xkb->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(xkb->connection),
                                                      QSocketNotifier::Read);
    connect(xkb->notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    m_xkb = std::move(xkb);
    // Replies read while setting up may have queued events the socket will not announce.
    readEvents();
    return true;
}

void X11KeyTranslator::stop()
{
    m_xkb.reset();
}

std::optional<TranslatedKey> X11KeyTranslator::press(quint32 keycode)
{
    // A new keymap or a layout switch announced before this key must apply to it.
    readEvents();
    if (!isRunning())
        return std::nullopt;
    xkb_state *state = m_xkb->state;
    TranslatedKey key;
    key.text = utf8Text(state, keycode);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
    const xkb_keysym_t *syms = nullptr;
    if (layout != XKB_LAYOUT_INVALID &&
        xkb_keymap_key_get_syms_by_level(m_xkb->keymap, keycode, layout, 0, &syms) == 1) {
        key.unmodifiedKeysym = syms[0];
        key.name = keyName(syms[0]);
    }
    const auto active = [state](const char *name) {
        return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    key.shift = active(XKB_MOD_NAME_SHIFT);
    key.control = active(XKB_MOD_NAME_CTRL);
    key.alt = active(XKB_MOD_NAME_ALT);
    key.super = active(XKB_MOD_NAME_LOGO);
    xkb_state_update_key(state, keycode, XKB_KEY_DOWN);
    return key;
}

void X11KeyTranslator::release(quint32 keycode)
{
    readEvents();
    if (isRunning())
        xkb_state_update_key(m_xkb->state, keycode, XKB_KEY_UP);
}

void X11KeyTranslator::readEvents()
{
    bool reload = false;
    while (m_xkb) {
        XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(m_xkb->connection));
        if (!event)
            break;
        if ((event->response_type & 0x7f) != m_xkb->firstEvent)
            continue;
        // Every XKB event carries its own kind in the second byte.
        const quint8 kind = reinterpret_cast<const quint8 *>(event.get())[1];
        if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) {
            reload = true;
            continue;
        }
        if (kind != XCB_XKB_STATE_NOTIFY || !m_xkb->state)
            continue;
        const auto *notify = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event.get());
        // Changes caused by keys are followed from the keys themselves, in their order;
        // only those made by programs (a layout switcher locking a group) are taken
        // from here. Keys held now stay as they are.
        if (notify->eventType == coreKeyPress || notify->eventType == coreKeyRelease)
            continue;
        xkb_state *state = m_xkb->state;
        xkb_state_update_mask(state, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                              notify->latchedMods, notify->lockedMods,
                              xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_DEPRESSED),
                              xkb_layout_index_t(notify->latchedGroup), notify->lockedGroup);
    }
    if (m_xkb && xcb_connection_has_error(m_xkb->connection)) {
        qCWarning(lcKeyTranslator) << "Lost the X display: keys can no longer be read";
        m_xkb.reset();
        return;
    }
    if (reload)
        reloadKeymap();
}

void X11KeyTranslator::reloadKeymap()
{
    xkb_keymap *keymap = xkb_x11_keymap_new_from_device(m_xkb->context, m_xkb->connection,
                                                        m_xkb->device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        qCWarning(lcKeyTranslator) << "Cannot read the new keyboard mapping; keeping the old one";
        return;
    }
    xkb_state *state = stateFromServer(keymap, m_xkb->connection, m_xkb->device);
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    xkb_state_unref(m_xkb->state);
    xkb_keymap_unref(m_xkb->keymap);
    m_xkb->keymap = keymap;
    m_xkb->state = state;
}
