/*
 * Installs the native messaging manifests that let browsers start the host program. The installer
 * looks for that program beside its own executable, builds one manifest text for the Chromium
 * family and one for Firefox, then writes the fitting text into each browser's folder under the
 * home directory. Problems found before the writing loop end the command, while a folder or file
 * that fails inside it costs only that browser its manifest.
 */
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/installers.h"
#include "cli/support/system.h"
#include "cli/support/text.h"
#include "ipc_client/caller.h"

namespace cli {

namespace {

constexpr std::string_view host_program = "tessaro-native-host";

}  // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. The installer writes and lists the targets in this order.
const std::vector<BrowserManifestTarget>& browser_manifest_targets() {
    static const std::vector<BrowserManifestTarget> targets = {
        {"Chrome", ".config/google-chrome/NativeMessagingHosts", ManifestForm::chromium},
        {"Chromium", ".config/chromium/NativeMessagingHosts", ManifestForm::chromium},
        {"Edge", ".config/microsoft-edge/NativeMessagingHosts", ManifestForm::chromium},
        {"Brave", ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts",
         ManifestForm::chromium},
        {"Firefox", ".mozilla/native-messaging-hosts", ManifestForm::firefox},
    };
    return targets;
}

std::string native_host_manifest(ManifestForm form, const std::string& host_path,
                                 const std::vector<std::string>& extension_ids) {
    // nlohmann::json keeps object members in ascending byte order.
    nlohmann::json m;
    // Browsers look a host up by this name and expect it to match the manifest's file name without
    // ".json", so it must change together with the name used by the installer below.
    m["name"] = "local.tessaro.host";
    m["description"] = "Tessaro native messaging host";
    m["path"] = text::decode_lossy(host_path);
    m["type"] = "stdio";
    // The two families name their permitted callers differently: Firefox lists add-on ids,
    // Chromium browsers list extension origins. `extension_ids` has no effect on the Firefox form.
    if (form == ManifestForm::firefox) {
        m["allowed_extensions"] = nlohmann::json::array({TESSARO_FIREFOX_ADDON_ID});
    } else {
        nlohmann::json origins = nlohmann::json::array();
        // The built-in id is only a default; ids given on the command line replace it and are not
        // added to it.
        if (extension_ids.empty()) {
            origins.push_back("chrome-extension://" TESSARO_CHROME_EXTENSION_ID "/");
        }
        for (const std::string& id : extension_ids) {
            origins.push_back("chrome-extension://" + std::string(base::trimUnicodeWhiteSpace(id)) +
                              "/");
        }
        m["allowed_origins"] = origins;
    }
    return m.dump(2);
}

uint8_t install_native_host_command(Context& ctx, const command::InstallNativeHost& cmd) {
    std::string error;
    const auto exe = sys::current_executable(&error);
    if (!exe)
        throw CliError("无法获取 binary 路径:" + error);
    const size_t slash = exe->find_last_of('/');
    if (slash == std::string::npos)
        throw CliError("binary 路径无父目录");
    // Keeps the slash when the executable lies in the root: "/tessaro" gives "/", while
    // "/opt/bin/tessaro" gives "/opt/bin".
    const std::string host_path = sys::join(exe->substr(0, slash == 0 ? 1 : slash), host_program);
    struct stat st {};
    // The manifest stores this path for the browser to start later, so a missing program is
    // reported now.
    if (::stat(host_path.c_str(), &st) != 0) {
        throw CliError("找不到 native messaging host 程序 " + std::string(host_program) + ":" +
                       text::decode_lossy(host_path) +
                       " — 请先构建 tessaro-native-host,并放在 tessaro 同一目录");
    }

    std::string chromium, firefox;
    // Both texts are made before any folder is created. Serializing throws on a string that is not
    // valid UTF-8, which an extension id from the command line might be.
    try {
        chromium = native_host_manifest(ManifestForm::chromium, host_path, cmd.extension_ids);
        firefox = native_host_manifest(ManifestForm::firefox, host_path, cmd.extension_ids);
    } catch (const nlohmann::json::exception& e) {
        throw CliError(std::string("serialize manifest: ") + e.what());
    }

    const auto home = sys::home_directory();
    if (!home)
        throw CliError(ipc::home_not_found_message());

    // Collected during the loop and printed after it, so the list names only manifests that were
    // really written.
    std::vector<std::string> written;
    for (const BrowserManifestTarget& target : browser_manifest_targets()) {
        const std::string dir = sys::join(*home, target.directory);
        // Folders are created without asking whether the browser is installed, so one installed
        // later finds its manifest in place.
        std::string err = sys::create_directories(dir);
        if (!err.empty()) {
            ctx.err() << "warn: " << target.label << " dir mkdir failed: " << err << "\n";
            continue;
        }
        const std::string file = sys::join(dir, "local.tessaro.host.json");
        err = sys::replace_file_atomically(
            file, target.form == ManifestForm::firefox ? firefox : chromium);
        if (!err.empty()) {
            ctx.err() << "warn: " << target.label << " write failed: " << err << "\n";
            continue;
        }
        written.push_back("  " + text::pad_right(target.label, 6) + " → " +
                          text::decode_lossy(file));
    }

    ctx.out() << "已写 native messaging manifest:\n";
    for (const std::string& line : written)
        ctx.out() << line << "\n";
    ctx.out() << "\n"
              << "下一步:从 Chrome Web Store / Firefox Add-ons 安装 Tessaro 扩展,\n"
              << "启动并解锁 Tessaro 桌面版,扩展图标即显示「已连接」。\n"
              << "\n"
              << "binary 路径(确保稳定):" << text::decode_lossy(host_path) << "\n";
    return 0;
}

}  // namespace cli
