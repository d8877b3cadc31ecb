#pragma once

#include "OrveloError.h"

#include <atomic>
#include <memory>

// Thrown by work that stopped because its caller cancelled it.
class CancelledError : public OrveloError
{
public:
    CancelledError() : OrveloError(QStringLiteral("The operation was cancelled.")) {}
};

// A flag the owner of a long task raises to stop it; the task checks it between its
// steps. Copies share the flag. Safe from any thread.
class CancellationToken
{
public:
    void cancel() { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }
    // Throws CancelledError once cancelled.
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancelledError();
    }

private:
    std::shared_ptr<std::atomic_bool> m_flag = std::make_shared<std::atomic_bool>(false);
};
