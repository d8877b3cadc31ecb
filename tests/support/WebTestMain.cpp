#include "drawings/viewer/DrawingEditorScheme.h"

// Suites that show the markup editor in their own process: as the viewer process does,
// the scheme is made known before the application object.
void orveloBeforeTestApplication()
{
    DrawingEditorScheme::registerBeforeApplication();
}
