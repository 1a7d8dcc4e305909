#include "testing/core_harness/seed.h"

#include <cstdio>
#include <string>
#include <vector>

#include "vault_core/items/items.h"

namespace harness {
namespace {

using core::items::Items;
using core::items::NewItemFlags;

core::items::ItemInput login(std::string title, std::string user, std::string password,
                             std::string url, std::optional<std::string> totp = std::nullopt) {
    core::items::ItemInput in;
    in.title = std::move(title);
    in.subtitle = user;
    in.body = core::items::ItemBodyDto::login(
        {.username = std::move(user),
         .password = std::move(password),
         .urls = {{std::move(url), core::items::UrlMatchModeDto::baseDomain}},
         .totp = std::move(totp),
         .notes = std::nullopt});
    return in;
}

core::items::ItemInput note(std::string title, std::string text) {
    core::items::ItemInput in;
    in.title = std::move(title);
    in.body = core::items::ItemBodyDto::secureNote({.content = std::move(text)});
    return in;
}

std::string number(size_t i) {
    char out[16];
    std::snprintf(out, sizeof out, "%05zu", i);
    return out;
}

core::projects::VariableValueDto value(std::optional<std::string> stage, std::string v) {
    return {std::move(stage), std::move(v), std::nullopt, std::nullopt};
}

}  // namespace

// Named items (AI access in brackets):
//   GitHub [read]: login octo / gh-secret-1, https://github.com, TOTP seed
//   Mail [use]: login me@example.com / mail-secret, https://mail.example.com
//   Bank [none]: login alice / bank-secret, https://bank.example.com
//   Private Note [none]: secure note
//   Box (production) [none, linked from shop]: server deploy@10.0.0.5 / box-secret
//   订单库 (production) [read]: database app@db.internal / db-secret,
//       custom field connection_string
//   project shop [read]: stages development, staging, production; APP_ENV
//       (plain), DB_URL (secret, staging and production), API_KEY (secret,
//       shared), TOKEN (secret, staging only); production links the server
//       (部署机) and the database (主库)
//   project vault-infra [none]; project locked-box [use]: SECRET (secret),
//       PLAIN (plain) in production
// Generated item i (1-based): "Note-i" every fifth, else "Login-i" with
// user-i@example.com / pw-i-secret at https://site-i.example.com; logins
// with i % 20 == 1 are use-only for AI, the others with i % 10 == 1 readable.
void seedVault(Items& items, size_t generated) {
    const NewItemFlags none{}, read{true, false}, use{true, true};

    items.writes().createItem(
        login("GitHub", "octo", "gh-secret-1", "https://github.com", "JBSWY3DPEHPK3PXP"),
        std::nullopt, read);
    items.writes().createItem(
        login("Mail", "me@example.com", "mail-secret", "https://mail.example.com"), std::nullopt,
        use);
    items.writes().createItem(login("Bank", "alice", "bank-secret", "https://bank.example.com"),
                              std::nullopt, none);
    items.writes().createItem(note("Private Note", "the safe code is 1234"), std::nullopt, none);

    core::items::ItemInput server;
    server.title = "Box (production)";
    server.subtitle = "deploy";
    server.body = core::items::ItemBodyDto::server({.host = "10.0.0.5",
                                                    .port = 22,
                                                    .username = "deploy",
                                                    .password = "box-secret",
                                                    .protocol = "ssh",
                                                    .notes = std::nullopt});
    const auto box = items.writes().createItem(server, std::nullopt, none);

    core::items::ItemInput db;
    db.title = "订单库 (production)";
    db.subtitle = "app";
    db.body = core::items::ItemBodyDto::database({.host = "db.internal",
                                                  .port = 5432,
                                                  .username = "app",
                                                  .password = "db-secret",
                                                  .database = "orders",
                                                  .notes = std::nullopt});
    db.customFields = {
        {"connection_string", "postgres://app:db-secret@db.internal/orders", "concealed", 0}};
    const auto orders = items.writes().createItem(db, std::nullopt, read);

    core::items::ItemBodyDto_Project shop;
    shop.repo = "shop";
    shop.environments = {
        {"development", "http://localhost:3000", {}, false},
        {"staging", "https://staging.shop.example", {}, false},
        {"production", "https://shop.example", {{box.id, "部署机"}, {orders.id, "主库"}}, false}};
    shop.variables = {
        {"APP_ENV", false, "mode", {value("development", "dev"), value("production", "prod")}},
        {"DB_URL",
         true,
         std::nullopt,
         {value("staging", "postgres://stg"), value("production", "postgres://prod")}},
        {"API_KEY", true, "third party", {value(std::nullopt, "shared-key")}},
        {"TOKEN", true, std::nullopt, {value("staging", "stg-token")}},
    };
    core::items::ItemInput project;
    project.title = "shop";
    project.body = core::items::ItemBodyDto::project(shop);
    items.writes().createItem(project, std::nullopt, read);

    core::items::ItemBodyDto_Project infra;
    infra.environments = {{"production", std::nullopt, {}, false}};
    infra.variables = {{"ROOT_TOKEN", true, std::nullopt, {value("production", "root-token")}}};
    project.title = "vault-infra";
    project.body = core::items::ItemBodyDto::project(infra);
    items.writes().createItem(project, std::nullopt, none);

    core::items::ItemBodyDto_Project locked;
    locked.environments = {{"production", std::nullopt, {}, false}};
    locked.variables = {{"SECRET", true, std::nullopt, {value("production", "hidden-value")}},
                        {"PLAIN", false, std::nullopt, {value("production", "plain-value")}}};
    project.title = "locked-box";
    project.body = core::items::ItemBodyDto::project(locked);
    items.writes().createItem(project, std::nullopt, use);

    // Numbered items, one transaction per AI level.
    std::vector<core::items::ItemInput> byLevel[3];
    for (size_t i = 1; i <= generated; ++i) {
        const std::string n = number(i);
        if (i % 5 == 0) {
            byLevel[0].push_back(note("Note-" + n, "note number " + n));
            continue;
        }
        auto in = login("Login-" + n, "user-" + n + "@example.com", "pw-" + n + "-secret",
                        "https://site-" + n + ".example.com");
        byLevel[i % 20 == 1 ? 2 : i % 10 == 1 ? 1 : 0].push_back(std::move(in));
    }
    const NewItemFlags levels[3] = {none, read, use};
    for (int level = 0; level < 3; ++level) {
        if (!byLevel[level].empty())
            items.writes().createItems(byLevel[level], std::nullopt, levels[level]);
    }
}

}  // namespace harness
