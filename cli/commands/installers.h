#pragma once

#include <string>
#include <string_view>
#include <vector>

// The two installers' building blocks, shared with their tests.
namespace cli {

enum class ManifestForm { chromium, firefox };

struct BrowserManifestTarget {
    std::string label;
    std::string directory;  // under the home directory
    ManifestForm form;
};

// The Linux native-messaging folders, in the order they are written.
const std::vector<BrowserManifestTarget>& browser_manifest_targets();

// The manifest text: members in name order, two-space indentation, no final line feed.
std::string native_host_manifest(ManifestForm form, const std::string& host_path,
                                 const std::vector<std::string>& extension_ids);

// Claude Desktop's configuration file under the home directory.
inline constexpr std::string_view claude_config_directory = ".config/Claude";
inline constexpr std::string_view claude_config_file = "claude_desktop_config.json";

// Sets mcpServers.tessaro in the configuration text (empty text: a new file)
// and returns the new text; throws CliError with the user-facing message.
std::string merge_claude_config(const std::string& existing, bool exists,
                                const std::string& config_path, const std::string& executable);

}  // namespace cli
