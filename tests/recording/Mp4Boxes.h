#pragma once

#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

// The top-level boxes of an MP4 in file order, read by a few lines of Python rather
// than by libav, which wrote them.
inline QStringList topLevelBoxes(const QString &path)
{
    const ToolRun run = runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import struct, sys
f = open(sys.argv[1], 'rb'); names = []
while True:
    head = f.read(8)
    if len(head) < 8: break
    size, name = struct.unpack('>I4s', head)
    if size == 1:
        size = struct.unpack('>Q', f.read(8))[0]; f.seek(size - 16, 1)
    elif size == 0: break
    else: f.seek(size - 8, 1)
    names.append(name.decode('latin-1'))
print(' '.join(names))
)"),
                                                            path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QString::fromUtf8(run.output).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
