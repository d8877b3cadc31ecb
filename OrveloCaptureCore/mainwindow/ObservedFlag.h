#pragma once

#include <QObject>

#include <functional>

// A Boolean that another part of the application owns, seen from a view: its current
// value, and a way to hear of its changes for as long as a context object lives.
// An empty flag stands for a part that is not there; it reads false.
struct ObservedFlag
{
    std::function<bool()> read;
    // Calls `changed` after every change until `context` is destroyed.
    std::function<void(QObject *context, std::function<void()> changed)> observe;

    bool isSet() const { return bool(read); }
    bool value() const { return read ? read() : false; }
    void observeFrom(QObject *context, std::function<void()> changed) const
    {
        if (observe)
            observe(context, std::move(changed));
    }
};
