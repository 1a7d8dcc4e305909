/*
 * Turns the application's replies into the text that commands print. The functions return strings
 * and write to no stream themselves. Lists and project details come either as indented JSON made
 * from the reply records or as a layout for people, and both kinds of item list share one table
 * builder. The export form is stricter than the display forms: it quotes values for shells and
 * gives no text at all if a variable could not be obtained.
 */
#include "cli/commands/output.h"

#include <algorithm>

#include "base/utf8.h"
#include "cli/support/text.h"
#include "socket_protocol/reply_writer.h"

namespace cli {
namespace {

template <class T>
Json array_json(const std::vector<T>& records) {
    Json out = Json::array();
    for (const T& record : records)
        out.push_back(ipc::to_json(record));
    return out;
}

}  // namespace

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            s += separator;
        s += parts[i];
    }
    return s;
}

// Wipes the values inside the caller's own reply, so it belongs after the last text has been made
// from them. Keys and other fields stay readable.
void wipe_values(ipc::ProjectGetReply& reply) {
    for (auto& v : reply.variables) {
        if (v.value)
            text::wipe(*v.value);
    }
}

std::string pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compact(const Json& value) {
    return ipc::compact(value);
}

std::string status_text(const ipc::StatusReply& status, bool json) {
    if (json) {
        // Built by hand and printed on a single line, unlike the other JSON forms, which are
        // indented.
        Json out = Json::object();
        out["protocol_version"] = status.protocol_version;
        out["running"] = status.running;
        out["unlocked"] = status.unlocked;
        return compact(out) + "\n";
    }
    return std::string("running: ") + (status.running ? "true" : "false") + "\n" +
           "unlocked: " + (status.unlocked ? "true" : "false") + "\n" + "protocol: v" +
           std::to_string(status.protocol_version) + "\n";
}

namespace {

// Appends `s` padded with spaces to `width` characters.
void append_padded(std::string& out, std::string_view s, size_t width) {
    out += s;
    // Counted in characters because bytes would pad accented or Chinese text too little. Longer
    // text goes out whole; the comparison also keeps the unsigned subtraction from wrapping.
    const size_t len = text::count_scalars(s);
    if (len < width)
        out.append(width - len, ' ');
}

// The table of `n` rows, `row(i)` giving kind, title, username and first
// address (as ipc::ItemTableRows::Row does).
template <class RowAt>
std::string table_text(size_t n, RowAt row) {
    if (n == 0)
        return "(没有条目)\n";

    // Widths count bytes while padding counts characters, so wide scripts
    // come out wider than their longest value; scripts rely on this layout.
    size_t kind_w = 0, title_w = 0, user_w = 0, bytes = 0;
    // The first pass only measures, since a column's width must be known before its first row is
    // written. `row(i)` is therefore called twice for each index and must give the same row both
    // times.
    for (size_t i = 0; i < n; ++i) {
        const auto r = row(i);
        kind_w = std::max(kind_w, r.kind.size());
        title_w = std::max(title_w, r.title.size());
        user_w = std::max(user_w, r.username ? r.username->size() : 0);
        bytes += r.url ? r.url->size() : 1;
    }
    // Caps the columns so that one long value cannot push the rest far to the right. Titles beyond
    // the cap are cut below, but usernames are printed whole and then shift the address on their
    // row.
    title_w = std::min<size_t>(title_w, 40);
    user_w = std::min<size_t>(user_w, 30);

    std::string out;
    // The padded columns, at most four bytes a character, and the addresses.
    out.reserve((n + 1) * (kind_w + 4 * (title_w + user_w) + 8) + bytes);
    append_padded(out, "KIND", kind_w);
    out += "  ";
    append_padded(out, "TITLE", title_w);
    out += "  ";
    append_padded(out, "USERNAME", user_w);
    out += "  URL\n";
    std::string cut;
    for (size_t i = 0; i < n; ++i) {
        const auto r = row(i);
        append_padded(out, r.kind, kind_w);
        out += "  ";
        // Can hold only when the cap applied, since a title never has more characters than bytes.
        // A title of 45 ASCII letters meets a width of 40, so 39 letters and the ellipsis fill the
        // column exactly.
        if (text::count_scalars(r.title) > title_w) {
            cut.assign(base::firstScalars(r.title, title_w - 1));
            cut += "…";
            append_padded(out, cut, title_w);
        } else {
            append_padded(out, r.title, title_w);
        }
        out += "  ";
        append_padded(out, r.username.value_or("-"), user_w);
        out += "  ";
        out += r.url.value_or("-");
        out += '\n';
    }
    return out;
}

}  // namespace

std::string items_text(const std::vector<ipc::CliItemSummary>& items, bool json) {
    if (json)
        return pretty(array_json(items)) + "\n";
    // The optional username and address are views into `items`, not copies, so the list must
    // outlive the call. Only the first address is shown; the JSON form above has the full records.
    return table_text(items.size(), [&](size_t i) {
        const ipc::CliItemSummary& item = items[i];
        return ipc::ItemTableRows::Row{
            item.kind, item.title,
            item.username ? std::optional<std::string_view>(*item.username) : std::nullopt,
            item.urls.empty() ? std::nullopt : std::optional<std::string_view>(item.urls.front())};
    });
}

std::string items_text(const ipc::ItemTableRows& rows) {
    return table_text(rows.size(), [&](size_t i) { return rows[i]; });
}

std::string item_detail_text(const ipc::CliItemDetail& d) {
    std::vector<std::string> lines;
    lines.push_back("id:       " + d.id);
    lines.push_back("title:    " + d.title);
    lines.push_back("kind:     " + d.kind);
    if (d.username)
        lines.push_back("username: " + *d.username);
    // Tested before the password, so an entry marked this way shows the notice even if the reply
    // does carry a password.
    if (d.ai_use_only) {
        lines.push_back("password: (可用不可见 —— 用 tessaro run <条目> -- <命令> 注入)");
    } else if (d.password) {
        // Only the length is shown, so a listing on screen does not give the password away.
        lines.push_back("password: " + std::to_string(text::count_scalars(*d.password)) +
                        " chars(用 --field=password 取明文)");
    }
    if (!d.urls.empty())
        lines.push_back("url:      " + join(d.urls, ", "));
    if (d.totp_seed) {
        lines.push_back("totp:     [seed " + std::to_string(d.totp_seed->size()) +
                        " 字节,用 --field totp 取当前验证码]");
    }
    if (d.notes)
        lines.push_back("notes:    " + *d.notes);
    // No line feed follows the last line; the caller has to add one.
    return join(lines, "\n");
}

std::string project_list_text(const std::vector<ipc::ProjectSummary>& projects, bool json) {
    if (json)
        return pretty(array_json(projects)) + "\n";
    if (projects.empty())
        return "(没有项目)\n";
    std::string out;
    for (const auto& p : projects) {
        out += p.title + (p.ai_readable ? " [AI]" : "") + "\n";
        for (const auto& s : p.stages)
            out += "  " + s.stage + ": " + join(s.keys, " ") + "\n";
    }
    return out;
}

std::string project_get_text(const ipc::ProjectGetReply& r, bool values, bool json) {
    // The reply is serialized as it came: `values` affects only the text form.
    if (json)
        return pretty(ipc::to_json(r)) + "\n";
    std::string out = r.project + " · " + r.stage + "\n";
    if (r.base_url)
        out += "base_url: " + *r.base_url + "\n";
    for (const auto& v : r.variables) {
        std::string shown;
        // The order sets what wins: a requested value, then an error, then the mask for secrets. A
        // plain variable without `values` gets the hint instead.
        if (values && v.value) {
            shown = *v.value;
        } else if (v.error) {
            shown = "<" + *v.error + ">";
        } else if (v.secret) {
            shown = "••••••";
        } else {
            shown = "(用 --values 看值)";
        }
        std::string note;
        // At most one note is added, and a reference to another item takes precedence over the
        // list of other places.
        if (v.ref_item_id && v.ref_field) {
            note = "  ← ref:" + *v.ref_field;
        } else if (!v.also_set_in.empty()) {
            note = "  ← 值在 " + join(v.also_set_in, " / ") + " 里";
        }
        out.append(v.key).append("=").append(shown).append(note).append("\n");
    }
    if (!r.links.empty()) {
        out += "关联条目:\n";
        for (const auto& l : r.links) {
            out += "  " + l.label + ": ";
            // A link without a title is shown as broken but keeps its item id, so it can still be
            // traced.
            if (l.title) {
                out += *l.title + " [" + l.kind.value_or("?") + "] " + l.item_id;
            } else {
                out += "<断链> " + l.item_id;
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
    // The empty string is excluded because a bare nothing would be harder to tell from a missing
    // value; it comes out as a pair of double quotes.
    if (!value.empty() && !text::contains_white_space(value) &&
        value.find_first_of(special) == std::string::npos) {
        return value;
    }
    const bool expands = value.find_first_of("$`") != std::string::npos;
    // Single quotes cannot hold a single quote, and line breaks are left to the escaping below. So
    // pa$s becomes 'pa$s', while it's $5 becomes "it's \$5".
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
            // Written as a backslash and the letter n, which keeps each variable on one line of
            // the file.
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

// Yields either the complete text or the list of failures with `text` empty, so callers must look
// at `failures` before using the text.
ExportResult project_export_text(const ipc::ProjectGetReply& r) {
    ExportResult result;
    std::vector<std::string> lines;
    lines.push_back("# Tessaro · " + r.project + " · " + r.stage);
    for (const auto& v : r.variables) {
        if (v.value) {
            lines.push_back(v.key + "=" + export_value(*v.value));
        } else if (v.error && *v.error == "unset") {
            continue;
        } else if (v.error) {
            result.failures.push_back(v.key + "(" + *v.error + ")");
        } else {
            result.failures.push_back(v.key);
        }
    }
    // Lines already built may hold secrets, so they are wiped on this path too.
    if (!result.failures.empty()) {
        for (std::string& line : lines)
            text::wipe(line);
        return result;
    }
    // Reserved once, so no partial copy of a secret is left in a freed buffer.
    size_t size = 0;
    // One extra byte per line for its line feed: lines of 10 and 5 bytes reserve 17.
    for (const std::string& line : lines)
        size += line.size() + 1;
    result.text.reserve(size);
    for (std::string& line : lines) {
        result.text += line;
        result.text += '\n';
        text::wipe(line);
    }
    return result;
}

}  // namespace cli
