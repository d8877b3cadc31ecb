#pragma once

#include <QString>

// Libraries that would cost every start (FFmpeg, Tesseract) live in modules the
// application opens on the first use of their feature, from the module folder beside its
// executable: <bindir>/../lib/orvelo/modules. A module exports one C function that
// returns its table of entry points, whose first member is the table's version. A module
// that is missing, fails to load or has another version leaves that feature unavailable
// and nothing else.
namespace FeatureModule {

// The folder modules are opened from.
QString folder();

// For tests: open modules from `path` from now on (empty: the default folder again),
// forgetting what was asked before. Tables already handed out stay valid.
void setFolderForTesting(const QString &path);

// The table `entryPoint` of module lib<name>.so returns, when its first int is `version`;
// null otherwise (the reason is logged once). The answer stands for the rest of the
// process (until setFolderForTesting), and a loaded module is never unloaded. Any thread
// may call it.
const void *open(const char *name, const char *entryPoint, int version);

// What a feature whose module is missing tells the user: "<feature> is not available:
// its module could not be loaded."
QString unavailableMessage(const QString &feature);

} // namespace FeatureModule

// The entry point's declaration in a module: `extern "C" ORVELO_MODULE_ENTRY const T *f();`
#define ORVELO_MODULE_ENTRY __attribute__((visibility("default")))
