#include "cli/commands/output.h"

#include <algorithm>

#include "cli/commands/requests.h"
#include "cli/support/text.h"

namespace cli {
namespace {

const Json& member(const Json& r, const char* name) {
    static const Json null_value;
    auto it = r.find(name);
    return it == r.end() ? null_value : *it;
}

Json list_or_empty(const Json& r, const char* name) {
    const Json& v = member(r, name);
    return v.is_array() ? v : Json::array();
}

Json bool_or_false(const Json& r, const char* name) {
    const Json& v = member(r, name);
    return v.is_boolean() ? v : Json(false);
}

// Copies the members in the given order; a missing member becomes null.
Json ordered(const Json& r, std::initializer_list<const char*> names) {
    Json out = Json::object();
    for (const char* n : names)
        out[n] = member(r, n);
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            s += sep;
        s += parts[i];
    }
    return s;
}

Json summary_json(const Json& item) {
    Json out = ordered(item, {"id", "title", "kind", "username", "urls", "updated_at"});
    out["urls"] = list_or_empty(item, "urls");
    out["tags"] = list_or_empty(item, "tags");
    out["ai_readable"] = bool_or_false(item, "ai_readable");
    return out;
}

Json stage_summary_json(const Json& s) {
    Json out = ordered(s, {"stage", "protected", "granted_until"});
    out["keys"] = list_or_empty(s, "keys");
    return out;
}

Json project_summary_json(const Json& p) {
    Json out = ordered(p, {"id", "title", "repo"});
    out["ai_readable"] = bool_or_false(p, "ai_readable");
    out["version"] = member(p, "version").is_number() ? member(p, "version") : Json(0);
    Json stages = Json::array();
    for (const Json& s : list_or_empty(p, "stages"))
        stages.push_back(stage_summary_json(s));
    out["stages"] = stages;
    return out;
}

Json project_get_json(const Json& r) {
    Json out = ordered(r, {"project_id", "project", "stage", "base_url"});
    out["protected"] = bool_or_false(r, "protected");
    out["granted_until"] = member(r, "granted_until");
    Json variables = Json::array();
    for (const Json& v : list_or_empty(r, "variables")) {
        Json var = ordered(v, {"key"});
        var["secret"] = bool_or_false(v, "secret");
        for (const char* n : {"description", "value", "error", "ref_item_id", "ref_field"}) {
            var[n] = member(v, n);
        }
        var["also_set_in"] = list_or_empty(v, "also_set_in");
        variables.push_back(var);
    }
    out["variables"] = variables;
    Json links = Json::array();
    for (const Json& l : list_or_empty(r, "links")) {
        Json link = ordered(l, {"item_id"});
        link["label"] = member(l, "label").is_string() ? member(l, "label") : Json("");
        link["title"] = member(l, "title");
        link["kind"] = member(l, "kind");
        links.push_back(link);
    }
    out["links"] = links;
    return out;
}

}  // namespace

std::string pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string status_text(const Json& status, bool json) {
    const Json version = member(status, "protocol_version");
    const bool running = bool_member(status, "running");
    const bool unlocked = bool_member(status, "unlocked");
    if (json) {
        Json out = Json::object();
        out["protocol_version"] = version;
        out["running"] = running;
        out["unlocked"] = unlocked;
        return compact(out) + "\n";
    }
    return std::string("running: ") + (running ? "true" : "false") + "\n" +
           "unlocked: " + (unlocked ? "true" : "false") + "\n" + "protocol: v" + compact(version) +
           "\n";
}

std::string items_text(const Json& items, bool json) {
    const Json list = items.is_array() ? items : Json::array();
    if (json) {
        Json out = Json::array();
        for (const Json& item : list)
            out.push_back(summary_json(item));
        return pretty(out) + "\n";
    }
    if (list.empty())
        return "(没有条目)\n";

    // Widths count bytes while padding counts characters, so wide scripts
    // come out wider than their longest value; scripts rely on this layout.
    size_t kind_w = 0, title_w = 0, user_w = 0;
    for (const Json& item : list) {
        kind_w = std::max(kind_w, text_member(item, "kind").size());
        title_w = std::max(title_w, text_member(item, "title").size());
        user_w = std::max(user_w, text_member(item, "username").size());
    }
    title_w = std::min<size_t>(title_w, 40);
    user_w = std::min<size_t>(user_w, 30);

    std::string out = text::pad_right("KIND", kind_w) + "  " + text::pad_right("TITLE", title_w) +
                      "  " + text::pad_right("USERNAME", user_w) + "  URL\n";
    for (const Json& item : list) {
        std::string title = text_member(item, "title");
        if (text::count_scalars(title) > title_w) {
            title = std::string(text::first_scalars(title, title_w - 1)) + "…";
        }
        const auto user = optional_text(item, "username");
        const auto urls = text_list(item, "urls");
        out += text::pad_right(text_member(item, "kind"), kind_w) + "  " +
               text::pad_right(title, title_w) + "  " +
               text::pad_right(user.value_or("-"), user_w) + "  " +
               (urls.empty() ? std::string("-") : urls.front()) + "\n";
    }
    return out;
}

std::string item_detail_text(const Json& d) {
    std::vector<std::string> lines;
    lines.push_back("id:       " + text_member(d, "id"));
    lines.push_back("title:    " + text_member(d, "title"));
    lines.push_back("kind:     " + text_member(d, "kind"));
    if (auto user = optional_text(d, "username"))
        lines.push_back("username: " + *user);
    if (bool_member(d, "ai_use_only")) {
        lines.push_back("password: (可用不可见 —— 用 tessaro run <条目> -- <命令> 注入)");
    } else if (auto password = optional_text(d, "password")) {
        lines.push_back("password: " + std::to_string(text::count_scalars(*password)) +
                        " chars(用 --field=password 取明文)");
    }
    const auto urls = text_list(d, "urls");
    if (!urls.empty())
        lines.push_back("url:      " + join(urls, ", "));
    if (auto seed = optional_text(d, "totp_seed")) {
        lines.push_back("totp:     [seed " + std::to_string(seed->size()) +
                        " 字节,用 --field totp 取当前验证码]");
    }
    if (auto notes = optional_text(d, "notes"))
        lines.push_back("notes:    " + *notes);
    return join(lines, "\n");
}

std::string item_detail_json(const Json& d) {
    Json out = ordered(d, {"id", "title", "kind", "username", "password", "urls", "totp_seed",
                           "notes", "selected_field", "selected_field_value", "body"});
    out["urls"] = list_or_empty(d, "urls");
    out["tags"] = list_or_empty(d, "tags");
    out["ai_readable"] = bool_or_false(d, "ai_readable");
    out["ai_use_only"] = bool_or_false(d, "ai_use_only");
    return pretty(out);
}

std::string project_list_text(const Json& projects, bool json) {
    const Json list = projects.is_array() ? projects : Json::array();
    if (json) {
        Json out = Json::array();
        for (const Json& p : list)
            out.push_back(project_summary_json(p));
        return pretty(out) + "\n";
    }
    if (list.empty())
        return "(没有项目)\n";
    std::string out;
    for (const Json& p : list) {
        out += text_member(p, "title") + (bool_member(p, "ai_readable") ? " [AI]" : "") + "\n";
        for (const Json& s : list_or_empty(p, "stages")) {
            out += "  " + text_member(s, "stage") + ": " + join(text_list(s, "keys"), " ") + "\n";
        }
    }
    return out;
}

std::string project_get_text(const Json& r, bool values, bool json) {
    if (json)
        return pretty(project_get_json(r)) + "\n";
    std::string out = text_member(r, "project") + " · " + text_member(r, "stage") + "\n";
    if (auto base = optional_text(r, "base_url"))
        out += "base_url: " + *base + "\n";
    for (const Json& v : list_or_empty(r, "variables")) {
        std::string shown;
        const auto value = optional_text(v, "value");
        const auto error = optional_text(v, "error");
        if (values && value) {
            shown = *value;
        } else if (error) {
            shown = "<" + *error + ">";
        } else if (bool_member(v, "secret")) {
            shown = "••••••";
        } else {
            shown = "(用 --values 看值)";
        }
        std::string note;
        const auto ref_field = optional_text(v, "ref_field");
        const auto also = text_list(v, "also_set_in");
        if (optional_text(v, "ref_item_id") && ref_field) {
            note = "  ← ref:" + *ref_field;
        } else if (!also.empty()) {
            note = "  ← 值在 " + join(also, " / ") + " 里";
        }
        out += text_member(v, "key") + "=" + shown + note + "\n";
    }
    const Json links = list_or_empty(r, "links");
    if (!links.empty()) {
        out += "关联条目:\n";
        for (const Json& l : links) {
            out += "  " + text_member(l, "label") + ": ";
            if (auto title = optional_text(l, "title")) {
                out += *title + " [" + optional_text(l, "kind").value_or("?") + "] " +
                       text_member(l, "item_id");
            } else {
                out += "<断链> " + text_member(l, "item_id");
            }
            out += "\n";
        }
    }
    return out;
}

std::string export_value(const std::string& value) {
    // Bare unless empty, holding white space, or holding a character that a
    // shell or a dotenv reader treats specially. Sourcing the file must never
    // run a command taken from a vault value: "$" and "`" still expand inside
    // double quotes, so such values go between single quotes (literal for
    // shells and dotenv readers alike), or, when that cannot hold them, get
    // those two characters escaped.
    static constexpr std::string_view special = "\"#'$`\\;&|<>()";
    if (!value.empty() && !text::contains_white_space(value) &&
        value.find_first_of(special) == std::string::npos) {
        return value;
    }
    const bool expands = value.find_first_of("$`") != std::string::npos;
    if (expands && value.find_first_of("'\n\r") == std::string::npos)
        return "'" + value + "'";
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '$':
                out += "\\$";
                break;
            case '`':
                out += "\\`";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

ExportResult project_export_text(const Json& r) {
    ExportResult result;
    std::vector<std::string> lines;
    lines.push_back("# Tessaro · " + text_member(r, "project") + " · " + text_member(r, "stage"));
    for (const Json& v : list_or_empty(r, "variables")) {
        const std::string key = text_member(v, "key");
        const auto value = optional_text(v, "value");
        const auto error = optional_text(v, "error");
        if (value) {
            lines.push_back(key + "=" + export_value(*value));
        } else if (error && *error == "unset") {
            continue;
        } else if (error) {
            result.failures.push_back(key + "(" + *error + ")");
        } else {
            result.failures.push_back(key);
        }
    }
    if (!result.failures.empty()) {
        for (std::string& line : lines)
            text::wipe(line);
        return result;
    }
    for (std::string& line : lines) {
        result.text += line;
        result.text += '\n';
        text::wipe(line);
    }
    return result;
}

}  // namespace cli
