#pragma once

#include <exception>

#include <QString>

// The one sentence a view shows for any failure: network errors by group, the REST
// client's errors by kind, another component's error by its own message, and a
// generic sentence for everything else (coding errors, foreign exceptions).
QString userFacingMessage(const std::exception &error);
QString userFacingMessage(const std::exception_ptr &error);
