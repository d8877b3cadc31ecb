#pragma once

#include <memory>

#include <QString>

class QProcess;

// A real compositing manager (xcompmgr) as a child of the test, for tests of windows
// that must blend with what lies beneath; X11TestDesktop::startCompositing only
// redirects. Stopped, and waited out, when destroyed.
class CompositingManager
{
public:
    CompositingManager();
    ~CompositingManager();
    CompositingManager(const CompositingManager &) = delete;
    CompositingManager &operator=(const CompositingManager &) = delete;

    // Returns once isCompositingManagerRunning() says so; false (with why in error())
    // when it does not start or another manager already runs.
    bool start(int timeoutMs = 5000);
    // Returns once no manager runs any more: false when one still does after a while.
    bool stop();
    QString error() const { return m_error; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
