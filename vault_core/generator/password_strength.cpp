/*
 * Rates passwords by passing zxcvbn's entropy estimate through scoreForEntropy and then the length
 * rule in ratedScore. evaluatePassword also keeps zxcvbn's match list, from which addFeedback
 * picks its advice, while passwordScore and passwordGuessScore skip building that list. Because
 * the paths share the same steps, the full result and the bare score agree for the same text.
 */
#include "vault_core/generator/password_strength.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "vault_core/generator/word_list.h"

namespace core::generator {
namespace {

// The match list is allocated by zxcvbn and has to go back through its own free function, so the
// unique_ptr needs this deleter.
struct MatchListDeleter {
    void operator()(ZxcMatch_t* m) const { ZxcvbnFreeInfo(m); }
};
using MatchList = std::unique_ptr<ZxcMatch_t, MatchListDeleter>;

// zxcvbn reads a C string; an embedded NUL would silently cut the password
// short, so score only what precedes it (the rest can only add strength).
std::string asCString(std::string_view password) {
    // Without a NUL, find returns npos and substr keeps the whole text.
    return std::string(password.substr(0, password.find('\0')));
}

double entropyOf(const std::string& password, MatchList* details) {
    ZxcMatch_t* info = nullptr;
    // A null info pointer tells zxcvbn to return the estimate without handing back a match list.
    const double bits = ZxcvbnMatch(password.c_str(), nullptr, details ? &info : nullptr);
    if (details)
        details->reset(info);
    // A NaN, infinite or negative estimate becomes 0, which scores as very weak.
    return std::isfinite(bits) && bits > 0 ? bits : 0;
}

const char* kAddWord = "Add another word or two. Uncommon words are better.";

// The feedback zxcvbn gives for the longest part of a weak password.
void addFeedback(const std::string& password, const ZxcMatch_t* matches,
                 PasswordStrengthResult& result) {
    if (password.empty()) {
        result.suggestions = {"Use a few words, avoid common phrases",
                              "No need for symbols, digits, or uppercase letters"};
        return;
    }
    const ZxcMatch_t* longest = nullptr;
    for (const ZxcMatch_t* m = matches; m; m = m->Next) {
        // The strict comparison keeps the first of several equally long parts.
        if (!longest || m->Length > longest->Length)
            longest = m;
    }
    result.suggestions.push_back(kAddWord);
    if (!longest)
        return;
    // When the match spans the whole text, the warning speaks of a common password instead of a
    // single word inside it.
    const bool whole = longest->Length >= static_cast<int>(password.size());
    const int type = static_cast<int>(longest->Type);
    // zxcvbn marks a part that repeats an earlier pattern ("aaaa", "abcabc")
    // by adding MULTIPLE_MATCH to the repeated pattern's type.
    if (type & MULTIPLE_MATCH) {
        result.warning = "Repeats like \"aaa\" are easy to guess";
        result.suggestions.push_back("Avoid repeated words and characters");
        return;
    }
    // The repeat flag is known to be clear here, so type can be compared with the plain match
    // types.
    switch (type) {
        case DICTIONARY_MATCH:
        case USER_MATCH:
            result.warning =
                whole ? "This is a very common password" : "A word by itself is easy to guess";
            break;
        case DICT_LEET_MATCH:
        case USER_LEET_MATCH:
            result.warning = whole ? "This is similar to a commonly used password"
                                   : "A word by itself is easy to guess";
            result.suggestions.push_back(
                "Predictable substitutions like '@' instead of 'a' don't help very much");
            break;
        case SPATIAL_MATCH:
            result.warning = "Straight rows of keys are easy to guess";
            result.suggestions.push_back("Use a longer keyboard pattern with more turns");
            break;
        case REPEATS_MATCH:
            result.warning = "Repeats like \"aaa\" are easy to guess";
            result.suggestions.push_back("Avoid repeated words and characters");
            break;
        case SEQUENCE_MATCH:
            result.warning = "Sequences like abc or 6543 are easy to guess";
            result.suggestions.push_back("Avoid sequences");
            break;
        case DATE_MATCH:
            result.warning = "Dates are often easy to guess";
            result.suggestions.push_back("Avoid dates and years that are associated with you");
            break;
        case YEAR_MATCH:
            result.warning = "Recent years are easy to guess";
            result.suggestions.push_back("Avoid recent years");
            result.suggestions.push_back("Avoid years that are associated with you");
            break;
        // Other match types leave the warning unset and add nothing to the general advice.
        default:
            break;
    }
}

}  // namespace

uint8_t scoreForEntropy(double bits) {
    // crack time = 0.5 * 2^bits / 10^4 s; thresholds 10^2, 10^4, 10^6, 10^8 s,
    // that is 2^bits < 2 * 10^(k + 4).
    const double log2of10 = std::log2(10.0);
    uint8_t score = 0;
    for (int k : {2, 4, 6, 8}) {
        // Taking log2 of the bound gives 1 + (k + 4) * log2(10), so the cuts lie near 20.93,
        // 27.58, 34.22 and 40.86 bits. An estimate of 30 passes the first two and returns 2.
        if (bits < 1 + (k + 4) * log2of10)
            return score;
        ++score;
    }
    return score;
}

size_t utf16Length(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and add nothing. A lead byte of 0xF0 or
        // above starts a four-byte character, which UTF-16 stores as a surrogate pair, so an emoji
        // such as 🔑 counts 2 and "é" counts 1.
        if ((c & 0xC0) != 0x80)
            n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

uint8_t ratedScore(uint8_t guessScore, std::string_view password) {
    // A guess score of 4 drops to 1 at 11 units and stays 4 at 12; a score already at 0 is not
    // raised.
    return utf16Length(password) < kMinStrongLength ? std::min(guessScore, kWeakScoreMax)
                                                    : guessScore;
}

PasswordStrengthResult evaluatePassword(std::string_view password) {
    const std::string text = asCString(password);
    MatchList matches;
    PasswordStrengthResult result;
    result.estimate = entropyOf(text, &matches);
    const uint8_t guessed = scoreForEntropy(result.estimate);
    // The length rule sees the uncut password, as it does in passwordScore, so both functions
    // return the same score.
    result.score = ratedScore(guessed, password);
    // Advice follows the guess score before the length cap, so a hard-to-guess password of 11
    // characters is rated 1 yet gets no feedback.
    if (guessed <= 2)
        addFeedback(text, matches.get(), result);
    return result;
}

uint8_t passwordGuessScore(std::string_view password) {
    return scoreForEntropy(entropyOf(asCString(password), nullptr));
}

uint8_t passwordScore(std::string_view password) {
    return ratedScore(passwordGuessScore(password), password);
}

void warmPasswordScorer() {
    static std::once_flag once;
    // Concurrent callers wait here until the first one has finished the warm-up.
    std::call_once(once, [] {
        // One estimate walks the dictionary trie and the keyboard tables.
        (void)entropyOf("Tr0ub4dor&3 correct horse battery staple 1984-12-31 qwerty", nullptr);
        // Reading every word pages the list in; the sum only keeps the loop.
        size_t total = 0;
        for (std::string_view w : passphraseWords())
            total += w.size();
        // The empty asm takes total as an input, so the optimizer has to compute it.
        asm volatile("" : : "r"(total));
    });
}

}  // namespace core::generator
