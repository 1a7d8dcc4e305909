/*
 * Maps function numbers to handlers, refusing wrong or repeated registrations with an exception.
 * Writers lock exclusively and lookups share the lock, so functions can be added while calls run.
 */
#include "vault_core/ffi/registry.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace ffi {

void Registry::add(const FunctionInfo& function, Handler handler) {
    const FunctionInfo* known = FunctionTable::find(function.number);
    // The name is compared too, so a number that the table gives to another function is refused.
    if (known == nullptr || known->qualifiedName != function.qualifiedName) {
        throw std::logic_error("core function " + std::string(function.qualifiedName) +
                               " (number " + std::to_string(function.number) +
                               ") is not in the function table");
    }
    std::unique_lock lock(_mutex);
    // try_emplace leaves an existing entry as it is, so the first handler stays in force when a
    // second one is refused.
    if (!_entries.try_emplace(function.number, Entry{*known, std::move(handler)}).second) {
        throw std::logic_error("core function " + std::string(function.qualifiedName) +
                               " is registered twice");
    }
}

void Registry::addExtra(const FunctionInfo& function, Handler handler) {
    if (function.number <= FunctionTable::kHighestNumber) {
        throw std::logic_error("extra core function " + std::string(function.qualifiedName) +
                               " must be numbered above " +
                               std::to_string(FunctionTable::kHighestNumber));
    }
    std::unique_lock lock(_mutex);
    if (!_entries.try_emplace(function.number, Entry{function, std::move(handler)}).second) {
        throw std::logic_error("extra core function number " + std::to_string(function.number) +
                               " is registered twice");
    }
}

const Registry::Entry* Registry::find(int32_t number) const {
    // The lock covers only the lookup. The handler runs without it, which works because an
    // unordered_map keeps its elements in place when it rehashes.
    std::shared_lock lock(_mutex);
    const auto it = _entries.find(number);
    return it == _entries.end() ? nullptr : &it->second;
}

}  // namespace ffi
