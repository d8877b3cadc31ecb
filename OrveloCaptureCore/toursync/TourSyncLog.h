#pragma once

#include <QLoggingCategory>

// One category for the whole sync of tours: the engine, the uploader and the upload store.
Q_DECLARE_LOGGING_CATEGORY(lcTourSync)
