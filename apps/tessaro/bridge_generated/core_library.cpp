/*
 * Pairs a symbol resolver with the description used in error messages; the process-wide instance
 * resolves through dlsym, which yields a null pointer for an unknown name.
 */
#include "apps/tessaro/bridge_generated/core_library.h"

#include <dlfcn.h>

namespace bridge {

CoreLibrary::CoreLibrary(QString description, Resolver resolver)
    : _description(std::move(description)), _resolver(std::move(resolver)) {}

CoreLibrary CoreLibrary::runningProcess() {
    return CoreLibrary(
        QStringLiteral("the running process (symbols of the executable and its loaded libraries)"),
        [](const char* name) { return dlsym(RTLD_DEFAULT, name); });
}

}  // namespace bridge
