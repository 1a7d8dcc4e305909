/*
 * Creates the project marker in the current directory, a one-line file that holds the project's
 * name. The name comes from the command line or else from the directory, and an existing marker is
 * kept unless the command forces it. Errors from each step are turned into a CliError that shows
 * the marker's path.
 */
#include <sys/stat.h>

#include "base/os_error.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/support/project_marker.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

namespace cli {

uint8_t init_command(Context& ctx, const command::Init& cmd) {
    std::string error;
    const auto cwd = sys::current_directory(&error);
    if (!cwd)
        throw CliError("current dir: " + error);

    std::string name;
    if (cmd.name) {
        name = *cmd.name;
    } else if (*cwd == "/") {
        name = "project";
    } else {
        // The last path component: "/home/me/shop" gives "shop". The root has nothing after its
        // slash, which is why it is handled above.
        name = text::decode_lossy(cwd->substr(cwd->find_last_of('/') + 1));
    }

    const std::string marker = sys::join(*cwd, project_marker_name);
    const std::string shown = text::decode_lossy(marker);
    struct stat st {};
    // Must come before fopen, whose "w" mode empties an existing file at once.
    if (::stat(marker.c_str(), &st) == 0 && !cmd.force) {
        throw CliError(shown + " 已存在,加 --force 覆盖");
    }

    // The marker is an ordinary project file, written with the default permissions.
    FILE* f = std::fopen(marker.c_str(), "w");
    if (!f)
        throw CliError("写 " + shown + ": " + base::strerror_text(errno));
    const std::string line = "project = \"" + name + "\"\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // fclose may change errno, so the value left by a short write is saved first.
    const int write_errno = errno;
    // fclose runs even after a short write, so the handle is released either way. It also flushes
    // the buffer, so a full disk may show up only here.
    if (std::fclose(f) != 0 || !written) {
        throw CliError("写 " + shown + ": " + base::strerror_text(written ? errno : write_errno));
    }

    ctx.out()
        << "已写入 " << shown << ":project = \"" << name << "\"\n"
        << "AI 助手和 `tessaro run` 会按这个名字在 Tessaro 里找项目;Tessaro 里还没有的话,让 AI "
           "建或在 App 里新建「项目」条目。\n";
    return 0;
}

}  // namespace cli
