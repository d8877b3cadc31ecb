#include "ui/InertTextDocument.h"

QVariant InertTextDocument::loadResource(int, const QUrl &)
{
    return {};
}
