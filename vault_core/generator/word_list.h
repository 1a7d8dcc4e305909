#pragma once

// The passphrase word list: the EFF large word list (7,776 words, CC BY 3.0,
// third_party/wordlists), compiled in so that no file is read at run time.

#include <span>
#include <string_view>

namespace core::generator {

std::span<const std::string_view> passphraseWords();

}  // namespace core::generator
