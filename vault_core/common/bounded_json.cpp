/*
 * Finds the deepest bracket nesting in one pass with a few counters, using no recursion.
 */
#include "vault_core/common/bounded_json.h"

#include <algorithm>

namespace core {

size_t jsonNestingDepth(std::string_view text) {
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next byte, so an escaped quote leaves the string open.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Closers at depth 0 are ignored, otherwise the unsigned count would wrap.
            --depth;
        }
    }
    return deepest;
}

}  // namespace core
