#include "screenrecording/RecordingTargets.h"

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureHelpers.h"
#include "capture/SourcePickerOverlay.h"
#include "capture/SourcePickerOverlayController.h"
#include "capture/UserAppWindows.h"
#include "foundation/Clock.h"
#include "foundation/OrveloError.h"

#include <coroutine>
#include <stop_token>
#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// After a picker closes, the desktop needs a moment to repaint what it covered, or the
// first frames would show the picker.
constexpr auto settleAfterPick = 150ms;

const QString recordVerb = QStringLiteral("Record");

QCoro::Task<std::optional<RecordingTarget>> noTarget()
{
    co_return std::nullopt;
}

} // namespace

// One picker's answer: a source of its kind, or nothing, given once by whichever comes
// first of a pick, a cancel and the picker leaving the screen some other way. The
// waiting coroutine resumes from the event loop, never inside the picker's own calls.
struct RecordingTargets::Pick
{
    SourcePickerOverlay overlay;
    std::optional<ScreenDisplay> display;
    std::optional<ScreenWindow> window;
    std::optional<ScreenApplication> application;
    bool answered = false;
    bool picked = false;
    std::coroutine_handle<> waiter;

    static void answer(const std::shared_ptr<Pick> &pick, bool isPick)
    {
        if (pick->answered)
            return;
        pick->answered = true;
        pick->picked = isPick;
        QTimer::singleShot(0, QCoreApplication::instance(), [pick] {
            if (const std::coroutine_handle<> resumed = std::exchange(pick->waiter, {}))
                resumed.resume();
        });
    }

    // Awaitables may be copied on their way in: each copy shares the one answer.
    struct Answer
    {
        std::shared_ptr<Pick> pick;
        bool await_ready() const noexcept { return pick->answered; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { pick->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

void RecordingTargetSources::fill(RecordingCoordinator::Dependencies &dependencies) const
{
    dependencies.displayUnderPointer = displayUnderPointer;
    dependencies.region = region;
    dependencies.pickDisplay = pickDisplay;
    dependencies.pickWindow = pickWindow;
    dependencies.pickApplication = pickApplication;
}

RecordingTargets::RecordingTargets(CaptureEngine &engine, Clock &clock, QObject *parent)
    : QObject(parent), m_engine(engine), m_clock(clock),
      m_sourcePicker(std::make_unique<SourcePickerOverlayController>())
{
}

RecordingTargets::~RecordingTargets() = default;

RecordingTargetSources RecordingTargets::sources()
{
    using Finder = QCoro::Task<std::optional<RecordingTarget>> (RecordingTargets::*)();
    const QPointer<RecordingTargets> self(this);
    const auto source = [self](Finder finder) -> RecordingTargetSource {
        return [self, finder]() { return self ? (self.data()->*finder)() : noTarget(); };
    };
    return RecordingTargetSources{
        source(&RecordingTargets::displayUnderPointer), source(&RecordingTargets::region),
        source(&RecordingTargets::pickDisplay), source(&RecordingTargets::pickWindow),
        source(&RecordingTargets::pickApplication)};
}

CaptureEntryPoints::ScreenLayout RecordingTargets::screenLayout() const
{
    return m_screenLayout ? m_screenLayout() : CaptureEntryPoints::currentScreenLayout();
}

std::optional<QRect> RecordingTargets::screenFrame(const ScreenDisplay &display,
                                                   const CaptureEntryPoints::ScreenLayout &layout)
{
    for (const QRect &screen : layout.screens) {
        if (screen == display.frame)
            return screen;
    }
    return std::nullopt;
}

std::optional<ScreenDisplay> RecordingTargets::applicationDisplay(const ShareableContent &content,
                                                                  qint64 processID)
{
    for (const ScreenDisplay &display : content.displays) {
        for (const ScreenWindow &window : content.windows) {
            if (window.owningApplication && window.owningApplication->processID == processID &&
                display.frame.intersects(window.frame))
                return display;
        }
    }
    if (content.displays.isEmpty())
        return std::nullopt;
    return content.displays.first();
}

RecordingTarget RecordingTargets::displayTarget(const ScreenDisplay &display) const
{
    RecordingTarget target;
    target.stream.kind = FrameStreamTarget::Kind::Display;
    target.stream.display = display;
    target.frameRect = display.frame;
    target.contentRect = screenFrame(display, screenLayout());
    return target;
}

// Display under the pointer

QCoro::Task<std::optional<RecordingTarget>> RecordingTargets::displayUnderPointer()
{
    const QPointer<RecordingTargets> self(this);
    const std::optional<QPoint> pointer = m_engine.screen().pointerPosition();
    // A failed listing is reported as it is.
    const QList<ScreenDisplay> displays = co_await m_engine.listDisplays();
    if (!self)
        co_return std::nullopt;
    if (displays.isEmpty())
        throw OrveloError(noDisplayMessage);
    std::optional<ScreenDisplay> display;
    if (pointer)
        display = CaptureHelpers::displayContaining(displays, QPointF(*pointer));
    co_return displayTarget(display.value_or(displays.first()));
}

// Region

QCoro::Task<std::optional<RecordingTarget>> RecordingTargets::region()
{
    const QPointer<RecordingTargets> self(this);
    std::optional<QRectF> rect;
    if (m_selectRegion) {
        rect = co_await m_selectRegion();
    } else {
        rect = co_await CaptureEntryPoints::selectRegionSnappingToWindows(m_engine);
    }
    if (!self || !rect)
        co_return std::nullopt;

    const QList<ScreenDisplay> displays = co_await m_engine.listDisplays();
    if (!self)
        co_return std::nullopt;
    const std::optional<CaptureEntryPoints::RegionTarget> found =
        CaptureEntryPoints::regionTarget(*rect, screenLayout(), displays);
    if (!found)
        throw OrveloError(noDisplayMessage);

    // The stream reads global coordinates; the frames take the region's size, measured
    // from its screen's top-left corner.
    RecordingTarget target;
    target.stream.kind = FrameStreamTarget::Kind::Region;
    target.stream.display = found->display;
    target.stream.region = rect->toRect();
    target.frameRect = found->localRect.toRect();
    target.contentRect = rect->toRect();
    target.isRegion = true;
    co_return target;
}

// Pickers

QCoro::Task<bool> RecordingTargets::awaitPick(std::shared_ptr<Pick> pick)
{
    const QPointer<RecordingTargets> self(this);
    SourcePickerOverlay overlay = std::exchange(pick->overlay, {});
    // Each answers before close(), whose onClosed would otherwise answer first.
    overlay.onDisplay = [self, pick](const ScreenDisplay &display) {
        pick->display = display;
        Pick::answer(pick, true);
        if (self)
            self->m_sourcePicker->close();
    };
    overlay.onWindow = [self, pick](const ScreenWindow &window) {
        pick->window = window;
        Pick::answer(pick, true);
        if (self)
            self->m_sourcePicker->close();
    };
    overlay.onApplication = [self, pick](const ScreenApplication &application) {
        pick->application = application;
        Pick::answer(pick, true);
        if (self)
            self->m_sourcePicker->close();
    };
    overlay.onCancel = [self, pick] {
        Pick::answer(pick, false);
        if (self)
            self->m_sourcePicker->close();
    };
    overlay.onClosed = [pick] { Pick::answer(pick, false); };
    m_sourcePicker->present(std::move(overlay));

    Pick::Answer answer{pick};
    co_await answer;
    if (!self || !pick->picked)
        co_return false;
    Clock &clock = m_clock;
    const std::stop_token noStop;
    const auto settle = settleAfterPick;
    co_await clock.sleep(settle, noStop);
    co_return static_cast<bool>(self);
}

QCoro::Task<std::optional<RecordingTarget>> RecordingTargets::pickDisplay()
{
    const QPointer<RecordingTargets> self(this);
    QList<ScreenDisplay> displays;
    try {
        displays = co_await m_engine.listDisplays();
    } catch (...) {
        // As if there were none: the display under the pointer asks again and reports.
    }
    if (!self)
        co_return std::nullopt;
    if (displays.size() < 2) {
        std::optional<RecordingTarget> target = co_await displayUnderPointer();
        co_return target;
    }

    auto pick = std::make_shared<Pick>();
    pick->overlay.prompt = QStringLiteral("Select the monitor you want to record");
    pick->overlay.verb = recordVerb;
    pick->overlay.kind = SourcePickerKind::Display;
    pick->overlay.displays = displays;
    const bool picked = co_await awaitPick(pick);
    if (!self || !picked || !pick->display)
        co_return std::nullopt;
    co_return displayTarget(*pick->display);
}

QCoro::Task<std::optional<RecordingTarget>> RecordingTargets::pickWindow()
{
    const QPointer<RecordingTargets> self(this);
    ShareableContent content;
    try {
        content = co_await m_engine.shareableContent(true, true);
    } catch (...) {
        // An empty picker: the user can only cancel.
    }
    if (!self)
        co_return std::nullopt;

    auto pick = std::make_shared<Pick>();
    pick->overlay.prompt = QStringLiteral("Select the window you want to record");
    pick->overlay.verb = recordVerb;
    pick->overlay.kind = SourcePickerKind::Window;
    pick->overlay.windows = userAppWindows(content.windows);
    const bool picked = co_await awaitPick(pick);
    if (!self || !picked || !pick->window)
        co_return std::nullopt;

    // A window is recorded on its own, but only where a display can be recorded.
    QList<ScreenDisplay> displays;
    try {
        displays = co_await m_engine.listDisplays();
    } catch (...) {
        throw OrveloError(noDisplayMessage);
    }
    if (!self)
        co_return std::nullopt;
    if (displays.isEmpty())
        throw OrveloError(noDisplayMessage);

    RecordingTarget target;
    target.stream.kind = FrameStreamTarget::Kind::Window;
    target.stream.window = *pick->window;
    target.frameRect = pick->window->frame;
    target.contentRect = pick->window->frame;
    co_return target;
}

QCoro::Task<std::optional<RecordingTarget>> RecordingTargets::pickApplication()
{
    const QPointer<RecordingTargets> self(this);
    const QList<PickerApp> applications = co_await CaptureCoordinator::listApplications(m_engine);
    if (!self)
        co_return std::nullopt;

    auto pick = std::make_shared<Pick>();
    pick->overlay.prompt = QStringLiteral("Select the application you want to record");
    pick->overlay.verb = recordVerb;
    pick->overlay.kind = SourcePickerKind::Application;
    pick->overlay.apps = applications;
    const bool picked = co_await awaitPick(pick);
    if (!self || !picked || !pick->application)
        co_return std::nullopt;

    // A failed listing is reported as it is.
    const ShareableContent content = co_await m_engine.shareableContent(false, true);
    if (!self)
        co_return std::nullopt;
    const qint64 processID = pick->application->processID;
    const std::optional<ScreenDisplay> display = applicationDisplay(content, processID);
    if (!display)
        throw OrveloError(noDisplayMessage);

    RecordingTarget target = displayTarget(*display);
    target.stream.kind = FrameStreamTarget::Kind::Application;
    target.stream.processID = processID;
    co_return target;
}
