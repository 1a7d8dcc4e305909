#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cli {

// Renders `{{ op://... }}` placeholders: each reference (the trimmed body,
// when it starts with "op://") is replaced by what `resolve` returns, in the
// order the references occur. Everything else is copied byte for byte; an
// unterminated "{{" is plain text. `resolve` may throw to stop the rendering.
std::string render_template(std::string_view tmpl,
                            const std::function<std::string(const std::string&)>& resolve);

}  // namespace cli
