#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every component's error. Views show userFacingMessage(); what() carries
// the same text for logs and test failures.
class OrveloError : public std::exception
{
public:
    explicit OrveloError(QString message);

    virtual QString userFacingMessage() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// What an error says, for the log: its what(), or "unknown error" for a throw of
// something else.
QString describeError(const std::exception_ptr &error);

// Whether `error` holds an exception of type E (or derived from it); false for none.
template<typename E>
bool holdsError(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}
