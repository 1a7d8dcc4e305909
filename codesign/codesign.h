#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codesign/caller_check.h"

// Is the process that started us a genuine browser? The requirements are
// kept in the code-requirement language the browsers' vendors publish; on
// Linux each one stands for an allow-list of browser executables, and a
// process satisfies it when its executable is on that list, owned by root
// and writable by nobody else. Stateless; safe on any thread.
namespace codesign {

inline constexpr std::string_view kChromeRequirement =
    R"((identifier "com.google.Chrome" or identifier "com.google.Chrome.beta" or identifier "com.google.Chrome.dev" or identifier "com.google.Chrome.canary") and anchor apple generic and certificate leaf[subject.OU] = "EQHXZ8M8AV")";
inline constexpr std::string_view kEdgeRequirement =
    R"(identifier "com.microsoft.edgemac" and anchor apple generic and certificate leaf[subject.OU] = "UBF8T346G9")";
inline constexpr std::string_view kBraveRequirement =
    R"(identifier "com.brave.Browser" and anchor apple generic and certificate leaf[subject.OU] = "KL8N8XSYF4")";
inline constexpr std::string_view kFirefoxRequirement =
    R"(identifier "org.mozilla.firefox" and anchor apple generic and certificate leaf[subject.OU] = "43AQ936H96")";
inline constexpr std::string_view kSafariRequirement =
    R"(identifier "com.apple.Safari" and anchor apple)";
inline constexpr std::string_view kDeveloperIdRequirement =
    "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
    "leaf[field.1.2.840.113635.100.6.1.13] exists";

// The browser requirements in the order they are tried.
inline constexpr std::array<std::string_view, 5> kBrowserRequirements = {
    kChromeRequirement, kEdgeRequirement, kBraveRequirement, kFirefoxRequirement,
    kSafariRequirement};

// Status codes as the code-signing services number them.
inline constexpr int kStatusNoSuchCode = -67065;
inline constexpr int kStatusRequirementInvalid = -67052;
inline constexpr int kStatusRequirementFailed = -67050;
inline constexpr int kStatusStaticCodeChanged = -67034;

// Requirement text -> the absolute paths of the executables that satisfy it.
using AllowList = std::map<std::string, std::vector<std::string>, std::less<>>;

// Chrome (stable, beta, dev) and Chromium, Edge, Brave, Firefox and Firefox
// ESR as Debian and the vendors' packages install them. Safari and the
// Developer ID fallback have no executables here.
const AllowList& system_allow_list();

// Nothing on success, else "copy guest osstatus=N" (no such process),
// "requirement osstatus=N" (a requirement the list does not know) or "check
// osstatus=N" (the executable does not satisfy it). An executable replaced
// on disk while running (shown as "(deleted)") is judged by the file now at
// its path, as a browser updated in place must still pass.
std::optional<std::string> check_requirement(std::int32_t pid, std::string_view requirement,
                                             const AllowList& list = system_allow_list());
bool matches_requirement(std::int32_t pid, std::string_view requirement,
                         const AllowList& list = system_allow_list());

CallerCheck verify_browser_pid(std::int32_t pid, const AllowList& list = system_allow_list());

// The check for our parent process. TESSARO_VERIFY_CALLER "0" or "false"
// skips it only in builds with test hooks: otherwise the very process being
// checked could switch the check off.
CallerCheck verify_parent_browser(const AllowList& list = system_allow_list());

}  // namespace codesign
