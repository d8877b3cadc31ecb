#include "platform/GlobalHotkeys.h"

#include "platform/X11KeyMap.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <vector>

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSocketNotifier>

Q_LOGGING_CATEGORY(lcGlobalHotkeys, "com.orvelo.capture.GlobalHotkeys")

namespace {

constexpr quint8 badAccessError = 10;

// Without detectable auto-repeat a held key arrives as press, release, press...;
// with it, as repeated presses. Either way a press of a key already down within this
// long of its last press is a repeat. The bound also keeps a release lost to another
// program's keyboard grab from blocking the shortcut for good.
constexpr quint32 repeatWindowMs = 2500;

struct EventDeleter
{
    void operator()(xcb_generic_event_t *event) const { std::free(event); }
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

template <typename T> struct ReplyPtr : std::unique_ptr<T, decltype(&std::free)>
{
    explicit ReplyPtr(T *reply) : std::unique_ptr<T, decltype(&std::free)>(reply, &std::free) {}
};

struct Grab
{
    quint16 keyCode;
    quint64 modifiers;
    QList<xcb_keycode_t> keycodes;
    quint16 xModifiers;
};

} // namespace

struct GlobalHotkeys::Private
{
    xcb_connection_t *connection = nullptr;
    xcb_key_symbols_t *keySymbols = nullptr;
    xcb_window_t root = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier;
    bool detectableAutoRepeat = false;

    quint16 altMask = XCB_MOD_MASK_1;
    quint16 superMask = XCB_MOD_MASK_4;
    quint16 numLockMask = 0;
    quint16 scrollLockMask = 0;

    QList<Grab> grabs;
    // Keys pressed and not yet released, with the time of their last press.
    QHash<xcb_keycode_t, quint32> held;

    ~Private()
    {
        notifier.reset();
        if (keySymbols)
            xcb_key_symbols_free(keySymbols);
        if (connection)
            xcb_disconnect(connection);
    }

    bool connected() const { return connection && !xcb_connection_has_error(connection); }

    void enableDetectableAutoRepeat()
    {
        const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
        if (!xkb || !xkb->present)
            return;
        ReplyPtr use(xcb_xkb_use_extension_reply(
            connection,
            xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr));
        if (!use || !use->supported)
            return;
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        ReplyPtr flags(xcb_xkb_per_client_flags_reply(
            connection,
            xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
            nullptr));
        detectableAutoRepeat = flags && (flags->value & flag);
    }

    // Which of Mod1-Mod5 carry Alt, Super, Num Lock and Scroll Lock on this keyboard.
    void readModifierMapping()
    {
        altMask = XCB_MOD_MASK_1;
        superMask = XCB_MOD_MASK_4;
        numLockMask = 0;
        scrollLockMask = 0;
        ReplyPtr mapping(xcb_get_modifier_mapping_reply(
            connection, xcb_get_modifier_mapping(connection), nullptr));
        if (!mapping)
            return;
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        bool altFound = false;
        bool superFound = false;
        // Shift, Lock and Control (indices 0-2) are fixed; Mod1-Mod5 vary.
        for (int modifier = 3; modifier < 8; ++modifier) {
            const auto mask = quint16(1u << modifier);
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + k];
                if (keycode == 0)
                    continue;
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t sym =
                        xcb_key_symbols_get_keysym(keySymbols, keycode, column);
                    if (sym == XK_Num_Lock)
                        numLockMask = mask;
                    else if (sym == XK_Scroll_Lock)
                        scrollLockMask = mask;
                    else if (!altFound && (sym == XK_Alt_L || sym == XK_Alt_R)) {
                        altMask = mask;
                        altFound = true;
                    } else if (!superFound && (sym == XK_Super_L || sym == XK_Super_R)) {
                        superMask = mask;
                        superFound = true;
                    }
                }
            }
        }
    }

    quint16 xModifiersFor(quint64 modifiers) const
    {
        quint16 x = 0;
        if (modifiers & VirtualModifier::shift)
            x |= XCB_MOD_MASK_SHIFT;
        if (modifiers & VirtualModifier::command)
            x |= XCB_MOD_MASK_CONTROL;
        if (modifiers & VirtualModifier::option)
            x |= altMask;
        if (modifiers & VirtualModifier::control)
            x |= superMask;
        return x;
    }

    quint16 lockMasks() const { return quint16(XCB_MOD_MASK_LOCK | numLockMask | scrollLockMask); }

    // The modifier states under which a press must still count: the combination with
    // every mix of the lock modifiers that it does not itself use.
    QList<quint16> lockVariants(quint16 xModifiers) const
    {
        QList<quint16> locks;
        for (quint16 lock : {quint16(XCB_MOD_MASK_LOCK), numLockMask, scrollLockMask}) {
            if (lock && !(lock & xModifiers) && !locks.contains(lock))
                locks.append(lock);
        }
        QList<quint16> variants;
        for (int subset = 0; subset < (1 << locks.size()); ++subset) {
            quint16 variant = xModifiers;
            for (int i = 0; i < locks.size(); ++i) {
                if (subset & (1 << i))
                    variant |= locks[i];
            }
            variants.append(variant);
        }
        return variants;
    }

    QList<xcb_keycode_t> keycodesFor(quint32 keysym) const
    {
        QList<xcb_keycode_t> result;
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(keySymbols, keysym);
        for (xcb_keycode_t *code = codes; code && *code != XCB_NO_SYMBOL; ++code) {
            if (!result.contains(*code))
                result.append(*code);
        }
        std::free(codes);
        return result;
    }

    // Grabs every key and lock variant; on the first refusal releases what it took.
    GrabResult grabKeys(const QList<xcb_keycode_t> &keycodes, quint16 xModifiers)
    {
        std::vector<std::pair<xcb_keycode_t, quint16>> taken;
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t keycode : keycodes) {
            for (quint16 variant : lockVariants(xModifiers)) {
                cookies.push_back(xcb_grab_key_checked(connection, 1, root, variant, keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                taken.emplace_back(keycode, variant);
            }
        }
        bool refused = false;
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
                if (error->error_code != badAccessError)
                    qCWarning(lcGlobalHotkeys)
                        << "Key grab failed with X error" << int(error->error_code);
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Only our successful grabs are released: an ungrab never touches another
            // client's grab.
            for (const auto &[keycode, variant] : taken)
                xcb_ungrab_key(connection, keycode, root, variant);
            sync();
            return GrabResult::HeldByAnotherProgram;
        }
        return GrabResult::Grabbed;
    }

    void ungrabKeys(const Grab &grab)
    {
        for (xcb_keycode_t keycode : grab.keycodes) {
            for (quint16 variant : lockVariants(grab.xModifiers))
                xcb_ungrab_key(connection, keycode, root, variant);
            held.remove(keycode);
        }
    }

    // Waits until the server has handled every request sent so far, so that a
    // released combination is free for other programs once ungrab() returns.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    qsizetype indexOf(quint16 keyCode, quint64 modifiers) const
    {
        for (qsizetype i = 0; i < grabs.size(); ++i) {
            if (grabs[i].keyCode == keyCode && grabs[i].modifiers == modifiers)
                return i;
        }
        return -1;
    }

    const Grab *grabFor(xcb_keycode_t keycode, quint16 state) const
    {
        const quint16 relevant =
            quint16((XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                     XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5) &
                    ~lockMasks());
        for (const Grab &grab : grabs) {
            if (grab.keycodes.contains(keycode) && (state & relevant) == grab.xModifiers)
                return &grab;
        }
        return nullptr;
    }
};

GlobalHotkeys::GlobalHotkeys(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qCInfo(lcGlobalHotkeys) << "No X11 display; global shortcuts are off";
        return;
    }
    int screenNumber = 0;
    d->connection = xcb_connect(nullptr, &screenNumber);
    if (!d->connected()) {
        qCWarning(lcGlobalHotkeys) << "Cannot connect to the X11 display; global shortcuts are off";
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(d->connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        qCWarning(lcGlobalHotkeys) << "The X11 display has no screen" << screenNumber;
        xcb_disconnect(d->connection);
        d->connection = nullptr;
        return;
    }
    d->root = screens.data->root;
    d->keySymbols = xcb_key_symbols_alloc(d->connection);
    d->enableDetectableAutoRepeat();
    d->readModifierMapping();

    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->connection),
                                                    QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &GlobalHotkeys::readEvents);
    // Replies read while setting up may have queued events behind them.
    QMetaObject::invokeMethod(this, &GlobalHotkeys::readEvents, Qt::QueuedConnection);
}

GlobalHotkeys::~GlobalHotkeys() = default;

bool GlobalHotkeys::isAvailable() const
{
    return d->connected();
}

GlobalHotkeys::GrabResult GlobalHotkeys::grab(quint16 keyCode, quint64 modifiers)
{
    modifiers &= VirtualModifier::significant;
    if (!isAvailable())
        return GrabResult::NoDisplay;
    if (d->indexOf(keyCode, modifiers) >= 0)
        return GrabResult::Grabbed;
    const std::optional<quint32> keysym = x11KeysymForVirtualKey(keyCode);
    if (!keysym)
        return GrabResult::UnknownKey;
    const QList<xcb_keycode_t> keycodes = d->keycodesFor(*keysym);
    if (keycodes.isEmpty())
        return GrabResult::KeyNotOnKeyboard;

    const quint16 xModifiers = d->xModifiersFor(modifiers);
    const GrabResult result = d->grabKeys(keycodes, xModifiers);
    if (result == GrabResult::Grabbed)
        d->grabs.append({keyCode, modifiers, keycodes, xModifiers});
    // Waiting for the grab replies may have read events that the socket will not
    // announce again.
    QMetaObject::invokeMethod(this, &GlobalHotkeys::readEvents, Qt::QueuedConnection);
    return result;
}

void GlobalHotkeys::ungrab(quint16 keyCode, quint64 modifiers)
{
    const qsizetype index = d->indexOf(keyCode, modifiers & VirtualModifier::significant);
    if (index < 0 || !isAvailable())
        return;
    d->ungrabKeys(d->grabs[index]);
    d->grabs.removeAt(index);
    d->sync();
    QMetaObject::invokeMethod(this, &GlobalHotkeys::readEvents, Qt::QueuedConnection);
}

void GlobalHotkeys::ungrabAll()
{
    if (isAvailable() && !d->grabs.isEmpty()) {
        for (const Grab &grab : std::as_const(d->grabs))
            d->ungrabKeys(grab);
        d->sync();
        QMetaObject::invokeMethod(this, &GlobalHotkeys::readEvents, Qt::QueuedConnection);
    }
    d->grabs.clear();
    d->held.clear();
}

bool GlobalHotkeys::isGrabbed(quint16 keyCode, quint64 modifiers) const
{
    return d->indexOf(keyCode, modifiers & VirtualModifier::significant) >= 0;
}

QString GlobalHotkeys::describe(GrabResult result)
{
    switch (result) {
    case GrabResult::Grabbed:
        return QStringLiteral("grabbed");
    case GrabResult::NoDisplay:
        return QStringLiteral("no X11 display");
    case GrabResult::UnknownKey:
        return QStringLiteral("not a key a shortcut can use");
    case GrabResult::KeyNotOnKeyboard:
        return QStringLiteral("the keyboard layout has no such key");
    case GrabResult::HeldByAnotherProgram:
        return QStringLiteral("another program already uses this shortcut");
    }
    return {};
}

void GlobalHotkeys::readEvents()
{
    if (!d->connection)
        return;
    if (xcb_connection_has_error(d->connection)) {
        if (d->notifier && d->notifier->isEnabled()) {
            qCWarning(lcGlobalHotkeys) << "Lost the X11 display; global shortcuts are off";
            d->notifier->setEnabled(false);
        }
        return;
    }

    std::vector<EventPtr> events;
    while (xcb_generic_event_t *event = xcb_poll_for_event(d->connection))
        events.emplace_back(event);

    bool mappingChanged = false;
    for (size_t i = 0; i < events.size(); ++i) {
        xcb_generic_event_t *event = events[i].get();
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS: {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            const auto last = d->held.constFind(press->detail);
            const bool repeat = last != d->held.cend() && press->time - *last < repeatWindowMs;
            d->held.insert(press->detail, press->time);
            if (repeat) {
                qCDebug(lcGlobalHotkeys) << "Ignored key repeat of keycode" << press->detail;
                break;
            }
            if (const Grab *grab = d->grabFor(press->detail, press->state))
                Q_EMIT pressed(grab->keyCode, grab->modifiers);
            break;
        }
        case XCB_KEY_RELEASE: {
            const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
            // Without detectable auto-repeat each repeat is a release and a press with
            // the same time stamp: the key stays down.
            if (i + 1 < events.size() && (events[i + 1]->response_type & ~0x80) == XCB_KEY_PRESS) {
                const auto *next = reinterpret_cast<xcb_key_press_event_t *>(events[i + 1].get());
                if (next->detail == release->detail && next->time == release->time)
                    break;
            }
            d->held.remove(release->detail);
            break;
        }
        case XCB_MAPPING_NOTIFY: {
            auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
            if (mapping->request == XCB_MAPPING_POINTER)
                break;
            xcb_refresh_keyboard_mapping(d->keySymbols, mapping);
            mappingChanged = true;
            break;
        }
        case 0: {
            const auto *error = reinterpret_cast<xcb_generic_error_t *>(event);
            qCDebug(lcGlobalHotkeys)
                << "X error" << int(error->error_code) << "on request" << int(error->major_code);
            break;
        }
        default:
            break;
        }
    }

    if (mappingChanged) {
        // Keys may have moved to other keycodes: take every combination again.
        const QList<Grab> previous = d->grabs;
        ungrabAll();
        d->readModifierMapping();
        for (const Grab &grab : previous) {
            const GrabResult result = this->grab(grab.keyCode, grab.modifiers);
            if (result != GrabResult::Grabbed)
                qCWarning(lcGlobalHotkeys).noquote()
                    << "Lost shortcut after a keyboard change:" << describe(result);
        }
    }
}
