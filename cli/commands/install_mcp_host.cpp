/*
 * Registers this executable as an MCP server in Claude Desktop's configuration file. The installer
 * finds the executable and the home directory, reads the current configuration, merges its entry
 * in memory and then replaces the file. Because the merge comes before the first write, a
 * configuration it cannot understand is left untouched.
 */
#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/installers.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

namespace cli {

// `exists`, not the text, decides whether anything is parsed; `config_path` serves only the error
// messages.
std::string merge_claude_config(const std::string& existing, bool exists,
                                const std::string& config_path, const std::string& executable) {
    const std::string shown = text::decode_lossy(config_path);
    nlohmann::json config = nlohmann::json::object();
    if (exists) {
        try {
            config = nlohmann::json::parse(existing);
        } catch (const nlohmann::json::parse_error& e) {
            throw CliError("解析已有 " + shown + ": " + e.what() + " — 请手工检查后重试");
        }
        if (!config.is_object())
            throw CliError(shown + " 顶层不是 JSON object");
    }
    // A reference into `config`, so changes to it reach the dump. Indexing adds a null member when
    // the key is absent, so a missing and a null "mcpServers" both become an empty object.
    nlohmann::json& servers = config["mcpServers"];
    if (servers.is_null())
        servers = nlohmann::json::object();
    // Indexing an array or a string by name would throw a json exception outside the try blocks,
    // so other types are refused first.
    if (!servers.is_object())
        throw CliError("已有 mcpServers 字段不是 object");
    // Our entry is replaced whole; every other member and server stays as it was.
    servers["tessaro"] = {{"args", {"mcp"}}, {"command", text::decode_lossy(executable)}};
    try {
        // The whole file is laid out anew: two-space indentation and members in ascending key
        // order, whatever order they had before.
        return config.dump(2);
    } catch (const nlohmann::json::exception& e) {
        throw CliError(e.what());
    }
}

uint8_t install_mcp_host_command(Context& ctx) {
    std::string error;
    const auto exe = sys::current_executable(&error);
    if (!exe)
        throw CliError("locate current_exe failed: " + error);
    const auto home = sys::home_directory();
    if (!home)
        throw CliError("无法定位用户配置目录");

    const std::string dir = sys::join(*home, claude_config_directory);
    const std::string path = sys::join(dir, claude_config_file);
    std::string existing;
    bool missing = false;
    const std::string read_error = sys::read_file(path, existing, &missing);
    // A missing file is the normal first installation; other read errors stop here, so that a file
    // which could not be read is not replaced by a nearly empty one.
    if (!read_error.empty() && !missing) {
        throw CliError("读取 " + text::decode_lossy(path) + ": " + read_error);
    }
    const std::string merged = merge_claude_config(existing, !missing, path, *exe);

    std::string err = sys::create_directories(dir);
    if (!err.empty())
        throw CliError("create " + text::decode_lossy(dir) + ": " + err);
    err = sys::replace_file_atomically(path, merged);
    if (!err.empty())
        throw CliError("write " + text::decode_lossy(path) + ": " + err);

    ctx.out() << "已写入 " << text::decode_lossy(path) << "\n"
              << "重启 Claude Desktop 后,对话里即可使用 tessaro 工具(需桌面 App 已解锁)。\n"
              << "\n"
              << "安全说明:\n"
              << "  - 仅本机 stdio,不监听任何网络端口;锁定密码库即断开 AI 读取。\n"
              << "  - vault_get 等读取会把明文凭据带入 AI 对话上下文,按需使用。\n"
              << "  - AI 只能读 / 改 / 删你标了「ai-readable」的条目;核心账号不标就完全不可见。\n";
    return 0;
}

}  // namespace cli
