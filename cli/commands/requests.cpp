#include "cli/commands/requests.h"

#include "cli/support/text.h"

namespace cli {

std::string fetch_field(Context& ctx, const std::string& socket, const std::string& selector,
                        const std::optional<std::string>& field, bool agent) {
    const std::string name = field.value_or("password");
    ipc::Result<ipc::CliItemDetail> reply = exchange_with_approval<ipc::CliItemDetail>(
        ctx, socket, kinds::CliGet{selector, name, true}, short_timeout, tag_for(agent));
    if (!reply) {
        if (reply.error().find("not_found") != std::string::npos ||
            reply.error().find("ambiguous") != std::string::npos) {
            throw CliError("vault: item not found", 1);
        }
        throw CliError(reply.error(), 1);
    }
    ipc::CliItemDetail& detail = reply.value();
    // The record holds the secret twice when the field is the password.
    struct Wipe {
        ipc::CliItemDetail& d;
        ~Wipe() {
            for (auto* s : {&d.password, &d.selected_field_value, &d.totp_seed, &d.notes}) {
                if (*s)
                    text::wipe(**s);
            }
        }
    } wipe{detail};
    if (!detail.selected_field_value || detail.selected_field_value->empty())
        throw CliError("vault: field '" + name + "' is empty", 2);
    return std::string(*detail.selected_field_value);
}

}  // namespace cli
