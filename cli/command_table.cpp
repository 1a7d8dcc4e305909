/*
 * Describes the whole command line as data: each command with its arguments, their kinds, defaults
 * and mutual constraints, and its help text. Small builders create the arguments, and the commands
 * array pairs each name with a function that makes that command on demand. command_definition
 * assembles the full tree once and shares it, while command_definition_for builds a smaller tree
 * holding only the commands whose names occur in the given arguments. The argument ids are the
 * keys by which from_arg_matches later reads the values, so renaming one here means renaming it
 * there too.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <iterator>

namespace cli {
namespace {

using args::Arg;
using args::Command;
using args::ValueKind;

// The id and the long name are separate because the code looks values up by id, as in "no_digits",
// while the user types "no-digits".
Arg flag(std::string id, std::string long_name, std::string help) {
    return Arg{.id = std::move(id),
               .long_name = std::move(long_name),
               .kind = ValueKind::flag,
               .help = std::move(help)};
}

// Gives a plain optional argument. Constraints, defaults and repetition are not parameters, so
// callers that need them change the returned Arg before using it.
Arg option(std::string id, std::string long_name, std::string value_name, std::string help,
           ValueKind kind = ValueKind::text) {
    return Arg{.id = std::move(id),
               .long_name = std::move(long_name),
               .value_name = std::move(value_name),
               .kind = kind,
               .help = std::move(help)};
}

// Without a long name the argument is identified by its place. Required comes before kind in the
// parameter list, so a caller that sets a kind must spell out required as well, as shell_arg does
// with true and ValueKind::choice.
Arg positional(std::string id, std::string value_name, std::string help, bool required = true,
               ValueKind kind = ValueKind::text) {
    return Arg{.id = std::move(id),
               .value_name = std::move(value_name),
               .kind = kind,
               .help = std::move(help),
               .required = required};
}

// Works on a copy and returns it, so it can wrap option() inside an initializer list. Wrapping the
// "output" option with 'o' describes both --output and -o.
Arg with_short(Arg a, char s) {
    a.short_name = s;
    return a;
}

// Arguments that carry constraints or a default are prepared as locals first, because they need
// assignments that the nested initializer lists below have no room for.
Command project_command() {
    const std::string name_help = "项目名或 UUID。";
    const std::string stage_help = "环境名。";
    const std::string item_help = "条目(UUID 或唯一标题)。";
    const std::string stage_kinds_help =
        "环境名(development / test / staging / production / 自定义)。";

    Arg value = option("value", "value", "VALUE", "字面值。");
    // A variable holds either a literal or a reference to an item, not both. Conflicts are given
    // as ids, so this says "reference" although the user types --ref.
    value.conflicts_ids = {"reference"};
    Arg reference = option("reference", "ref", "REFERENCE", "引用条目(UUID 或唯一标题)。");
    // A reference names only an item, so it also needs --field to say which value of that item is
    // meant. No rule is declared for --field given alone.
    reference.requires_ids = {"field"};
    Arg duration = option("duration", "for", "DURATION", "时长,如 30m / 2h(60s–24h)。");
    // Defaults are written as the text a user would type. project_from relies on this one, as it
    // reads duration as required.
    duration.default_value = "1h";

    Command project{
        .name = "project",
        .about = "项目(ADR-012):按「项目 × 环境 × 变量名」管理开发密钥,给 AI 编程工具与脚本用。",
        .subcommand_required = true,
        .help_when_empty = true,
    };
    // Each name here needs a matching branch in project_from, which otherwise raises
    // ConversionError for it.
    project.subcommands = {
        Command{.name = "list", .about = "列项目:环境、每个环境有哪些变量名(不带值)。"},
        Command{.name = "get",
                .about = "看某环境的变量(默认只列变量名;--values 带值,引用已展开)。",
                .args = {positional("name", "NAME", "项目名(条目标题)或 UUID。"),
                         positional("stage", "STAGE", stage_help),
                         flag("values", "values", "带值输出(明文)。")}},
        Command{.name = "export",
                .about = "把某环境导出成 .env 文本(stdout;-o 文件以 0600 创建)。",
                .args = {positional("name", "NAME", name_help),
                         positional("stage", "STAGE", stage_help),
                         with_short(option("output", "output", "OUTPUT",
                                           "输出文件(缺省写 stdout)。", ValueKind::path),
                                    'o')}},
        Command{
            .name = "set",
            .about =
                "设变量:`tessaro project set marlop DATABASE_URL --stage staging --value ...` "
                "或引用条目字段 `--ref 订单库 --field connection_string`。**需桌面弹框确认**。",
            .args = {positional("name", "NAME", name_help), positional("key", "KEY", "变量名。"),
                     option("stage", "stage", "STAGE", "环境名;省略 = 所有环境共用。"), value,
                     reference,
                     option("field", "field", "FIELD",
                            "引用字段名(password / host / connection_string / token …)。"),
                     flag("plain", "plain", "标记为非机密(默认机密)。"),
                     option("description", "description", "DESCRIPTION", "说明。")}},
        Command{
            .name = "unset",
            .about = "删变量(--stage 只删该环境的值)。**需桌面弹框确认**。",
            .args = {positional("name", "NAME", name_help), positional("key", "KEY", "变量名。"),
                     option("stage", "stage", "STAGE", "环境名;省略 = 删整个变量。")}},
        Command{
            .name = "link",
            .about =
                "把条目挂到某环境并给它一个角色: `tessaro project link marlop production 部署机 "
                "--as 部署机`。**需桌面弹框确认**。",
            .args = {positional("name", "NAME", name_help),
                     positional("stage", "STAGE", "环境名(认 prod / 线上 这类别名)。"),
                     positional("item", "ITEM", item_help),
                     option("label", "as", "LABEL", "角色 / 用途,省略则用条目标题。")}},
        Command{.name = "unlink",
                .about = "取消关联(条目本身不删)。**需桌面弹框确认**。",
                .args = {positional("name", "NAME", name_help),
                         positional("stage", "STAGE", stage_help),
                         positional("item", "ITEM", item_help)}},
        Command{.name = "env",
                .about = "新建 / 更新一个环境:`tessaro project env marlop staging --url "
                         "https://staging.marlop.dev`。 **需桌面弹框确认**。",
                .args = {positional("name", "NAME", name_help),
                         positional("stage", "STAGE", stage_kinds_help),
                         option("url", "url", "URL", "入口地址(省略 = 不改)。")}},
        Command{.name = "open",
                .about = "(已废弃)受保护环境已从产品撤下,此命令保留只为兼容旧脚本。",
                .hidden = true,
                .args = {positional("name", "NAME", name_help),
                         positional("stage", "STAGE", stage_help), duration}},
    };
    return project;
}

// Describes three ways to supply values: one item through the selector, a whole project with
// --project and --stage, or an --env-file. The requires and conflicts ids keep options of one mode
// from being used without it.
Command run_command() {
    Arg project = option("project", "project", "PROJECT",
                         "项目名:把该项目某环境的全部变量注入子进程 env(与 --stage 配对)。");
    // Both options supply a full set of variables, so only one of them may be the source.
    project.conflicts_ids = {"env_file"};
    Arg stage = option("stage", "stage", "STAGE",
                       "环境名(development / test / staging / production / 自定义)。");
    // A stage has meaning only inside a project. The opposite is not declared, so --project
    // without --stage is acceptable to the table.
    stage.requires_ids = {"project"};
    Arg only = option(
        "only", "only", "ONLY",
        "只注入这几个变量(逗号分隔,如 `--only VELTO_LIVE_BLOG_TOKEN`)。 给**别的项目**的程序"
        "取一个值时用它 —— 整套注入会把同名的 DATABASE_URL / JWT_SECRET 一起塞过去,盖掉那个程序"
        "自己的配置。");
    only.multiple = true;
    // Together with multiple, this lets one option carry several names: `--only A,B` stands for
    // the two values A and B.
    only.delimiter = ',';
    only.requires_ids = {"project"};
    Arg allow_foreign = flag("allow_foreign", "allow-foreign",
                             "当前目录不属于该项目时仍然整套注入(默认拒绝,见 `--only`)。");
    // The switch lifts a check on whole-project injection, so it has no meaning without a project.
    allow_foreign.requires_ids = {"project"};
    Arg argv = positional("argv", "ARGV", "要跑的命令 + 参数(**必须**放在 `--` 后)。", false);
    argv.multiple = true;
    // Keeps the child's words apart from this tool's own options. In `tessaro run gh-token -- gh
    // auth status` the selector is gh-token and argv holds gh, auth and status; an option after
    // `--` belongs to the child.
    argv.last = true;

    // Kept in a variable because the long description starts with the same sentence as the short
    // one.
    const std::string about = "拿 item 的字段(默认 password)注入子进程 env 后运行命令。";
    return Command{
        .name = "run",
        .about = about,
        .long_about =
            about +
            "\n\n用法:`tessaro run gh-token -- gh auth status` 或整套注入:`tessaro run "
            "--project marlop --stage staging -- npm run dev` 子进程退出码会同步回 CLI 退出码。",
        .args =
            {project, stage, only, allow_foreign,
             positional(
                 "selector", "SELECTOR",
                 "item UUID 或 title 子串(单 secret 模式;给了 --env-file / --project 时可省略)。",
                 false),
             option("env_var", "env-var", "ENV_VAR",
                    "注入的环境变量名(默认 TESSARO_VAULT_SECRET;单 secret 模式)。"),
             option("field", "field", "FIELD",
                    "要取的字段(默认 password,可 username / notes / totp / url)。"),
             option(
                 "env_file", "env-file", "ENV_FILE",
                 "env 文件:每行 `NAME=op://[vault/]item/field`,批量解析后注入子进程 env(# 注释 / "
                 "空行跳过)。给了它则走多 secret 模式, selector/--field/--env-var 忽略。",
                 ValueKind::path),
             argv},
    };
}

// A function of its own because the default has to be assigned after option() returns, which the
// copy entry's initializer list cannot do.
Arg clear_after_arg() {
    Arg clear_after = option("clear_after", "clear-after", "CLEAR_AFTER",
                             "N 秒后清空剪贴板(默认 30,0 = 不清)。", ValueKind::u64);
    // Text even though the kind is u64; from_arg_matches turns it into the number 30. Removing it
    // would make copy fail whenever the option is left out.
    clear_after.default_value = "30";
    return clear_after;
}

Arg shell_arg() {
    Arg shell = positional("shell", "SHELL", "目标 shell:bash / zsh / fish / powershell / elvish。",
                           true, ValueKind::choice);
    // Has to stay equal to the names that shell_from compares. A name listed only here would pass
    // the choice and then end in logic_error.
    shell.possible_values = {"bash", "elvish", "fish", "powershell", "zsh"};
    return shell;
}

Arg extension_ids_arg() {
    Arg extension_ids =
        option("extension_ids", "extension-id", "ID",
               "浏览器扩展 ID(`chrome://extensions` 里能看到的字符串)。可重复传以 同时允许多个扩展;"
               "不传则写占位符,需后续手改。");
    // No delimiter is set, unlike for --only, so several ids are given by repeating the option:
    // `--extension-id A --extension-id B`.
    extension_ids.multiple = true;
    return extension_ids;
}

std::string unique_selector_help() {
    return "item UUID 或 title 子串(唯一命中)。";
}

// The root without its commands.
Command root_command() {
    Arg json = flag("json", "json", "输出 JSON 而不是 plain text(脚本友好)。");
    // Declared once on the root and marked global, so the commands do not list it themselves.
    json.global = true;
    return Command{
        .name = std::string(tool_name),
        .about = "Tessaro command-line client",
        .version = std::string(tool_version),
        .release_date = std::string(tool_release_date),
        .subcommand_required = true,
        .help_when_empty = true,
        .args = {json},
    };
}

// The name is stored beside the maker so that it can be compared without building the command. It
// has to equal the name inside the Command that make returns: command_definition_for selects by
// this one, while the parser is given the other.
struct CommandEntry {
    std::string_view name;
    // A plain function pointer, so entries can be named functions such as run_command or lambdas,
    // as long as these capture nothing.
    Command (*make)();
};

// The commands in display order, each made only when it is asked for.
const CommandEntry commands[] = {
    {"status",
     [] {
         return Command{.name = "status", .about = "检查 vault 桌面进程是否可用 + 是否已解锁。"};
     }},
    {"init",
     [] {
         // The false makes the name optional, which matches the optional read in from_arg_matches;
         // the help text says the current directory's name is then used.
         return Command{
             .name = "init",
             .about =
                 "在当前目录写 `.tessaro`,标记这个仓库对应 Tessaro 里的哪个项目 (AI 助手与 "
                 "`tessaro run` 据此归位)。",
             .args = {positional("name", "NAME", "项目名;缺省用当前目录名。", false),
                      flag("force", "force", "已有 .tessaro 时覆盖。")}};
     }},
    {"list",
     [] {
         return Command{
             .name = "list",
             .about = "列出所有 item 摘要(不含密码)。",
             .args = {option("kind", "kind", "KIND",
                             "按 kind 过滤(login / password / secure_note / api_token / ...)。")}};
     }},
    {"search",
     [] {
         return Command{.name = "search",
                        .about = "模糊搜索 title / username / url / tag。",
                        .args = {positional("query", "QUERY", "搜索关键词(大小写不敏感子串)。")}};
     }},
    {"get",
     [] {
         return Command{
             .name = "get",
             .about = "读条目;selector 可为 UUID 或 title 关键词(唯一命中)。",
             .args = {positional("selector", "SELECTOR", "item UUID 或 title 子串。"),
                      option("field", "field", "FIELD",
                             "单字段输出:username / password / url / totp / notes / title。")}};
     }},
    {"read",
     [] {
         return Command{
             .name = "read",
             .about =
                 "解析 secret reference,仅输出该字段值(适合 `$(tessaro read op://...)`)。 格式:"
                 "op://item/field 或 op://vault/item/field (在全部保险库里找条目,vault "
                 "段仅作前缀容错;"
                 "totp 返回实时验证码)。",
             .args = {positional("reference", "REFERENCE", "op://[vault/]item/field")}};
     }},
    {"inject",
     [] {
         // The ids in_file and out_file differ from the long names in and out, and the ids are
         // what from_arg_matches asks for. Both options may be absent, which by the help text
         // means stdin and stdout.
         return Command{
             .name = "inject",
             .about =
                 "模板注入:把模板里 `{{ op://... }}` 占位替换为解析值后输出。 缺 -i 读 stdin,缺 -o "
                 "写 stdout;-o 文件以 0600 创建。",
             .args = {with_short(option("in_file", "in", "IN_FILE", "输入模板文件(缺省读 stdin)。",
                                        ValueKind::path),
                                 'i'),
                      with_short(option("out_file", "out", "OUT_FILE",
                                        "输出文件(缺省写 stdout;含明文 secret,文件以 0600 创建)。",
                                        ValueKind::path),
                                 'o')}};
     }},
    {"generate",
     [] {
         // The u32 kind corresponds to the uint32_t that from_arg_matches reads. The length has no
         // default_value, so an omitted one reaches the command as nullopt and not as 20.
         return Command{
             .name = "generate",
             .about = "生成强密码。stdout 默认仅输出密码,适合 `$(tessaro generate -l 32)`。",
             .args = {with_short(option("length", "length", "LENGTH", "长度,1-256(默认 20)。",
                                        ValueKind::u32),
                                 'l'),
                      flag("no_lowercase", "no-lowercase", "不要小写。"),
                      flag("no_uppercase", "no-uppercase", "不要大写。"),
                      flag("no_digits", "no-digits", "不要数字。"),
                      flag("no_symbols", "no-symbols", "不要符号。"),
                      flag("exclude_ambiguous", "exclude-ambiguous", "排除易混字符 0/O/1/l/I。")}};
     }},
    {"project", project_command},
    {"run", run_command},
    {"copy",
     [] {
         return Command{.name = "copy",
                        .about = "拿 item 字段(默认 password)写入 OS 剪贴板,N 秒后未变则清空。",
                        .args = {positional("selector", "SELECTOR", "item UUID 或 title 子串。"),
                                 option("field", "field", "FIELD", "要取的字段(默认 password)。"),
                                 clear_after_arg()}};
     }},
    {"__clear-clipboard",
     [] {
         // Hidden because, by its help text, copy starts it and users do not. The delay has to be
         // a required u64, since from_arg_matches reads it with number and without a fallback.
         return Command{.name = "__clear-clipboard",
                        .about =
                            "隐藏子命令:由 `tessaro copy` 自我 respawn,sleep + 比对 + 清空。 "
                            "用户不应直接调用。",
                        .hidden = true,
                        .args = {positional("delay", "DELAY", "等多少秒。", true, ValueKind::u64)}};
     }},
    {"completions",
     [] {
         return Command{
             .name = "completions",
             .about =
                 "生成 shell 补全脚本到 stdout(不连接 vault)。 例:`tessaro completions zsh > "
                 "~/.zfunc/_tessaro`",
             .args = {shell_arg()}};
     }},
    {"man",
     [] {
         return Command{.name = "man",
                        .about =
                            "生成 roff 格式 man page 到 stdout(不连接 vault)。 例:`tessaro man > "
                            "~/.local/share/man/man1/tessaro.1 && mandb`"};
     }},
    {"native-host",
     [] {
         return Command{
             .name = "native-host",
             .about =
                 "**隐藏**:Chrome / Safari 浏览器扩展的 native messaging host。 协议:stdin/stdout "
                 "各 4 字节 LE 长度前缀 + JSON。 浏览器发的 JSON 直接转发给 Tessaro 桌面 "
                 "socket(自动"
                 "注入 cli.token), socket 响应再封装回 `{ok, data, error}` 写 stdout。 **绝不** 写 "
                 "stderr / stdout 干扰浏览器 IPC。",
             .hidden = true};
     }},
    {"mcp",
     [] {
         return Command{
             .name = "mcp",
             .about =
                 "**隐藏**:本地 MCP server(ADR-008)。由 Claude Desktop 等 MCP client spawn,stdio "
                 "上走 JSON-RPC;tool 调用翻译成 NativeRequest 发桌面 socket。 stdio only,绝不监听"
                 "网络。用户通常不直接调用 — 用 `install-mcp-host` 注册。",
             .hidden = true};
     }},
    {"install-mcp-host",
     [] {
         return Command{
             .name = "install-mcp-host",
             .about =
                 "把 Tessaro 注册到 Claude Desktop(写 claude_desktop_config.json 的 "
                 "mcpServers.tessaro)。之后 AI 对话可受控读取密码库:读取需 App 已解锁; AI "
                 "只能访问打了 "
                 "ai-readable 标签的条目,其余搜不到也改不了。 凭据仅本机流动,绝不上网。"};
     }},
    {"install-native-host",
     [] {
         return Command{
             .name = "install-native-host",
             .about =
                 "把 native messaging host manifest 写到 Chrome / Safari 的扩展目录。 `tessaro "
                 "install-native-host` 一次性写所有支持的浏览器。",
             .args = {extension_ids_arg()}};
     }},
    {"create",
     [] {
         // Only the title is required. The four options have empty help texts, so their names
         // alone have to explain them.
         return Command{
             .name = "create",
             .about = "创建 login 条目。**需在 Tessaro 桌面弹框人工确认**后才写入。",
             .args = {positional("title", "TITLE", "标题(必填)。"),
                      option("username", "username", "USERNAME", ""),
                      option("password", "password", "PASSWORD", ""),
                      option("url", "url", "URL", ""), option("notes", "notes", "NOTES", "")}};
     }},
    {"edit",
     [] {
         // Field is ordinary text and not a choice, so the names in its help are information and
         // not a list of possible values. Value is required but may be empty, which is how a field
         // is cleared.
         return Command{
             .name = "edit",
             .about =
                 "改单字段(title/username/password/url/notes)。**需桌面弹框确认**。 MVP 仅 login "
                 "条目。空 value 清空可空字段(title 不可空)。",
             .args = {positional("selector", "SELECTOR", unique_selector_help()),
                      positional("field", "FIELD",
                                 "字段:title / username / password / url / totp / notes。"),
                      positional("value", "VALUE", "新值。")}};
     }},
    {"delete",
     [] {
         return Command{.name = "delete",
                        .about = "软删除,移入回收站(可在 app 内恢复)。**需桌面弹框确认**。",
                        .args = {positional("selector", "SELECTOR", unique_selector_help())}};
     }},
};

}  // namespace

// The tree is built on the first call and lives until the program ends, so the reference can be
// kept. Initialization of a local static is thread-safe, and later calls do no building.
const args::Command& command_definition() {
    static const args::Command root = [] {
        Command all = root_command();
        // The number of entries is known, so reserving avoids moving commands that are already
        // built while the vector grows.
        all.subcommands.reserve(std::size(commands));
        for (const CommandEntry& entry : commands)
            all.subcommands.push_back(entry.make());
        return all;
    }();
    return root;
}

// Returns a new tree on each call because the result depends on args. When no command name occurs
// in args, the root has no subcommands at all, so a caller that must show or complete every
// command needs command_definition instead.
args::Command command_definition_for(const std::vector<std::string>& args) {
    Command root = root_command();
    for (const CommandEntry& entry : commands) {
        // A simple word search, not parsing: a name counts wherever it stands. For `project list`
        // both words match, so the top-level list is built beside project, and for `search run`
        // the run command is built too. The extra entries cost only time, since the command
        // actually typed is included whenever its word equals the entry name. Subcommands keep the
        // table's order, whatever the order of args.
        if (std::find(args.begin(), args.end(), entry.name) != args.end())
            root.subcommands.push_back(entry.make());
    }
    return root;
}

}  // namespace cli
