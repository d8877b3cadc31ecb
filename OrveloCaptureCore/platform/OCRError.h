#pragma once

#include "foundation/OrveloError.h"

// Text recognition could not read an image: no recognition model loads, the image is
// empty or too large, or the recogniser failed.
class OCRError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};
