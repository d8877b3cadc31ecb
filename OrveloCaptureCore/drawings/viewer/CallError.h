#pragma once

#include "drawings/JsonValue.h"

#include <variant>

#include <QString>
#include <QtGlobal>

// Why a call of the markup editor page failed: a sentence for the user and an HTTP-like
// status, both handed to the page in the call's reply.
struct CallError
{
    QString message;
    qint64 status = 0;
    friend bool operator==(const CallError &, const CallError &) = default;
};

// What a page call gives: its result, or why it failed.
using CallOutcome = std::variant<JsonValue, CallError>;
