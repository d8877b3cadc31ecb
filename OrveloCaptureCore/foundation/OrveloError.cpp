#include "OrveloError.h"

OrveloError::OrveloError(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

QString describeError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
