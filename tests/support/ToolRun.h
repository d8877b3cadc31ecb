#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An outside program run to completion, for tests that cross-check with tools
// nobody here wrote (secret-tool, xdotool, python3).
struct ToolRun
{
    int exitCode = -1; // -1 when it crashed or did not finish in time
    QByteArray output; // standard output only
    QByteArray errors; // standard error
};

ToolRun runTool(const QString &program, const QStringList &arguments,
                const QByteArray &input = {}, int timeoutMs = 30000);

// The standard output of `program`, run while this process keeps serving its event
// loop (a clipboard owned here has to answer the reader); empty when it did not end
// within 10 s.
QByteArray readServingEvents(const QString &program, const QStringList &arguments);
