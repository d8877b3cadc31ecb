#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include <QWidget>

class Clock;
class PermissionChecker;
class PermissionProbe;
class PermissionSetupRow;

// The panel that lists the two accesses capture and activity monitoring need (screen
// recording, then accessibility), each granted or with a "Grant Access" button that
// hands the request to the checker. While shown it re-reads both states every two
// seconds; a click never reads them itself, so a grant shows at the next re-read.
// Whether the panel stays on screen once both are granted is its container's choice.
class PermissionSetupView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds refreshInterval{2000};

    // Without a clock the system clock times the re-reads. An injected clock must
    // outlive the view's last pending sleep.
    PermissionSetupView(PermissionProbe &probe, PermissionChecker &checker, Clock *clock = nullptr,
                        QWidget *parent = nullptr);
    ~PermissionSetupView() override;

    bool screenRecordingGranted() const { return m_screenRecording; }
    bool accessibilityGranted() const { return m_accessibility; }
    // Whether the two-second re-reading runs (only while the panel is shown).
    bool isRefreshing() const { return m_refreshing; }

    // Reads both states now and redraws the rows that changed.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startRefreshing();
    void stopRefreshing();

    PermissionProbe &m_probe;
    std::shared_ptr<Clock> m_ownClock;
    Clock *m_clock;
    PermissionSetupRow *m_screenRecordingRow;
    PermissionSetupRow *m_accessibilityRow;
    bool m_screenRecording = false;
    bool m_accessibility = false;
    bool m_refreshing = false;
    std::stop_source m_refresh;
};
