#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

// A second process of the running test executable, for tests that cross processes
// (two settings writers, a bus sender). Register the child's body at file scope:
//
//   ORVELO_TEST_CHILD(postLoggedOut) { ...; return 0; }
//
// and run it with runChild("postLoggedOut", {...}).

using ChildMain = std::function<int(const QStringList &args)>;

struct ChildRegistration
{
    ChildRegistration(const char *name, ChildMain body);
};

int runRegisteredChild(const QString &name, const QStringList &args);

struct ChildResult
{
    int exitCode = -1;
    QByteArray output; // standard output and standard error, merged
};

// Runs the child to completion (or kills it after `timeoutMs`).
ChildResult runChild(const QString &name, const QStringList &args = {}, int timeoutMs = 30000);

// Starts the child in `process` and returns at once, for a test that talks to it over
// its standard input and output; the caller sets the channels up first.
void startChild(QProcess &process, const QString &name, const QStringList &args = {});

// A child the test starts and then drives: it waits for lines the child prints (while
// the test's own event loop keeps running, so servers in the test go on answering the
// child) and can kill it with SIGKILL at any moment, as a crash or a power cut would.
// The child is killed when the object goes, if it still runs.
class ControlledChild
{
public:
    explicit ControlledChild(const QString &name, const QStringList &args = {});
    ~ControlledChild();
    ControlledChild(const ControlledChild &) = delete;
    ControlledChild &operator=(const ControlledChild &) = delete;

    // The next line of the child's standard output that begins with `prefix` (lines
    // before it are passed over), without its line break; none when the child ends or
    // `timeoutMs` passes first.
    std::optional<QString> waitForLine(const QString &prefix, int timeoutMs = 30000);
    // Kills the child with SIGKILL and waits until it is gone.
    void kill9();
    // Waits for the child to end by itself; its exit code, or -1 when it crashed, was
    // killed or did not end in time.
    int waitForExit(int timeoutMs = 30000);
    bool isRunning() const;
    // Everything the child wrote so far to standard output and to standard error.
    QByteArray output() const { return m_output; }
    QByteArray errors() const { return m_errors; }

private:
    void readOutput();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    QByteArray m_errors;
    // Start of the output not yet looked at by waitForLine.
    qsizetype m_consumed = 0;
};

// A child tells its parent what happened as "key=value" lines on standard output;
// the parent reads them back with reportedFields (the last value of a key wins).
void reportToParent(const char *key, const QString &value);
QMap<QString, QString> reportedFields(const QByteArray &output);

// For a child that posted on the session bus: waits until the bus has routed what it
// posted, prints "posted" for the parent, then stays on the bus until the parent
// closes its standard input (receivers accept notifications only from connections
// still on the bus).
void reportPostedAndStayOnBus();

#define ORVELO_TEST_CHILD(name)                                                                    \
    static int name##_childBody(const QStringList &args);                                          \
    static const ChildRegistration name##_childRegistration(#name, &name##_childBody);             \
    static int name##_childBody([[maybe_unused]] const QStringList &args)
