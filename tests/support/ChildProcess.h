#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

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
