#pragma once

// The fixed instruction text that makes an AI assistant keep its accounts and secrets in the
// vault (the rules block between the tessaro markers), in English and Chinese, and the set-up
// prompt that wraps it: a preamble naming the command-line tool, then the block.

#include <QString>

namespace tessaro::ui {

// The 17-line block, from the start marker to the end marker, without a final line feed.
QString aiRulesBlock(bool chinese);
// The prompt the user pastes into an assistant, with `cliPath` put in unchanged wherever the
// preamble names the tool.
QString aiInstallPrompt(bool chinese, const QString& cliPath);

}  // namespace tessaro::ui
