#pragma once

#include "foundation/OrveloError.h"

// A request body that JSON cannot carry (a real number that is not finite). Thrown
// before anything is sent.
class JsonEncodingError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};
