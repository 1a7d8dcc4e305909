/*
 * Builds random passwords from characters and passphrases from listed words, taking each random
 * choice from randomBelow. Both generators check their options first and throw before anything is
 * drawn. Both end in finish, which pairs the strength score of the finished text with the entropy
 * of the draw, so the two figures come from different sources.
 */
#include "vault_core/generator/password_generator.h"

#include <cmath>
#include <string>
#include <vector>

#include "vault_core/common/core_error.h"
#include "vault_core/generator/password_strength.h"
#include "vault_core/generator/random_source.h"
#include "vault_core/generator/word_list.h"

namespace core::generator {
namespace {

std::string withoutAmbiguous(std::string_view chars, bool avoid) {
    std::string out;
    for (char c : chars) {
        if (!avoid || kAmbiguousChars.find(c) == std::string_view::npos)
            out.push_back(c);
    }
    return out;
}

// The distinct characters of a custom set, in first-seen order.
std::string customAlphabet(std::string_view charset, bool avoidAmbiguous) {
    std::string out;
    bool seen[128] = {};
    for (unsigned char c : charset) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        // The range check also keeps c inside the 128 entries of seen. A non-ASCII letter arrives
        // as UTF-8 bytes of 0x80 and above and is refused here.
        if (c < 0x21 || c > 0x7e) {
            throw CoreError::invalidInput("the custom character set must be printable ASCII");
        }
        if (seen[c])
            continue;
        seen[c] = true;
        out.push_back(static_cast<char>(c));
    }
    // Look-alikes go before the size check, so a set such as "0O1l" shrinks to nothing and is
    // refused.
    out = withoutAmbiguous(out, avoidAmbiguous);
    if (out.size() < 2) {
        throw CoreError::invalidInput(
            "the custom character set needs at least 2 different characters");
    }
    return out;
}

// The alphabet must not be empty, since randomBelow needs a bound of at least 1.
char drawFrom(const std::string& alphabet) {
    return alphabet[randomBelow(static_cast<uint32_t>(alphabet.size()))];
}

bool containsAny(const std::string& value, const std::string& chars) {
    return value.find_first_of(chars) != std::string::npos;
}

GeneratedPassword finish(std::string value, double entropyBits) {
    GeneratedPassword out;
    // The score is taken before the move, which leaves value unspecified.
    out.score = passwordScore(value);
    out.value = std::move(value);
    out.estimate = entropyBits;
    return out;
}

}  // namespace

GeneratedPassword generatePassword(const PasswordGeneratorOptions& options) {
    if (options.length < kMinPasswordLength || options.length > kMaxPasswordLength) {
        throw CoreError::invalidInput("the length must be between " +
                                      std::to_string(kMinPasswordLength) + " and " +
                                      std::to_string(kMaxPasswordLength));
    }
    // Stays empty for a custom set, which turns off the class check below.
    std::vector<std::string> classes;
    std::string alphabet;
    if (options.customCharset) {
        alphabet = customAlphabet(*options.customCharset, options.avoidAmbiguous);
    } else {
        const std::pair<bool, std::string_view> wanted[] = {{options.lower, kLowerChars},
                                                            {options.upper, kUpperChars},
                                                            {options.digits, kDigitChars},
                                                            {options.symbols, kSymbolChars}};
        for (const auto& [on, chars] : wanted) {
            if (!on)
                continue;
            // The trimmed class is stored, so the later check looks for characters that can really
            // be drawn.
            classes.push_back(withoutAmbiguous(chars, options.avoidAmbiguous));
            alphabet += classes.back();
        }
        if (alphabet.empty()) {
            throw CoreError::invalidInput("choose at least one kind of character");
        }
    }

    // Redraw until every enabled class appears: this keeps the result uniform
    // over all passwords that satisfy the rule. Even at the worst odds (4
    // classes in 4 characters) a draw succeeds about one time in sixteen.
    const bool everyClass = classes.size() > 1 && options.length >= classes.size();
    std::string value;
    for (int attempt = 0;; ++attempt) {
        value.clear();
        for (uint32_t i = 0; i < options.length; ++i)
            value.push_back(drawFrom(alphabet));
        // The cap guarantees that the loop ends. Without look-alikes the classes hold 25, 24, 8
        // and 25 characters, so 24 * 25 * 24 * 8 * 25 of the 82^4 four-character draws pass, about
        // 6.4 percent.
        if (!everyClass || attempt >= 10000)
            break;
        bool ok = true;
        for (const auto& c : classes)
            ok = ok && containsAny(value, c);
        if (ok)
            break;
    }
    return finish(std::move(value), options.length * std::log2(alphabet.size()));
}

GeneratedPassword generatePassphrase(const PassphraseOptions& options) {
    if (options.words < kMinPassphraseWords || options.words > kMaxPassphraseWords) {
        throw CoreError::invalidInput("the number of words must be between " +
                                      std::to_string(kMinPassphraseWords) + " and " +
                                      std::to_string(kMaxPassphraseWords));
    }
    if (options.separator.size() > kMaxSeparatorBytes) {
        throw CoreError::invalidInput("the separator is too long");
    }
    // Bytes of 0x80 and above pass, so a UTF-8 separator is allowed; the size limit above counts
    // its bytes.
    for (unsigned char c : options.separator) {
        if (c < 0x20 || c == 0x7f) {
            throw CoreError::invalidInput("the separator must not hold control characters");
        }
    }
    const auto list = passphraseWords();
    std::vector<std::string> words;
    for (uint32_t i = 0; i < options.words; ++i) {
        std::string w(list[randomBelow(static_cast<uint32_t>(list.size()))]);
        // The arithmetic relies on list words starting with a lower-case ASCII letter.
        if (options.capitalize)
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
        words.push_back(std::move(w));
    }
    double bits = options.words * std::log2(list.size());
    if (options.includeNumber) {
        // The digit joins its word before the separators go in. With 5 words there are 5 * 10
        // equally likely outcomes, which adds log2(50), about 5.6 bits.
        words[randomBelow(options.words)].push_back(static_cast<char>('0' + randomBelow(10)));
        bits += std::log2(options.words * 10.0);
    }
    std::string value;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i)
            value += options.separator;
        value += words[i];
    }
    return finish(std::move(value), bits);
}

}  // namespace core::generator
