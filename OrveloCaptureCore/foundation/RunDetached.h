#pragma once

#include <QLoggingCategory>

#include <qcoro/qcorotask.h>

// Starts `task` with nothing waiting for it, for actions a button or a timer sets off.
// What it throws is logged under `category` as "<what> failed: <error>" and goes no
// further. The task itself must check, after each of its waits, that what it works on
// still exists.
void runDetached(QCoro::Task<> task, const QLoggingCategory &category, const char *what);
