#pragma once

// The breach check against a Pwned Passwords style range service, by
// k-anonymity: only the first five hex characters of a password's SHA-1 leave
// the machine (GET <base>/range/<prefix>); the service answers every suffix
// it knows under that prefix and the match is made here.

#include <string>

#include "vault_core/watchtower/breach_lookup.h"

namespace core::watchtower {

inline constexpr const char* kDefaultBreachApiBase = "https://api.pwnedpasswords.com";
inline constexpr const char* kBreachApiBaseVariable = "TESSARO_BREACH_API_BASE";

struct BreachCheckConfig {
    // http:// or https:// base address; "/range/<prefix>" is appended.
    std::string baseUrl = kDefaultBreachApiBase;
    long connectTimeoutMs = 5'000;
    long requestTimeoutMs = 15'000;
    // Range requests in flight at once.
    int maxParallel = 6;

    // The default service, or the base address in $TESSARO_BREACH_API_BASE.
    static BreachCheckConfig fromEnvironment();
};

class PwnedRangeClient : public BreachLookup {
public:
    explicit PwnedRangeClient(BreachCheckConfig config);

    // Never throws for network trouble: a prefix that gets no answer makes the
    // result incomplete, and after the first failure no further request is
    // started (an unreachable service costs one time-out, not thousands).
    BreachLookupResult lookup(const std::vector<std::string>& sha1Hex) override;

private:
    BreachCheckConfig _config;
};

}  // namespace core::watchtower
