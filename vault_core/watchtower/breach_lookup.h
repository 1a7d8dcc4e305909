#pragma once

// The breach check as the scan sees it: how often each password hash occurs
// in known breaches, and whether every answer arrived.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace core::watchtower {

struct BreachLookupResult {
    // Upper-case SHA-1 hex of a password -> times seen; missing means not seen
    // or not answered.
    std::unordered_map<std::string, uint64_t> counts;
    // False when some hashes could not be checked (service unreachable,
    // timed out, refused): the scan then reports the check as incomplete.
    bool complete = true;
};

class BreachLookup {
public:
    virtual ~BreachLookup() = default;
    // `sha1Hex`: distinct upper-case SHA-1 hex digests (40 characters).
    virtual BreachLookupResult lookup(const std::vector<std::string>& sha1Hex) = 0;
};

// Upper-case hex SHA-1 of a password's UTF-8 bytes, the form the range
// service indexes by.
std::string sha1Hex(std::string_view password);

}  // namespace core::watchtower
