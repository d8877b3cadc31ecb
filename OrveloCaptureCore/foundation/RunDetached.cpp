#include "foundation/RunDetached.h"

#include <exception>

namespace {

// The category and the text outlive the task: categories are static, and `what` is a
// literal.
QCoro::Task<> awaitLogged(QCoro::Task<> task, const QLoggingCategory *category, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(*category, "%s failed: %s", what, error.what());
    }
}

} // namespace

void runDetached(QCoro::Task<> task, const QLoggingCategory &category, const char *what)
{
    auto running = awaitLogged(std::move(task), &category, what);
    Q_UNUSED(running);
}
