#include "tourrecording/TourRecorderCoordinator.h"

#include "capture/CaptureEngine.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/OffThread.h"
#include "platform/AccessibilityFocusWatcher.h"
#include "platform/X11DesktopWindows.h"
#include "platform/X11KeyTranslator.h"
#include "tracking/ScreenCaptureManager.h"
#include "ui/LinuxWording.h"

#include <algorithm>
#include <array>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTextBoundaryFinder>

Q_LOGGING_CATEGORY(lcTourRecorder, "com.orvelo.capture.TourRecorder")

namespace {

const QString clickAction = QStringLiteral("click");
const QString typeAction = QStringLiteral("type");
const QString shortcutAction = QStringLiteral("shortcut");

// Ladder of JPEG qualities: full size first, then half size.
constexpr std::array<int, 3> fullSizeQualities{80, 60, 40};
constexpr std::array<int, 2> halfSizeQualities{60, 40};

// The extension runs in one of these; while a page of the product's own server is the
// one it records, clicks and keys in them are its to record, not ours.
constexpr std::array<const char *, 13> extensionBrowserClasses{"google-chrome",
                                                               "google-chrome-beta",
                                                               "google-chrome-unstable",
                                                               "chromium",
                                                               "chromium-browser",
                                                               "brave-browser",
                                                               "brave-browser-beta",
                                                               "brave-browser-nightly",
                                                               "microsoft-edge",
                                                               "microsoft-edge-beta",
                                                               "microsoft-edge-dev",
                                                               "vivaldi-stable",
                                                               "opera"};

// Grapheme boundaries of the text, the start included and the end included.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        boundaries.append(at);
    return boundaries;
}

// Control characters, DEL and the private-use area never become typed text: they
// are what editing and function keys produce, not writing.
bool isTypeable(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F || (c >= 0xE000 && c <= 0xF8FF))
            return false;
    }
    return true;
}

QCoro::Task<QImage> captureActiveDisplay(std::shared_ptr<CaptureEngine> engine,
                                         std::optional<qint64> preferredProcess)
{
    auto shot = co_await engine->captureActiveDisplay(preferredProcess);
    co_return std::move(shot.first);
}

} // namespace

TourRecorderCoordinator::TourRecorderCoordinator(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_input(*dependencies.input), m_clock(*dependencies.clock),
      m_capture(std::move(dependencies.capture)), m_encoder(std::move(dependencies.encoder)),
      m_accessibility(std::move(dependencies.accessibility)),
      m_keys(std::make_unique<X11KeyTranslator>()), m_windows(std::make_unique<X11DesktopWindows>())
{
    if (!m_capture) {
        // Not a coroutine itself: the task must not depend on this function object,
        // which may go before the task ends.
        m_capture = [this](std::optional<qint64> preferredProcess) {
            return captureActiveDisplay(ownEngine(), preferredProcess);
        };
    }
    if (!m_encoder)
        m_encoder = &ImageCompressor::compressToJPEG;
    if (!m_accessibility) {
        m_accessibility = std::make_shared<AccessibilityFocusWatcher>();
        m_accessibility->start();
    }
    // Keys heard before the focus moved were meant for the field that had it: they are
    // handled before the news of the move.
    connect(m_accessibility.get(), &AccessibilityFocusWatcher::focusAboutToChange, this,
            [this] { m_input.deliverPending(); });
    connect(m_accessibility.get(), &AccessibilityFocusWatcher::focusChanged, this,
            &TourRecorderCoordinator::passwordFieldMayHaveFocus);
}

TourRecorderCoordinator::~TourRecorderCoordinator()
{
    m_input.unsubscribe(this);
}

std::shared_ptr<CaptureEngine> TourRecorderCoordinator::ownEngine()
{
    // Made on first use: without a display it throws, and a later step tries again.
    if (!m_engine)
        m_engine = std::make_shared<CaptureEngine>(makeX11ScreenCapture());
    return m_engine;
}

void TourRecorderCoordinator::startSession(const QString &sessionId,
                                           const std::optional<QString> &excludedBrowserURL,
                                           StepCallback onStep)
{
    if (m_recording)
        return;
    m_sessionId = sessionId;
    m_excludedBrowserURL = excludedBrowserURL;
    m_onStep = std::move(onStep);
    m_sequence = 0;
    m_finishedEarly.clear();
    m_handedOut = 0;
    ++m_session;
    setPaused(false);
    m_recording = true;

    if (!m_input.isRunning() && !m_input.start())
        qCWarning(lcTourRecorder) << "No input events: nothing will be recorded";
    m_input.subscribe(this);
    if (!m_keys->start())
        qCWarning(lcTourRecorder) << "Keys cannot be read: only clicks will be recorded";

    qCInfo(lcTourRecorder, "Tour recording started: %s", qUtf8Printable(sessionId));
    Q_EMIT recordingChanged(true);
}

void TourRecorderCoordinator::stopSession()
{
    if (!m_recording)
        return;
    m_recording = false;
    setPaused(false);
    m_input.unsubscribe(this);
    m_keys->stop();
    m_onStep = nullptr;
    m_sessionId.clear();
    m_sequence = 0;
    m_finishedEarly.clear();
    m_handedOut = 0;
    // Typed text not yet made into a step is dropped, not recorded.
    m_pending.clear();
    m_browserURL.reset();
    qCInfo(lcTourRecorder) << "Tour recording stopped";
    Q_EMIT recordingChanged(false);
}

void TourRecorderCoordinator::cancelSession()
{
    stopSession();
    qCInfo(lcTourRecorder) << "Tour recording cancelled — session discarded";
}

void TourRecorderCoordinator::updateBrowserContext(const std::optional<QString> &url)
{
    m_browserURL = url;
}

void TourRecorderCoordinator::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged(paused);
}

void TourRecorderCoordinator::inputEvent(const InputEvent &event)
{
    if (!m_recording)
        return;
    switch (event.kind) {
    case InputEvent::Kind::KeyPress: {
        // Every key goes through the translator, also while paused, so that the
        // modifiers it follows stay true.
        const std::optional<TranslatedKey> key = m_keys->press(event.detail);
        if (key && !event.isModifier)
            handleKey(*key);
        return;
    }
    case InputEvent::Kind::KeyRelease:
        m_keys->release(event.detail);
        return;
    case InputEvent::Kind::ButtonPress:
        if (event.detail == 1)
            handleClick();
        return;
    default:
        return;
    }
}

bool TourRecorderCoordinator::excludedBrowser(const std::optional<DesktopWindow> &window) const
{
    return window && m_excludedBrowserURL && !m_excludedBrowserURL->isEmpty() &&
           isExtensionBrowser(window->windowClass);
}

TourRecorderCoordinator::StepContext
TourRecorderCoordinator::contextOf(const std::optional<DesktopWindow> &window)
{
    if (!window)
        return {};
    return {window->applicationName, window->title, window->processId};
}

void TourRecorderCoordinator::handleKey(const TranslatedKey &key)
{
    if (m_paused)
        return;
    const std::optional<DesktopWindow> active = m_windows->activeWindow();
    if (active && X11DesktopWindows::belongsToThisProcess(*active))
        return;
    if (excludedBrowser(active))
        return;
    const StepContext context = contextOf(active);
    const auto now = std::chrono::steady_clock::now();

    const bool isShortcut = key.control || key.alt || key.super;
    const bool isCommitKey = key.unmodifiedKeysym == XKB_KEY_Return ||
                             key.unmodifiedKeysym == XKB_KEY_Tab ||
                             key.unmodifiedKeysym == XKB_KEY_Escape;
    if (isShortcut || isCommitKey)
        m_pending.noteFocusMove(now);

    // What was typed before belongs to another field; the password itself is never kept.
    if (m_accessibility->passwordFieldFocused(context.processId)) {
        commitTypedText(context);
        return;
    }
    if (isShortcut) {
        const QString shortcut = shortcutText(key.control, key.alt, key.shift, key.super, key.name);
        shortcutStep(shortcut, context);
        return;
    }
    if (isCommitKey) {
        commitTypedText(context);
        return;
    }
    if (key.unmodifiedKeysym == XKB_KEY_BackSpace) {
        m_pending.removeLast();
        return;
    }
    // Held keys repeat as the X server sends them; each repeat is typed text too.
    if (isTypeable(key.text))
        m_pending.append(key.text, now);
}

void TourRecorderCoordinator::passwordFieldMayHaveFocus()
{
    if (!m_recording || m_accessibility->focusSerial() == m_passwordFocusSerial)
        return;
    const std::optional<DesktopWindow> active = m_windows->activeWindow();
    if (m_accessibility->focusedField(active ? active->processId : std::nullopt) !=
        AccessibilityFocusWatcher::FocusedField::Password)
        return;
    // Once per focus.
    m_passwordFocusSerial = m_accessibility->focusSerial();
    m_pending.notePasswordFocus(std::chrono::steady_clock::now());
}

void TourRecorderCoordinator::handleClick()
{
    if (m_paused)
        return;
    const std::optional<PointerLocation> pointer = m_windows->pointer();
    if (!pointer)
        return;
    std::optional<DesktopWindow> window = pointer->window;
    if (window && X11DesktopWindows::belongsToThisProcess(*window))
        return;
    // Over the bare desktop the click belongs to no window; name the one in front.
    if (!window) {
        window = m_windows->activeWindow();
        if (window && X11DesktopWindows::belongsToThisProcess(*window))
            window.reset();
    }
    if (excludedBrowser(window))
        return;
    m_pending.noteFocusMove(std::chrono::steady_clock::now());
    const StepContext context = contextOf(window);
    clickStep(pointer->position, context);
}

// Text typed before a click or shortcut is a step of its own, made first; false when
// the session or the recorder ended meanwhile.
QCoro::Task<bool> TourRecorderCoordinator::committedBefore(StepContext context)
{
    if (m_pending.isEmpty())
        co_return true;
    QPointer<TourRecorderCoordinator> self(this);
    const quint64 session = m_session;
    co_await commitTypedText(context);
    co_return self && session == m_session && m_recording;
}

QCoro::Task<> TourRecorderCoordinator::clickStep(QPoint position, StepContext context)
{
    QPointer<TourRecorderCoordinator> self(this);
    const quint64 session = m_session;
    if (!co_await committedBefore(context))
        co_return;
    const qint64 sequence = ++m_sequence;

    QList<QRectF> screens;
    QRectF primary;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        primary = screen->geometry();
        screens.append(primary);
    }
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->geometry());
    }
    const auto [markerX, markerY] = markerPercents(position, screens);

    const std::optional<qint64> preferred = context.processId;
    const QString image = co_await screenshot(preferred);
    if (!self)
        co_return;

    NativeTourStep step = stepOf(sequence, image, clickAction, context);
    step.coordinates = wireCoordinates(position, primary);
    step.description = clickDescription(descriptionTarget(context.appName, context.windowTitle));
    step.markerX = markerX;
    step.markerY = markerY;
    deliver(std::move(step), session);
}

QCoro::Task<> TourRecorderCoordinator::commitTypedText(StepContext context)
{
    if (m_pending.isEmpty())
        co_return;
    QPointer<TourRecorderCoordinator> self(this);
    const PendingTypedText::Taken taken = m_pending.take(std::chrono::steady_clock::now());
    const quint64 session = m_session;
    // Reserved before the screenshot is awaited, so steps in flight together keep the
    // order of their events.
    const qint64 sequence = ++m_sequence;

    const std::optional<qint64> preferred = context.processId;
    const QString image = co_await screenshot(preferred);
    if (!self)
        co_return;
    // A commit key pressed right after a password may be heard before the news that a
    // password field has the focus; the news may come while the screenshot is made.
    const QString text = m_pending.confirmed(taken);
    if (text.isEmpty()) {
        skip(sequence, session);
        co_return;
    }

    NativeTourStep step = stepOf(sequence, image, typeAction, context);
    step.typedText = text;
    step.description =
        typeDescription(text, descriptionTarget(context.appName, context.windowTitle));
    deliver(std::move(step), session);
}

QCoro::Task<> TourRecorderCoordinator::shortcutStep(QString shortcut, StepContext context)
{
    QPointer<TourRecorderCoordinator> self(this);
    const quint64 session = m_session;
    if (!co_await committedBefore(context))
        co_return;
    const qint64 sequence = ++m_sequence;

    const std::optional<qint64> preferred = context.processId;
    const QString image = co_await screenshot(preferred);
    if (!self)
        co_return;

    NativeTourStep step = stepOf(sequence, image, shortcutAction, context);
    step.shortcut = shortcut;
    step.description =
        shortcutDescription(shortcut, descriptionTarget(context.appName, context.windowTitle));
    deliver(std::move(step), session);
}

// The parts every step has: its number, screenshot, kind and where it happened.
NativeTourStep TourRecorderCoordinator::stepOf(qint64 sequence, const QString &image, const QString &action,
                                               const StepContext &context)
{
    NativeTourStep step;
    step.sequence = sequence;
    step.screenshot = image;
    step.action = action;
    step.appName = context.appName;
    step.windowTitle = context.windowTitle;
    return step;
}

QCoro::Task<QString> TourRecorderCoordinator::screenshot(std::optional<qint64> processId)
{
    QPointer<TourRecorderCoordinator> self(this);
    QImage image;
    try {
        image = co_await m_capture(processId);
    } catch (const std::exception &e) {
        // The step still goes out, without a picture.
        qCWarning(lcTourRecorder, "Step screenshot failed: %s", e.what());
        co_return QString();
    }
    if (!self || image.isNull())
        co_return QString();
    const auto work = [image = image, encoder = m_encoder] {
        return screenshotBase64(image, encoder);
    };
    QString encoded = co_await runOffThread(work);
    co_return encoded;
}

void TourRecorderCoordinator::deliver(NativeTourStep step, quint64 session)
{
    const qint64 sequence = step.sequence;
    finish(sequence, std::move(step), session);
}

void TourRecorderCoordinator::skip(qint64 sequence, quint64 session)
{
    finish(sequence, std::nullopt, session);
}

void TourRecorderCoordinator::finish(qint64 sequence, std::optional<NativeTourStep> step, quint64 session)
{
    // A step of a session that ended (and possibly another that began since) goes
    // nowhere: it would carry the old numbering into the new session.
    if (session != m_session || !m_recording || sequence <= m_handedOut)
        return;
    m_finishedEarly[sequence] = std::move(step);
    while (!m_finishedEarly.empty() && m_finishedEarly.begin()->first == m_handedOut + 1) {
        std::optional<NativeTourStep> next = std::move(m_finishedEarly.begin()->second);
        m_finishedEarly.erase(m_finishedEarly.begin());
        ++m_handedOut;
        if (!next)
            continue;
        next->sessionId = m_sessionId;
        next->pageURL = m_browserURL;
        next->timestamp = formatInternetDateTime(m_clock.now());
        // A copy: the callback may stop the session, which clears the member.
        const StepCallback onStep = m_onStep;
        if (onStep)
            onStep(*next);
        // The callback may have ended this session, or begun another.
        if (session != m_session || !m_recording)
            return;
    }
}

QString TourRecorderCoordinator::shortcutText(bool control, bool alt, bool shift, bool super,
                                              const QString &key)
{
    // The modifier symbols the shared wording turns into Linux names in Linux order.
    QString symbols;
    if (control)
        symbols += u'⌘';
    if (alt)
        symbols += u'⌥';
    if (shift)
        symbols += u'⇧';
    if (super)
        symbols += u'⌃';
    const QString modifiers = linuxWording(symbols);
    const QString name = key.toUcs4().size() == 1 ? key.toUpper() : key;
    return modifiers.isEmpty() ? name : modifiers + u'+' + name;
}

QString TourRecorderCoordinator::descriptionTarget(const QString &appName,
                                                   const QString &windowTitle)
{
    return windowTitle.isEmpty() ? appName : windowTitle;
}

QString TourRecorderCoordinator::clickDescription(const QString &target)
{
    return QStringLiteral("Clicked in ") + target;
}

QString TourRecorderCoordinator::typeDescription(const QString &text, const QString &target)
{
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    const QString quoted = boundaries.size() > describedTypedLength
                               ? text.left(boundaries.at(describedTypedLength - 1))
                               : text;
    return QStringLiteral("Typed \"") + quoted + QStringLiteral("\" in ") + target;
}

QString TourRecorderCoordinator::shortcutDescription(const QString &shortcut, const QString &target)
{
    return QStringLiteral("Pressed ") + shortcut + QStringLiteral(" in ") + target;
}

std::pair<double, double> TourRecorderCoordinator::markerPercents(QPointF point,
                                                                  const QList<QRectF> &screens)
{
    for (const QRectF &screen : screens) {
        // Left and top edges belong to the screen, right and bottom ones to the next.
        if (screen.isEmpty() || point.x() < screen.left() || point.x() >= screen.right() ||
            point.y() < screen.top() || point.y() >= screen.bottom())
            continue;
        const double x = (point.x() - screen.left()) / screen.width() * 100.0;
        const double y = (point.y() - screen.top()) / screen.height() * 100.0;
        return {std::clamp(x, 0.0, 100.0), std::clamp(y, 0.0, 100.0)};
    }
    return {50.0, 50.0};
}

NativeTourStep::StepPoint TourRecorderCoordinator::wireCoordinates(QPointF point,
                                                                   const QRectF &primaryScreen)
{
    return {point.x() - primaryScreen.left(), primaryScreen.bottom() - point.y()};
}

std::optional<QImage> TourRecorderCoordinator::halved(const QImage &image)
{
    if (image.width() <= 1 || image.height() <= 1)
        return std::nullopt;
    return image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

QString TourRecorderCoordinator::screenshotBase64(const QImage &image, const JpegEncoder &encode)
{
    const auto fitting = [&encode](const QImage &picture, int quality) -> std::optional<QString> {
        const std::optional<QByteArray> jpeg = encode(picture, quality);
        if (!jpeg)
            return std::nullopt; // this quality failed; the next may not
        QByteArray base64 = jpeg->toBase64();
        if (base64.size() >= maxScreenshotChars)
            return std::nullopt;
        return QString::fromLatin1(base64);
    };
    if (image.isNull())
        return {};
    for (int quality : fullSizeQualities) {
        if (auto text = fitting(image, quality))
            return *text;
    }
    const std::optional<QImage> half = halved(image);
    if (!half)
        return {};
    for (int quality : halfSizeQualities) {
        if (auto text = fitting(*half, quality))
            return *text;
    }
    return {};
}

bool TourRecorderCoordinator::isExtensionBrowser(const QString &windowClass)
{
    return std::any_of(extensionBrowserClasses.begin(), extensionBrowserClasses.end(),
                       [&windowClass](const char *name) {
                           return windowClass.compare(QLatin1String(name), Qt::CaseInsensitive) ==
                                  0;
                       });
}
