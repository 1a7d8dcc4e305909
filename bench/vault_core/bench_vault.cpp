/*
 * Turns a count into that many item inputs, built one by one in a single loop. Title, tags, field
 * names and the kind of body follow from the index alone, while a generator with a fixed seed
 * supplies the numbers in codes, notes and passwords. The same count therefore gives the same
 * content, and a benchmark can look an item up by text it knows in advance.
 */
#include "bench/vault_core/bench_vault.h"

#include <random>
#include <string>

namespace core::bench {

std::vector<items::ItemInput> vaultContent(size_t count) {
    // Recovery codes, notes and passwords draw from this one generator in loop order. An extra
    // draw for one item changes the random parts of those after it.
    std::mt19937 random(7);
    std::vector<items::ItemInput> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        items::ItemInput in;
        // Item 4242 gets 4242 % 700 = 42, so its title is "Account 4242 at service42", which the
        // item benchmarks select by name.
        in.title = "Account " + n + " at service" + std::to_string(i % 700);
        in.tags = {"tag" + std::to_string(i % 25), i % 3 == 0 ? "work" : "home"};
        in.customFields = {
            {"Security question", "first pet " + n, "text", 1},
            {"Recovery code", "rc-" + n + "-" + std::to_string(random()), "concealed", 2}};
        const std::string notes = "Notes for account " + n + ": " + std::string(180, 'n') +
                                  " ref " + std::to_string(random());
        // The last digit of the index picks the kind: 0 to 6 are logins, so 10,000 items hold
        // 7,000 logins and 1,000 each of the others.
        switch (i % 10) {
            case 7:
                in.body =
                    items::ItemBodyDto::secureNote({.content = notes + std::string(300, 'c')});
                break;
            case 8:
                // Item 18 gets month 1 + 18 % 12 = 7 and year 2026 + 18 % 5 = 2029.
                in.body = items::ItemBodyDto::creditCard({.cardholder = "Card Holder " + n,
                                                          .number = "4111111111" + n,
                                                          .expiryMonth = uint8_t(1 + i % 12),
                                                          .expiryYear = uint16_t(2026 + i % 5),
                                                          .cvv = "123",
                                                          .notes = notes});
                break;
            case 9:
                in.body = items::ItemBodyDto::server({.host = "srv" + n + ".internal.example",
                                                      .port = 22,
                                                      .username = "root",
                                                      .password = "pw-" + std::to_string(random()),
                                                      .protocol = "ssh",
                                                      .notes = notes});
                break;
            default:
                in.subtitle = "user" + n + "@example.com";
                // Among the logins, an index divisible by 4 also carries a one-time code secret:
                // item 24 does, item 25 does not.
                in.body = items::ItemBodyDto::login(
                    {.username = "user" + n + "@example.com",
                     .password = "pw-" + std::to_string(random()),
                     .urls = {{"https://login.service" + std::to_string(i % 700) + ".example/" + n,
                               items::UrlMatchModeDto::baseDomain}},
                     .totp =
                         i % 4 == 0 ? std::optional<std::string>("JBSWY3DPEHPK3PXP") : std::nullopt,
                     .notes = notes});
        }
        out.push_back(std::move(in));
    }
    return out;
}

}  // namespace core::bench
