#pragma once

#include "foundation/OrveloError.h"

#include <cstddef>
#include <exception>
#include <type_traits>
#include <utility>

#include <QString>

// Libraries that would cost every start (FFmpeg, Tesseract, libheif, the sound server's
// client, the speech decoder) live in modules the application opens on the first use of
// their feature, from the module folder beside its executable:
// <bindir>/../lib/orvelo/modules. A module exports one C function that returns its table
// of entry points, whose first member is the table's version. A module that is missing,
// fails to load or has another version leaves that feature unavailable and nothing else.
//
// Every table has one shape:
//
//     struct SomeModule
//     {
//         static constexpr FeatureModule::Identity identity{"OrveloSome", "orveloSomeModule", 1};
//         int version;
//         ... entry points ...
//     };
//
// and the module defines `const SomeModule table{SomeModule::identity.version, ...};` and
// `ORVELO_MODULE_TABLE(orveloSomeModule, table)`.
namespace FeatureModule {

// What names a module: its file lib<name>.so, the function returning its table, and the
// version of the table the application expects.
struct Identity
{
    const char *name;
    const char *entryPoint;
    int version;
};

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

// The table of the module `Table` names, or null when it cannot be had.
template <typename Table> const Table *table()
{
    static_assert(std::is_standard_layout_v<Table> && offsetof(Table, version) == 0,
                  "a module's table begins with its version");
    return static_cast<const Table *>(
        open(Table::identity.name, Table::identity.entryPoint, Table::identity.version));
}

// The table, or the error `makeError(unavailableMessage(feature))` thrown.
template <typename Table, typename MakeError>
const Table &required(const QString &feature, MakeError makeError)
{
    if (const Table *found = table<Table>())
        return *found;
    throw makeError(unavailableMessage(feature));
}

// Inside a module, for a call whose failure must not cross the module's edge as an
// exception: runs `work`, and returns false with what it threw as `failure`.
template <typename Work> bool succeeds(Work &&work, QString &failure) noexcept
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const OrveloError &error) {
        failure = error.userFacingMessage();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("An unexpected error occurred.");
    }
    return false;
}

} // namespace FeatureModule

// A module's one exported function `entryPoint` (its identity's), returning its table.
#define ORVELO_MODULE_TABLE(entryPoint, table)                                                     \
    extern "C" __attribute__((visibility("default"))) const void *entryPoint()                     \
    {                                                                                              \
        return &(table);                                                                           \
    }
