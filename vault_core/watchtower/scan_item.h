#pragma once

// What the scan needs to know about one item, filled by the caller from the
// decrypted item, and the options of one scan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::watchtower {

struct ScanItem {
    std::string id;
    std::string title;
    // The kind text ("login", "email_account", ...).
    std::string kind;
    // The secrets checked for strength, reuse and breaches: the item's
    // password (a bank account's online password), or a project's secret
    // variable values. Empty texts are skipped.
    std::vector<std::string> passwords;
    // The item's web addresses as entered.
    std::vector<std::string> urls;
    // A one-time-password secret is set.
    bool hasTotp = false;
    // The item's site is known to offer two-factor codes.
    bool siteSupportsTwoFactor = false;
    // Times in ms since the epoch; createdAt 0 means unknown.
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
    // When the password last changed, when known (from the item's history);
    // otherwise its last update stands in, then its creation.
    std::optional<int64_t> passwordChangedAt;
    // The last day the item is valid (days since 1970-01-01, a calendar day
    // in the user's time zone), from its own expiry date; see expiry_date.h.
    std::optional<int64_t> expiresOnDay;
    // The due time (ms) of an expiry reminder, and its lead days.
    std::optional<int64_t> expiryReminderDueAt;
    std::optional<uint32_t> reminderLeadDays;
    // The user excluded the item from the security checks.
    bool ignored = false;
    // The item is in the trash: it takes no part in the scan at all.
    bool trashed = false;
};

struct ScanOptions {
    // The moment of the scan, ms since the epoch.
    int64_t now = 0;
    // Ask the breach range service about the passwords.
    bool checkBreaches = false;
    // The user's offset from UTC in minutes (UTC+8 is 480): calendar days,
    // and so "expires within n days" and "n years", are the user's.
    int32_t tzOffsetMinutes = 0;
};

}  // namespace core::watchtower
