#include "api/UserFacingMessage.h"

#include "api/JsonEncodingError.h"
#include "api/NetworkError.h"
#include "api/OdooError.h"
#include "foundation/RecordCodec.h"

namespace {
const QString somethingWentWrong = QStringLiteral("Something went wrong. Please try again.");
}

QString userFacingMessage(const std::exception &error)
{
    if (const auto *network = dynamic_cast<const NetworkError *>(&error))
        return network->userFacingMessage();
    if (const auto *odoo = dynamic_cast<const OdooError *>(&error))
        return odoo->userFacingMessage();
    // Coding failures describe keys and types, which mean nothing to the user.
    if (dynamic_cast<const DecodingError *>(&error) ||
        dynamic_cast<const JsonEncodingError *>(&error))
        return somethingWentWrong;
    if (const auto *own = dynamic_cast<const OrveloError *>(&error)) {
        const QString message = own->userFacingMessage();
        return message.isEmpty() ? somethingWentWrong : message;
    }
    return somethingWentWrong;
}

QString userFacingMessage(const std::exception_ptr &error)
{
    if (!error)
        return somethingWentWrong;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userFacingMessage(e);
    } catch (...) {
        return somethingWentWrong;
    }
}
