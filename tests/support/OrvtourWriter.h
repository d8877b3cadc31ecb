#pragma once

#include "support/ToolRun.h"

#include <QJsonObject>
#include <QString>

// Writes a SOP file at `path` with Python's plistlib, from the tour description that
// tests/toursync/fixtures/write_orvtour.py takes: what the application reads was
// written by code it does not share.
ToolRun writeOrvtour(const QString &path, const QJsonObject &tour);
