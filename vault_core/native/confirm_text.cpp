/*
 * Turns a socket request into the words of a confirmation. std::visit picks one sentence per
 * request type, and text from the caller goes through quoted, which cleans and shortens it. A
 * sentence starts either with a fixed subject or with a capitalised verb, and confirmAction relies
 * on these two shapes to derive its own form from confirmDetail. A request type without a branch
 * falls back to the name that kind_type gives it.
 */
#include "vault_core/native/confirm_text.h"

#include "base/utf8.h"

namespace core::native {
namespace {

using namespace ipc::kinds;

// Counted in characters, without the quotes and the ellipsis.
constexpr size_t kMaxShown = 120;

// Each control byte becomes one space, so a line break in a title cannot start a new line. The
// replacement keeps the byte count, which lets the size test at the end tell whether text was
// lost.
std::string clean(const std::string& text) {
    std::string out;
    size_t shown = 0;
    for (size_t i = 0; i < text.size() && shown < kMaxShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7f) ? ' ' : text[i];
        // Count characters, not bytes: continuation bytes do not count.
        if ((c & 0xC0) != 0x80)
            ++shown;
    }
    // Never end inside a character.
    while (!out.empty() && !base::isValidUtf8(out))
        out.pop_back();
    // Both tests are needed: 120 ASCII characters reach the limit but lose nothing, so they get no
    // ellipsis; with 121 the last one is dropped and the ellipsis follows.
    if (shown >= kMaxShown && out.size() < text.size())
        out += "…";
    return out;
}

std::string stageText(const std::optional<std::string>& stage) {
    return stage ? "stage " + quoted(*stage) : "all stages";
}

// For these fields confirmDetail names the field but leaves its new value out of the sentence.
bool secretField(const std::string& field) {
    return field == "password" || field == "totp" || field == "notes";
}

}  // namespace

std::string quoted(const std::string& text) {
    return "“" + clean(text) + "”";
}

std::string confirmOp(const ipc::NativeRequestKind& kind) {
    // The explicit return type matters: std::visit needs the same result type for every request
    // type, and the branches alone would give const char* in some cases and std::string in others.
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, CliCreate>) {
                return "create";
            } else if constexpr (std::is_same_v<K, CliUpdate>) {
                return "edit";
            } else if constexpr (std::is_same_v<K, CliDelete>) {
                return "delete";
            } else if constexpr (std::is_same_v<K, CliGet> || std::is_same_v<K, CliResolveRef> ||
                                 std::is_same_v<K, ProjectGet> || std::is_same_v<K, AiFillLogin>) {
                return "read";
            } else {
                // kind_type takes the whole variant, so the single alternative is wrapped again.
                // Lists and searches end up here too.
                return std::string(ipc::kind_type(ipc::NativeRequestKind(k)));
            }
        },
        kind);
}

std::string confirmDetail(const ipc::NativeRequestKind& kind) {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, CliGet>) {
                std::string s = "tessaro wants to read ";
                s += k.field ? "the field " + quoted(*k.field) + " of " + quoted(k.selector)
                             : "the item " + quoted(k.selector);
                return s + (k.for_run ? " for a program" : "");
            } else if constexpr (std::is_same_v<K, CliResolveRef>) {
                return "tessaro wants to read " + quoted(k.reference) +
                       (k.for_run ? " for a program" : "");
            } else if constexpr (std::is_same_v<K, ProjectGet>) {
                // Project "shop" without a stage and with for_run set ends in: the values of
                // project “shop”, all stages for a program.
                return "tessaro wants to read the values of project " + quoted(k.name) + ", " +
                       stageText(k.stage) + (k.for_run ? " for a program" : "");
            } else if constexpr (std::is_same_v<K, AiFillLogin>) {
                return "tessaro wants to fill " + quoted(k.selector) + " into the browser";
            } else if constexpr (std::is_same_v<K, CliList>) {
                return std::string("tessaro wants to list the items");
            } else if constexpr (std::is_same_v<K, CliSearch>) {
                return "tessaro wants to search for " + quoted(k.query);
            } else if constexpr (std::is_same_v<K, ProjectList>) {
                return std::string("tessaro wants to list the projects");
            } else if constexpr (std::is_same_v<K, CliCreate>) {
                std::string s = "Create the item " + quoted(k.title);
                if (k.username)
                    s += ", user name " + quoted(*k.username);
                if (k.url)
                    s += ", address " + quoted(*k.url);
                // Only the presence of a password is told, not its text.
                if (k.password)
                    s += ", with a password";
                return s;
            } else if constexpr (std::is_same_v<K, CliUpdate>) {
                // A non-empty body_json decides the sentence alone; field and value are then not
                // mentioned.
                if (k.body_json && !k.body_json->empty())
                    return "Replace the content of " + quoted(k.selector);
                std::string s = "Change the field " + quoted(k.field) + " of " + quoted(k.selector);
                // Field "title" of "Old" with the value "Forum" ends in: of “Old” to “Forum”. An
                // empty value is spelled out as "to empty" instead of showing empty quotes.
                if (!secretField(k.field))
                    s += k.value.empty() ? " to empty" : " to " + quoted(k.value);
                return s;
            } else if constexpr (std::is_same_v<K, CliDelete>) {
                return "Move " + quoted(k.selector) + " to the trash";
            } else if constexpr (std::is_same_v<K, ProjectSetVar>) {
                std::string s = "Set the variable " + quoted(k.key) + " of project " +
                                quoted(k.name) + " for " + stageText(k.stage);
                // A variable that points to an item names the field it takes, "password" if
                // ref_field is missing. Without ref_item the sentence ends after the stage.
                if (k.ref_item)
                    s += " to the field " + quoted(k.ref_field.value_or("password")) + " of " +
                         quoted(*k.ref_item);
                return s;
            } else if constexpr (std::is_same_v<K, ProjectRemoveVar>) {
                return "Remove the variable " + quoted(k.key) + " of project " + quoted(k.name) +
                       " from " + stageText(k.stage);
            } else if constexpr (std::is_same_v<K, ProjectSetEnv>) {
                std::string s = "Create or change the stage " + quoted(k.stage) + " of project " +
                                quoted(k.name);
                if (k.base_url)
                    s += ", base address " + quoted(*k.base_url);
                return s;
            } else if constexpr (std::is_same_v<K, ProjectLink>) {
                return "Link " + quoted(k.item) + " to the stage " + quoted(k.stage) +
                       " of project " + quoted(k.name) + " as " + quoted(k.label);
            } else if constexpr (std::is_same_v<K, ProjectUnlink>) {
                return "Unlink " + quoted(k.item) + " from the stage " + quoted(k.stage) +
                       " of project " + quoted(k.name);
            } else if constexpr (std::is_same_v<K, ProjectCapture>) {
                return "Create the item " + quoted(k.title) + " and link it to the stage " +
                       quoted(k.stage) + " of project " + quoted(k.name) + " as " + quoted(k.label);
            } else {
                return "tessaro wants to run " +
                       std::string(ipc::kind_type(ipc::NativeRequestKind(k)));
            }
        },
        kind);
}

// Works on the result of confirmDetail, so both describe a request in the same words. A new
// sentence there has to keep one of the two shapes handled here.
std::string confirmAction(const ipc::NativeRequestKind& kind) {
    std::string detail = confirmDetail(kind);
    // Must match the start of the confirmDetail sentences letter for letter, with the space at the
    // end. Otherwise the subject stays in the text, after the client the caller has already named.
    constexpr std::string_view subject = "tessaro wants to ";
    if (detail.starts_with(subject))
        return detail.substr(subject.size());
    // The write sentences stand alone ("Create the item …"): the same words after the client.
    if (!detail.empty() && detail[0] >= 'A' && detail[0] <= 'Z')
        detail[0] = static_cast<char>(detail[0] - 'A' + 'a');
    return detail;
}

}  // namespace core::native
