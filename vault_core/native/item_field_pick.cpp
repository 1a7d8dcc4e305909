/*
 * Turns a stored item into what a socket reply carries: one named field, a summary row, or a full
 * detail whose secrets may be masked. The summary and detail builders share the username and
 * address lookups, while picking a field and building a detail search the same field list.
 * One-time codes are computed from the seed at each request, and no state is kept between calls. A
 * summary can also be written over an existing row, in which case every member must be set or
 * cleared, since the row may still hold another item's values.
 */
#include "vault_core/native/item_field_pick.h"

#include "base/ascii.h"
#include "vault_core/common/core_error.h"
#include "vault_core/native/item_body_json.h"
#include "vault_core/totp/totp.h"

namespace core::native::item_layer {

using json = nlohmann::json;

// The branch is chosen at compile time from the body's type. The two kinds that keep the name
// under another member come first; after them a body with a `username` member is picked up by
// itself, so a new kind with one needs no change here.
std::optional<std::string> usernameOf(const items::ItemBodyDto& body) {
    return body.visit([](const auto& b) -> std::optional<std::string> {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, items::ItemBodyDto_EmailAccount>)
            return b.address;
        else if constexpr (std::is_same_v<T, items::ItemBodyDto_BankAccount>)
            return b.onlineUsername;
        else if constexpr (requires { b.username; })
            return b.username;
        else
            return std::nullopt;
    });
}

std::vector<std::string> urlsOf(const items::ItemBodyDto& body) {
    std::vector<std::string> out;
    if (const auto* login = body.as<items::ItemBodyDto_Login>()) {
        for (const auto& u : login->urls)
            out.push_back(u.url);
    }
    return out;
}

namespace {

// A login's own seed wins over custom fields. Otherwise the first non-empty custom field of type
// "otp", in stored order, supplies it, which lets other kinds have codes too.
std::optional<std::string> totpSeedOf(const items::ItemDetail& d) {
    if (const auto* login = d.body.as<items::ItemBodyDto_Login>(); login && login->totp)
        return login->totp;
    for (const auto& c : d.customFields) {
        if (c.fieldType == "otp" && !c.value.empty())
            return c.value;
    }
    return std::nullopt;
}

}  // namespace

std::string currentCode(const std::string& seed) {
    // A CoreError from the generator is replaced by one that tells the user where to correct the
    // seed, and the new message does not quote the seed.
    try {
        return totp::generateTotp(seed).code;
    } catch (const CoreError&) {
        throw CoreError::invalidInput(
            "the one-time-password seed of this item is not valid; fix it in Tessaro");
    }
}

std::vector<items::ItemField> fieldsOf(const items::ItemDetail& d) {
    return items::itemFields(d.summary.title, d.body, d.customFields);
}

// The named field; "totp" is the current one-time code.
FieldPick pickField(const items::ItemDetail& d, std::string_view name) {
    // Tested before the field list, so this name yields the code and not the stored seed, even
    // when a custom field carries the same label. An item without a seed gives a pick with no
    // value instead of an error.
    if (base::equalsIgnoringAsciiCase(name, "totp")) {
        const auto seed = totpSeedOf(d);
        FieldPick out{"totp", std::nullopt, true};
        if (seed && !seed->empty())
            out.value = currentCode(*seed);
        return out;
    }
    const auto fields = fieldsOf(d);
    if (auto f = items::findField(fields, name))
        return {f->name, f->value, f->secret};
    // The error lists field names only, never their values.
    std::string names;
    for (const auto& f : fields)
        names += (names.empty() ? "" : ", ") + f.name;
    throw CoreError::invalidInput("this " + d.summary.kind + " item has no field \"" +
                                  std::string(name) + "\"; its fields: " + names);
}

ipc::CliItemSummary summaryOf(const items::ItemSummary& s, const items::ItemBodyDto& body) {
    return {s.id,         s.title,     s.kind, usernameOf(body),
            urlsOf(body), s.updatedAt, s.tags, s.aiReadable};
}

namespace {

// Keeps the room of a text already there.
void setText(std::optional<std::string>& out, const std::string& value) {
    if (out)
        out->assign(value);
    else
        out = value;
}

}  // namespace

void summaryInto(ipc::CliItemSummary& out, const items::ItemSummary& s,
                 const items::ItemBodyDto& body) {
    out.id.assign(s.id);
    out.title.assign(s.title);
    out.kind.assign(s.kind);
    body.visit([&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        // Takes both plain and optional members. An unset optional has to clear `out.username`, or
        // the name from the row's earlier use would remain.
        const auto take = [&](const auto& name) {
            if constexpr (std::is_same_v<std::decay_t<decltype(name)>, std::string>) {
                setText(out.username, name);
            } else if (name) {
                setText(out.username, *name);
            } else {
                out.username.reset();
            }
        };
        // The same choice of member as in usernameOf; change both together, or the two kinds of
        // summary will differ.
        if constexpr (std::is_same_v<T, items::ItemBodyDto_EmailAccount>)
            take(b.address);
        else if constexpr (std::is_same_v<T, items::ItemBodyDto_BankAccount>)
            take(b.onlineUsername);
        else if constexpr (requires { b.username; })
            take(b.username);
        else
            out.username.reset();
    });
    const auto* login = body.as<items::ItemBodyDto_Login>();
    const size_t urls = login ? login->urls.size() : 0;
    // Resizing keeps the strings already there, so the loop can assign into their storage; surplus
    // addresses of a longer earlier row are dropped.
    out.urls.resize(urls);
    for (size_t i = 0; i < urls; ++i)
        out.urls[i].assign(login->urls[i].url);
    out.tags.assign(s.tags.begin(), s.tags.end());
    out.updated_at = s.updatedAt;
    out.ai_readable = s.aiReadable;
}

ipc::CliItemDetail detailOf(const items::ItemDetail& d, bool useOnly, bool mask) {
    ipc::CliItemDetail out;
    out.id = d.summary.id;
    out.title = d.summary.title;
    out.kind = d.summary.kind;
    out.username = usernameOf(d.body);
    // Unset and empty values pass through unmasked, so a reader can tell a missing secret from a
    // hidden one.
    const auto masked = [&](std::optional<std::string> v) -> std::optional<std::string> {
        if (mask && v && !v->empty())
            return std::string(kMask);
        return v;
    };
    const auto fields = fieldsOf(d);
    // A custom field that happens to be labelled "password" must not fill the built-in member; the
    // same test guards the notes below.
    if (const auto f = items::findField(fields, "password"); f && !f->custom)
        out.password = masked(f->value);
    out.urls = urlsOf(d.body);
    if (const auto* login = d.body.as<items::ItemBodyDto_Login>())
        out.totp_seed = masked(login->totp);
    if (const auto f = items::findField(fields, "notes"); f && !f->custom)
        out.notes = f->secret ? masked(f->value) : f->value;
    out.body = json(bodyToJson(d.body, d.customFields, mask));
    out.tags = d.summary.tags;
    out.ai_readable = d.summary.aiReadable;
    out.ai_use_only = useOnly;
    return out;
}

}  // namespace core::native::item_layer
