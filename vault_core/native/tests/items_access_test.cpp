// The socket server over the real items of a seeded vault, driven through
// the command-line client library: what each request kind answers to a
// person at a terminal and to an AI client, the masking of use-only items,
// the AI access log, the writes with their receipts, the projects, and AI
// writes queued while locked.

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "ipc_client/caller.h"
#include "socket_protocol/frame.h"
#include "testing/core_harness/seed.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/items.h"
#include "vault_core/items/text_fold.h"
#include "vault_core/native/item_body_json.h"
#include "vault_core/native/items_vault_access.h"
#include "vault_core/native/private_file.h"
#include "vault_core/native/tests/native_test_support.h"

namespace core::native::testing {
namespace {

using namespace ipc::kinds;
using ipc::ClientTag;
using json = nlohmann::json;

constexpr ClientTag kAi = ClientTag::Mcp;
constexpr ClientTag kPerson = ClientTag::Cli;

class ItemsAccessTest : public NativeServerTest {
protected:
    NativeOptions options() override {
        auto o = NativeServerTest::options();
        o.openUrlCommand = {"/bin/true"};
        return o;
    }
    void SetUp() override {
        NativeServerTest::SetUp();
        ipc::offer_mcp_client_name("claude-test");
        items = std::make_unique<items::Items>(*account);
        log = std::make_unique<items::AiAccessLog>(*account);
        real = std::make_shared<ItemsVaultAccess>(*account, *items, *log);
        service->setVaultAccess(real);
        harness::seedVault(*items, seeded());
        // The person at the terminal allows every confirmation.
        answering = std::thread([this] {
            while (!stopAnswering) {
                if (auto c = service->pollPendingCliConfirm())
                    service->resolveCliConfirm(c->id, allowConfirms.load());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void TearDown() override {
        stopAnswering = true;
        answering.join();
        NativeServerTest::TearDown();
        real.reset();
    }
    virtual size_t seeded() const { return 0; }

    template <class T>
    T ok(const ipc::NativeRequestKind& kind, ClientTag tag = kPerson) {
        auto r = call<T>(kind, tag);
        EXPECT_TRUE(r.ok()) << ipc::kind_type(kind) << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? std::move(r).value() : T{};
    }
    std::set<std::string> titles(const ipc::CliListReply& list) {
        std::set<std::string> out;
        for (const auto& i : list.items)
            out.insert(i.title);
        return out;
    }
    // The list the socket carries for `kind`, checked to be the bytes the
    // JSON tree writes, the tool's printed rows the tree's pretty form and
    // its table's texts the rows' own.
    ipc::CliListReply listedAsTheTree(const ipc::NativeRequestKind& kind, size_t* bytes = nullptr) {
        auto body = ipc::exchange(socketPath(), tokenPath(), kind, 30, kPerson);
        if (!body.ok()) {
            ADD_FAILURE() << body.error();
            return {};
        }
        auto parsed = ipc::parse_envelope<ipc::CliListReply>(body.value());
        if (!parsed.ok() || !parsed.value().data) {
            ADD_FAILURE() << (parsed.ok() ? std::string("no data") : parsed.error());
            return {};
        }
        EXPECT_EQ(body.value(), ipc::serialize_envelope(parsed.value()));
        ipc::CliListReply list = std::move(*parsed.value().data);
        nlohmann::ordered_json printed = nlohmann::ordered_json::array();
        for (const auto& row : list.items)
            printed.push_back(ipc::to_json(row));
        const auto streamed = ok<ipc::CliListJson>(kind);
        EXPECT_EQ(streamed.items.text, printed.dump(2, ' ', false));
        EXPECT_EQ(streamed.items.rows, list.items.size());
        EXPECT_EQ(streamed.count, list.count);
        // And the texts of the tool's table, read without a record per row.
        const auto table = ok<ipc::CliListTable>(kind);
        EXPECT_EQ(table.count, list.count);
        EXPECT_EQ(table.items.size(), list.items.size());
        for (size_t i = 0; i < std::min(table.items.size(), list.items.size()); ++i) {
            const auto row = table.items[i];
            const auto& item = list.items[i];
            EXPECT_EQ(row.kind, item.kind);
            EXPECT_EQ(row.title, item.title);
            EXPECT_EQ(row.username, item.username);
            EXPECT_EQ(row.url, item.urls.empty() ? std::nullopt : std::optional(item.urls.front()));
        }
        if (bytes)
            *bytes = body.value().size();
        return list;
    }
    std::string idOf(const std::string& title) {
        return ok<ipc::CliItemDetail>(CliGet{title, std::nullopt, false}).id;
    }

    std::unique_ptr<items::Items> items;
    std::unique_ptr<items::AiAccessLog> log;
    std::shared_ptr<ItemsVaultAccess> real;
    std::thread answering;
    std::atomic<bool> stopAnswering{false};
    std::atomic<bool> allowConfirms{true};
};

const std::string kMask(native::kMask);

// --- size

// A list longer than one reply frame arrives whole, in continued frames.
TEST_F(ItemsAccessTest, AListLongerThanOneFrameArrivesWhole) {
    std::vector<items::ItemInput> inputs(5000);
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].title = "long-" + std::to_string(1000 + i) + std::string(981, 'x');
        inputs[i].body = items::ItemBodyDto::secureNote({.content = "n"});
    }
    items->writes().createItems(inputs, std::nullopt);
    const std::pair<ipc::NativeRequestKind, uint32_t> cases[] = {{CliList{}, 5009u},
                                                                 {CliSearch{"long"}, 5000u}};
    for (const auto& [kind, count] : cases) {
        const auto list = ok<ipc::CliListReply>(kind);
        EXPECT_EQ(list.count, count) << ipc::kind_type(kind);
        ASSERT_EQ(list.items.size(), count);
        size_t longOnes = 0;
        for (const auto& item : list.items)
            longOnes += item.title.starts_with("long-") && item.title.size() == 990;
        EXPECT_EQ(longOnes, 5000u);
    }
}

// A list over several frames is the same bytes as the one the JSON tree
// writes, in title order ignoring case (then by id) across titles that fold
// alike, and the tool's printed form of it is the tree's pretty form.
TEST_F(ItemsAccessTest, ALongListIsTheTreesBytesInTitleOrder) {
    const std::string cases[] = {"Long-", "LONG-", "long-", "lonG-"};
    std::vector<items::ItemInput> inputs(5000);
    for (size_t i = 0; i < inputs.size(); ++i) {
        // 1300 distinct folded titles, each held by several items.
        inputs[i].title = cases[i % 4] + std::to_string(1000 + (i * 7) % 1300) +
                          std::string(981, i % 2 ? 'x' : 'X');
        inputs[i].body = items::ItemBodyDto::login({.username = "u" + std::to_string(i),
                                                    .password = "p",
                                                    .urls = {},
                                                    .totp = std::nullopt,
                                                    .notes = std::nullopt});
    }
    items->writes().createItems(inputs, std::nullopt);
    for (const ipc::NativeRequestKind& kind :
         {ipc::NativeRequestKind(CliList{}), ipc::NativeRequestKind(CliSearch{"long"}),
          ipc::NativeRequestKind(CliList{"login"})}) {
        SCOPED_TRACE(ipc::kind_type(kind));
        size_t bytes = 0;
        const auto list = listedAsTheTree(kind, &bytes);
        EXPECT_GT(bytes, ipc::frame::kMaxReplyBody);
        const auto& rows = list.items;
        ASSERT_GE(rows.size(), inputs.size());
        for (size_t i = 1; i < rows.size(); ++i) {
            const auto before = std::make_pair(items::folded(rows[i - 1].title), rows[i - 1].id);
            const auto after = std::make_pair(items::folded(rows[i].title), rows[i].id);
            ASSERT_LT(before, after) << "rows " << i - 1 << " and " << i;
        }
    }
}

// Awkward titles, names and tags reach the tool byte for byte: the list the
// server writes without a JSON tree is the one the tree would write, and the
// rows the tool turns straight into its printed JSON are the rows it parses.
TEST_F(ItemsAccessTest, AwkwardTextsListTheSameWrittenOrReadEitherWay) {
    const std::vector<std::string> texts = {"quote \" backslash \\ slash /",
                                            "tab\tline\nreturn\rbell\x07\x01\x1f\x7f",
                                            "中文 · émoji 😀 · \u202e", "", "<b>&amp;</b>"};
    std::vector<items::ItemInput> inputs;
    for (const std::string& text : texts) {
        items::ItemInput in;
        in.title = "t:" + text;
        in.tags = {"q\"b\\/中😀-" + std::to_string(inputs.size())};
        in.body = items::ItemBodyDto::login(
            {.username = text,
             .password = "p",
             .urls = {{"https://example.com/" + text, items::UrlMatchModeDto::baseDomain}},
             .totp = std::nullopt,
             .notes = std::nullopt});
        inputs.push_back(std::move(in));
    }
    items->writes().createItems(inputs, std::nullopt);

    for (const ipc::NativeRequestKind& kind :
         {ipc::NativeRequestKind(CliList{}), ipc::NativeRequestKind(CliSearch{"t:"})}) {
        SCOPED_TRACE(ipc::kind_type(kind));
        EXPECT_GE(listedAsTheTree(kind).items.size(), texts.size());
    }
}

// The list written straight from the items is the list's records written,
// whatever member of its kind an item's username is in (or none), with one
// address, several or none, for a person and for an AI client, whole or of
// one kind.
TEST_F(ItemsAccessTest, AListWrittenStraightIsItsRecordsWritten) {
    std::vector<items::ItemInput> inputs(6);
    inputs[0].body = items::ItemBodyDto::emailAccount({.address = "me@example.com"});
    inputs[1].body = items::ItemBodyDto::bankAccount({.bank = "B", .onlineUsername = "online"});
    inputs[2].body = items::ItemBodyDto::bankAccount({.bank = "B"});
    inputs[3].body = items::ItemBodyDto::login(
        {.username = "two", .urls = {{.url = "https://a.example"}, {.url = "https://b.example"}}});
    inputs[4].body = items::ItemBodyDto::login({});
    inputs[5].body = items::ItemBodyDto::secureNote({.content = "n"});
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].title = "straight " + std::to_string(i);
        inputs[i].tags = {"t" + std::to_string(i % 2), "both"};
    }
    items->writes().createItems(inputs, std::nullopt);
    for (const vault_access::Caller& caller :
         {vault_access::Caller{}, vault_access::Caller{.kind = vault_access::CallerKind::ai}}) {
        for (const std::optional<std::string>& kind :
             {std::optional<std::string>(), std::optional<std::string>("bank_account"),
              std::optional<std::string>("login")}) {
            SCOPED_TRACE(kind.value_or("every kind"));
            const CliList request{kind};
            const ipc::CliListReply records = real->list(caller, request);
            EXPECT_EQ(real->listText(caller, request), ipc::serialize_list_reply(records));
            // Twice: the second list has room for as many rows as the first.
            EXPECT_EQ(real->listText(caller, request), ipc::serialize_list_reply(records));
        }
    }
    const auto all = real->list(vault_access::Caller{}, CliList{});
    const auto row = [&](const std::string& title) {
        const auto it = std::find_if(all.items.begin(), all.items.end(),
                                     [&](const auto& r) { return r.title == title; });
        return it == all.items.end() ? ipc::CliItemSummary{} : *it;
    };
    EXPECT_EQ(row("straight 0").username, "me@example.com");
    EXPECT_EQ(row("straight 1").username, "online");
    EXPECT_EQ(row("straight 2").username, std::nullopt);
    EXPECT_EQ(row("straight 3").urls,
              (std::vector<std::string>{"https://a.example", "https://b.example"}));
    EXPECT_EQ(row("straight 4").username, std::nullopt);
    EXPECT_TRUE(row("straight 5").urls.empty());
}

// --- visibility

TEST_F(ItemsAccessTest, AiClientsSeeOpenedItemsAndWhatOpenedProjectsLinkNothingElse) {
    const auto all = ok<ipc::CliListReply>(CliList{});
    EXPECT_EQ(titles(all), (std::set<std::string>{"Bank", "Box (production)", "GitHub",
                                                  "locked-box", "Mail", "Private Note", "shop",
                                                  "vault-infra", "订单库 (production)"}));
    EXPECT_EQ(all.count, 9u);

    const auto ai = ok<ipc::CliListReply>(CliList{}, kAi);
    EXPECT_EQ(titles(ai), (std::set<std::string>{"Box (production)", "GitHub", "locked-box", "Mail",
                                                 "shop", "订单库 (production)"}));
    for (const auto& i : ai.items)
        EXPECT_EQ(i.ai_readable, i.title != "Box (production)") << i.title;  // reached through shop

    EXPECT_EQ(titles(ok<ipc::CliListReply>(CliList{"login"}, kAi)),
              (std::set<std::string>{"GitHub", "Mail"}));
    EXPECT_EQ(
        errorOf<ipc::CliListReply>(CliList{"logins"}, kAi).rfind("invalid input: unknown kind", 0),
        0u);

    // Hidden items are absent to every AI request, searches included.
    for (const std::string hidden : {"Bank", "Private Note"}) {
        EXPECT_EQ(errorOf<ipc::CliItemDetail>(CliGet{hidden, std::nullopt, false}, kAi),
                  "not_found");
        EXPECT_EQ(errorOf<ipc::ResolveReply>(CliResolveRef{"op://" + hidden + "/password"}, kAi),
                  "not_found");
        EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliDelete{hidden}, kAi), "not_found");
    }
    EXPECT_TRUE(ok<ipc::CliListReply>(CliSearch{"bank"}, kAi).items.empty());
    EXPECT_EQ(titles(ok<ipc::CliListReply>(CliSearch{"bank"})), std::set<std::string>{"Bank"});
    EXPECT_EQ(errorOf<ipc::ProjectGetReply>(ProjectGet{"vault-infra", "production", true}, kAi),
              "not_found");
    // A linked item can be read but not changed by the AI client.
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"Box (production)", "password", false}, kAi)
                  .selected_field_value,
              "box-secret");
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{"Box (production)", "title", "x"}, kAi),
              "not_found");
}

TEST_F(ItemsAccessTest, UseOnlySecretsAreMaskedExceptForAProgram) {
    const auto masked = ok<ipc::CliItemDetail>(CliGet{"Mail", std::nullopt, false}, kAi);
    EXPECT_TRUE(masked.ai_use_only);
    EXPECT_EQ(masked.password, kMask);
    EXPECT_EQ(masked.username, "me@example.com");
    EXPECT_EQ(masked.body["password"], kMask);
    EXPECT_EQ(masked.body["type"], "login");
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"Mail", "password", false}, kAi).selected_field_value,
              kMask);
    EXPECT_EQ(errorOf<ipc::ResolveReply>(CliResolveRef{"op://Mail/password"}, kAi), "use_only");
    // A use-only note keeps its text to itself.
    ASSERT_TRUE(
        items->writes().setAiAccess(idOf("Private Note"), true, true, 1, std::nullopt).aiUseOnly);
    const auto note = ok<ipc::CliItemDetail>(CliGet{"Private Note", "notes", false}, kAi);
    EXPECT_EQ(note.notes, kMask);
    EXPECT_EQ(note.selected_field_value, kMask);
    EXPECT_EQ(note.body["content"], kMask);
    // Non-secret fields stay readable.
    EXPECT_EQ(ok<ipc::ResolveReply>(CliResolveRef{"op://Mail/username"}, kAi).value,
              "me@example.com");

    const auto forRun = ok<ipc::CliItemDetail>(CliGet{"Mail", "password", true}, kAi);
    EXPECT_EQ(forRun.selected_field_value, "mail-secret");
    EXPECT_EQ(ok<ipc::ResolveReply>(CliResolveRef{"op://Mail/password", true}, kAi).value,
              "mail-secret");
    // The person at the terminal sees it in full.
    const auto person = ok<ipc::CliItemDetail>(CliGet{"Mail", std::nullopt, false});
    EXPECT_EQ(person.password, "mail-secret");
    EXPECT_FALSE(person.ai_use_only);
}

TEST_F(ItemsAccessTest, ReadsAreLoggedWithClientItemAndField) {
    ok<ipc::CliListReply>(CliList{}, kAi);                                   // a list reads no item
    ok<ipc::ProjectGetReply>(ProjectGet{"shop", "production", false}, kAi);  // names only
    EXPECT_TRUE(log->list(0).empty());
    ok<ipc::CliItemDetail>(CliGet{"GitHub", "password", false});  // a person at a terminal
    const auto read = ok<ipc::CliItemDetail>(CliGet{"GitHub", "password", false}, kAi);
    ok<ipc::ResolveReply>(CliResolveRef{"op://Mail/password", true}, kAi);
    ok<ipc::ProjectGetReply>(ProjectGet{"shop", "production", true}, kAi);
    const auto entries = log->list(0);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].client, "tessaro");
    EXPECT_EQ(entries[3].itemId, read.id);
    EXPECT_EQ(entries[2].client, "claude-test");
    EXPECT_EQ(entries[2].itemId, read.id);
    EXPECT_EQ(entries[2].action, "cli_get");
    EXPECT_EQ(entries[2].field, "password");
    EXPECT_EQ(entries[1].action, "cli_resolve_ref");
    EXPECT_EQ(entries[1].detail, "for a program");
    EXPECT_EQ(entries[0].action, "project_get");
    EXPECT_EQ(entries[0].detail, "stage production");
}

// --- reads

TEST_F(ItemsAccessTest, SelectorsAndFields) {
    const auto byTitle = ok<ipc::CliItemDetail>(CliGet{"github", std::nullopt, false});
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{byTitle.id, std::nullopt, false}).title, "GitHub");
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"订单库", "host", false}).selected_field_value,
              "db.internal");
    EXPECT_EQ(errorOf<ipc::CliItemDetail>(CliGet{"nothing like it", std::nullopt, false}),
              "not_found");
    ok<ipc::CliWriteReply>(CliCreate{"GitHub Enterprise", "me", "x", "https://ghe.example"});
    // An exact title wins over a longer one; a fragment of two is ambiguous.
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"GitHub", std::nullopt, false}).id, byTitle.id);
    EXPECT_EQ(errorOf<ipc::CliItemDetail>(CliGet{"git", std::nullopt, false}), "ambiguous");

    const auto code = ok<ipc::CliItemDetail>(CliGet{"GitHub", "totp", false}).selected_field_value;
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    EXPECT_EQ(code->find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"GitHub", std::nullopt, false}).totp_seed,
              "JBSWY3DPEHPK3PXP");
    // A field the item has but leaves empty: named, without a value.
    const auto empty = ok<ipc::CliItemDetail>(CliGet{"GitHub", "Notes", false});
    EXPECT_EQ(empty.selected_field, "notes");
    EXPECT_FALSE(empty.selected_field_value);
    const auto unknown = errorOf<ipc::CliItemDetail>(CliGet{"GitHub", "pin", false});
    EXPECT_EQ(
        unknown.rfind("invalid input: this login item has no field \"pin\"; its fields: title, "
                      "username, password, url, totp, notes",
                      0),
        0u)
        << unknown;
    // A custom field is a field like the others.
    EXPECT_EQ(ok<ipc::ResolveReply>(CliResolveRef{"op://订单库/connection_string"}).value,
              "postgres://app:db-secret@db.internal/orders");
}

TEST_F(ItemsAccessTest, ReferencesAcrossVaultsAndProjects) {
    const auto vault = account->createNamedVault("work", "Work", "");
    items::ItemInput in;
    in.title = "Deploy key";
    in.body = items::ItemBodyDto::password({.password = "work-pass", .notes = std::nullopt});
    items->writes().createItem(in, vault.id);

    struct Case {
        std::string reference;
        std::string expected;  // the value, or the error
        bool ok = true;
    };
    const std::vector<Case> cases = {
        {"op://GitHub/password", "gh-secret-1"},
        {"op://Work/Deploy key/password", "work-pass"},
        {"op://wo/Deploy key/password", "work-pass"},     // the vault segment is a prefix
        {"op://Nowhere/GitHub/password", "gh-secret-1"},  // ... and only a filter
        {"op://Work/GitHub/password", "gh-secret-1"},
        {"op://GitHub/notes", "field_empty: notes", false},
        {"op://GitHub",
         "invalid input: a reference has the form op://item/field or "
         "op://vault/item/field",
         false},
        {"op://",
         "invalid input: a reference has the form op://item/field or "
         "op://vault/item/field",
         false},
        {"op://Nope/password", "not_found", false},
        {"project://shop/prod/DB_URL", "postgres://prod"},
        {"project://shop/线上/APP_ENV", "prod"},
        {"project://shop/production/TOKEN",
         "unset: the variable TOKEN has no value in stage production", false},
        {"project://shop/qa/APP_ENV",
         "not_found: no stage \"qa\" in this project; its stages: development, staging, "
         "production (create one with project_set_env)",
         false},
        {"project://shop/production/NOPE", "not_found", false},
        {"gh://x",
         "invalid input: a reference has the form op://item/field or op://vault/item/field", false},
    };
    for (const auto& c : cases) {
        auto r = call<ipc::ResolveReply>(CliResolveRef{c.reference});
        ASSERT_EQ(r.ok(), c.ok) << c.reference << ": " << (r.ok() ? r.value().value : r.error());
        EXPECT_EQ(r.ok() ? r.value().value : r.error(), c.expected) << c.reference;
    }
    // An AI client gets no secret variable by reference, only plain ones.
    EXPECT_EQ(errorOf<ipc::ResolveReply>(CliResolveRef{"project://shop/production/DB_URL"}, kAi),
              "use_only");
    EXPECT_EQ(ok<ipc::ResolveReply>(CliResolveRef{"project://shop/production/APP_ENV"}, kAi).value,
              "prod");
    EXPECT_EQ(
        ok<ipc::ResolveReply>(CliResolveRef{"project://shop/production/DB_URL", true}, kAi).value,
        "postgres://prod");
}

TEST_F(ItemsAccessTest, ProjectsWithStagesAliasesValuesAndLinks) {
    const auto list = ok<ipc::ProjectListReply>(ProjectList{}, kAi);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.items[0].title, "locked-box");
    const auto& shop = list.items[1];
    EXPECT_EQ(shop.title, "shop");
    EXPECT_EQ(shop.repo, "shop");
    ASSERT_EQ(shop.stages.size(), 3u);
    EXPECT_EQ(shop.stages[2].stage, "production");
    EXPECT_EQ(shop.stages[2].keys, (std::vector<std::string>{"APP_ENV", "DB_URL", "API_KEY"}));
    EXPECT_FALSE(shop.stages[2].is_protected);
    EXPECT_EQ(ok<ipc::ProjectListReply>(ProjectList{}).count, 3u);

    const auto names = ok<ipc::ProjectGetReply>(ProjectGet{"SHOP", "线上", false}, kAi);
    EXPECT_EQ(names.project, "shop");
    EXPECT_EQ(names.stage, "production");
    EXPECT_EQ(names.base_url, "https://shop.example");
    ASSERT_EQ(names.variables.size(), 4u);
    for (const auto& v : names.variables)
        EXPECT_FALSE(v.value) << v.key;
    EXPECT_EQ(names.variables[3].key, "TOKEN");
    EXPECT_EQ(names.variables[3].error, "unset");
    EXPECT_EQ(names.variables[3].also_set_in, std::vector<std::string>{"staging"});
    ASSERT_EQ(names.links.size(), 2u);
    EXPECT_EQ(names.links[0].label, "部署机");
    EXPECT_EQ(names.links[0].title, "Box (production)");
    EXPECT_EQ(names.links[0].kind, "server");

    const auto values = ok<ipc::ProjectGetReply>(
        ProjectGet{"shop", "stg", true, std::vector<std::string>{"DB_URL", "API_KEY"}}, kAi);
    ASSERT_EQ(values.variables.size(), 2u);
    EXPECT_EQ(values.variables[0].value, "postgres://stg");
    EXPECT_EQ(values.variables[1].value, "shared-key");
    EXPECT_EQ(errorOf<ipc::ProjectGetReply>(ProjectGet{"shop", "qa", false}),
              "not_found: no stage \"qa\" in this project; its stages: development, staging, "
              "production (create one with project_set_env)");

    // A use-only project keeps its secret values from the AI client, not its plain ones.
    const auto locked = ok<ipc::ProjectGetReply>(ProjectGet{"locked-box", "prod", true}, kAi);
    ASSERT_EQ(locked.variables.size(), 2u);
    EXPECT_EQ(locked.variables[0].error, "use_only");
    EXPECT_FALSE(locked.variables[0].value);
    EXPECT_EQ(locked.variables[1].value, "plain-value");
    const auto run =
        ok<ipc::ProjectGetReply>(ProjectGet{"locked-box", "prod", true, {}, true}, kAi);
    EXPECT_EQ(run.variables[0].value, "hidden-value");

    // A link to an item in the trash is a broken link.
    ok<ipc::CliWriteReply>(CliDelete{"Box (production)"});
    const auto broken = ok<ipc::ProjectGetReply>(ProjectGet{"shop", "production", false});
    EXPECT_FALSE(broken.links[0].title);
    EXPECT_FALSE(broken.links[0].kind);

    const auto grant = ok<ipc::ProjectGrantReply>(ProjectGrant{"shop", "prod", 3600});
    EXPECT_EQ(grant.stage, "production");
    EXPECT_EQ(ok<ipc::ProjectListReply>(ProjectList{}).items[1].stages[2].granted_until,
              grant.until);
    EXPECT_EQ(errorOf<ipc::ProjectGrantReply>(ProjectGrant{"shop", "prod", 5}),
              "invalid input: choose a duration from 60 seconds to 24 hours");
}

// --- item writes

TEST_F(ItemsAccessTest, CreatesForAPersonAndForAnAiClient) {
    const auto person =
        ok<ipc::CliWriteReply>(CliCreate{"Forum", "bob", "forum-pass", "https://forum.example"});
    EXPECT_EQ(person.action, "created");
    EXPECT_TRUE(service->takeExternalMutation());
    const auto read = ok<ipc::CliItemDetail>(CliGet{person.id, std::nullopt, false});
    EXPECT_EQ(read.kind, "login");
    EXPECT_EQ(read.password, "forum-pass");
    EXPECT_EQ(read.urls, std::vector<std::string>{"https://forum.example"});
    EXPECT_FALSE(read.ai_readable);  // a person's item stays closed to AI

    CliCreate token{"Stripe (production)"};
    token.body_json =
        R"({"type":"api_token","token":"sk_live_1","key_id":"pk_1","scopes":["read"],"region":"eu"})";
    token.tags = std::vector<std::string>{" project:shop ", "", "env:production"};
    const auto made = ok<ipc::CliWriteReply>(token, kAi);
    EXPECT_EQ(made.action, "created");
    EXPECT_FALSE(made.warning);
    const auto back = ok<ipc::CliItemDetail>(CliGet{made.id, "region", false}, kAi);
    EXPECT_TRUE(back.ai_readable);
    EXPECT_EQ(back.kind, "api_token");
    EXPECT_EQ(back.tags, (std::vector<std::string>{"project:shop", "env:production"}));
    EXPECT_EQ(back.body["token"], "sk_live_1");
    EXPECT_EQ(back.body["key_id"], "pk_1");
    EXPECT_EQ(back.body["scopes"], json::array({"read"}));
    EXPECT_EQ(back.selected_field_value, "eu");  // a member the kind lacks is kept as a field

    // The same credential again: linked, tagged, not copied.
    token.tags = std::vector<std::string>{"project:api"};
    const auto again = ok<ipc::CliWriteReply>(token, kAi);
    EXPECT_EQ(again.action, "linked_existing");
    EXPECT_EQ(again.id, made.id);
    ASSERT_TRUE(again.warning);
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{made.id, std::nullopt, false}).tags,
              (std::vector<std::string>{"project:shop", "env:production", "project:api"}));
    // The same token under another key id: created, with a warning naming the near match.
    token.body_json = R"({"type":"api_token","token":"sk_live_1","key_id":"pk_2"})";
    const auto near = ok<ipc::CliWriteReply>(token, kAi);
    EXPECT_EQ(near.action, "created");
    EXPECT_NE(near.id, made.id);
    ASSERT_TRUE(near.warning);
    EXPECT_NE(near.warning->find(made.id), std::string::npos);
    // A credential the AI client cannot see is no match (and no oracle for it).
    CliCreate bank{"Bank copy"};
    bank.body_json = R"({"type":"login","username":"alice","password":"bank-secret"})";
    EXPECT_EQ(ok<ipc::CliWriteReply>(bank, kAi).action, "created");

    CliCreate ssh{"Deploy key"};
    ssh.body_json = R"({"type":"ssh_key","private_key":""})";
    const auto key = ok<ipc::CliItemDetail>(
        CliGet{ok<ipc::CliWriteReply>(ssh, kAi).id, std::nullopt, false}, kAi);
    EXPECT_EQ(key.body["key_type"], "ed25519");
    EXPECT_EQ(key.body["public_key"].get<std::string>().rfind("ssh-ed25519 AAAA", 0), 0u);
    EXPECT_EQ(key.body["fingerprint"].get<std::string>().rfind("SHA256:", 0), 0u);
    EXPECT_NE(key.body["private_key"].get<std::string>().find("BEGIN OPENSSH PRIVATE KEY"),
              std::string::npos);

    struct Bad {
        std::string body, error;
    };
    for (const auto& b : std::vector<Bad>{
             {R"({"type":"database","port":5432})", "invalid input: a database needs \"host\""},
             {R"({"type":"rocket"})",
              "invalid input: unknown item kind \"rocket\"; kinds: login, "},
             {R"({"type":"server","host":"h","port":"http"})",
              "invalid input: body member \"port\" must be a whole number"},
             {"not json", "invalid input: body_json is not valid JSON text"},
         }) {
        CliCreate c{"Bad"};
        c.body_json = b.body;
        EXPECT_EQ(errorOf<ipc::CliWriteReply>(c, kAi).rfind(b.error, 0), 0u) << b.body;
    }
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliCreate{"  "}),
              "invalid input: title is empty; type a title")
        << "a blank title is refused";
}

TEST_F(ItemsAccessTest, UpdatesOneFieldOrTheWholeBody) {
    const std::string id = idOf("GitHub");
    ok<ipc::CliWriteReply>(CliUpdate{"GitHub", "password", "gh-secret-2"}, kAi);
    ok<ipc::CliWriteReply>(CliUpdate{id, "url", "https://github.com/login"});
    const auto changed = ok<ipc::CliWriteReply>(CliUpdate{id, "title", "GitHub (work)"});
    EXPECT_EQ(changed.title, "GitHub (work)");
    EXPECT_EQ(changed.action, "updated");
    auto now = ok<ipc::CliItemDetail>(CliGet{id, std::nullopt, false});
    EXPECT_EQ(now.password, "gh-secret-2");
    EXPECT_EQ(now.urls, std::vector<std::string>{"https://github.com/login"});
    ok<ipc::CliWriteReply>(CliUpdate{id, "totp", ""});  // empty clears
    EXPECT_FALSE(ok<ipc::CliItemDetail>(CliGet{id, std::nullopt, false}).totp_seed);

    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{id, "title", " "}),
              "invalid input: the title cannot be empty");
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{id, "colour", "x"}),
              "invalid input: field must be one of title, username, password, url, notes, totp");
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{"订单库", "password", "x"})
                  .rfind("invalid input: only login items change field by field", 0),
              0u);
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{id, "totp", "not a seed!"}),
              "invalid input: the one-time-password seed of this item is not valid; fix it in "
              "Tessaro");

    // A whole body read masked and sent back keeps the secrets it did not see.
    auto mail = ok<ipc::CliItemDetail>(CliGet{"Mail", std::nullopt, false}, kAi);
    mail.body["notes"] = "now with notes";
    ok<ipc::CliWriteReply>(CliUpdate{"Mail", "", "", mail.body.dump()}, kAi);
    const auto kept = ok<ipc::CliItemDetail>(CliGet{"Mail", std::nullopt, false});
    EXPECT_EQ(kept.password, "mail-secret");
    EXPECT_EQ(kept.notes, "now with notes");
    // ... but never moves a use-only login to another site.
    mail.body["urls"] = json::array({{{"url", "https://evil.example"}}});
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{"Mail", "", "", mail.body.dump()}, kAi),
              "use_only: the web addresses of a use-only login can only be changed in Tessaro");
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{"Mail", "url", "https://evil.example"}, kAi),
              "use_only: the web addresses of a use-only login can only be changed in Tessaro");
    // A body of another kind replaces the content, title and tags stay.
    ok<ipc::CliWriteReply>(
        CliUpdate{"订单库", "", "", R"({"type":"server","host":"db2.internal","password":"p2"})"},
        kAi);
    const auto server = ok<ipc::CliItemDetail>(CliGet{"订单库", "host", false});
    EXPECT_EQ(server.kind, "server");
    EXPECT_EQ(server.title, "订单库 (production)");
    EXPECT_EQ(server.selected_field_value, "db2.internal");

    const auto gone = ok<ipc::CliWriteReply>(CliDelete{id}, kAi);
    EXPECT_EQ(gone.action, "moved to trash");
    EXPECT_EQ(errorOf<ipc::CliItemDetail>(CliGet{id, std::nullopt, false}), "not_found");
    EXPECT_FALSE(titles(ok<ipc::CliListReply>(CliList{})).contains("GitHub (work)"));
}

// --- project writes

TEST_F(ItemsAccessTest, ProjectVariablesStagesAndLinks) {
    auto set = ok<ipc::CliWriteReply>(ProjectSetVar{"shop", "PROD_HOST", std::nullopt, "h1"}, kAi);
    EXPECT_EQ(set.action, "created");
    EXPECT_EQ(set.address, "shop/*/PROD_HOST");
    EXPECT_FALSE(set.stage);
    ASSERT_TRUE(set.warning);  // looks like it belongs to production
    set = ok<ipc::CliWriteReply>(ProjectSetVar{"shop", "APP_ENV", "预发", "staging-mode"}, kAi);
    EXPECT_EQ(set.action, "updated");
    EXPECT_EQ(set.stage, "staging");
    EXPECT_EQ(set.address, "shop/staging/APP_ENV");
    EXPECT_FALSE(set.warning);

    // A copy of a field, taken now; later changes of the item do not follow.
    ok<ipc::CliWriteReply>(
        ProjectSetVar{"shop", "GH", "production", std::nullopt, "GitHub", "password"}, kAi);
    ok<ipc::CliWriteReply>(CliUpdate{"GitHub", "password", "rotated"});
    const auto stage = ok<ipc::ProjectGetReply>(ProjectGet{"shop", "production", true});
    const auto gh = std::find_if(stage.variables.begin(), stage.variables.end(),
                                 [](const auto& v) { return v.key == "GH"; });
    ASSERT_NE(gh, stage.variables.end());
    EXPECT_EQ(gh->value, "gh-secret-1");
    EXPECT_TRUE(gh->secret);  // new variables are secret unless told otherwise

    struct Refused {
        ProjectSetVar request;
        std::string error;
    };
    for (const auto& r : std::vector<Refused>{
             {{"shop", "MAILPW", "production", std::nullopt, "Mail", "password"}, "use_only"},
             {{"shop", "LD_PRELOAD", std::nullopt, "/tmp/x.so"},
              "invalid input: an AI client may not set LD_PRELOAD: it changes which code "
              "programs run; set it in Tessaro yourself if the project needs it"},
             {{"shop", "BAD KEY", std::nullopt, "x"},
              "invalid input: variable names are letters, digits and _ (not first a digit): \"BAD "
              "KEY\""},
             {{"shop", "X", "qa", "x"},
              "not_found: no stage \"qa\" in this project; its stages: development, staging, "
              "production (create one with project_set_env)"},
             {{"shop", "X"}, "invalid input: give literal, or ref_item with ref_field"},
             {{"vault-infra", "X", std::nullopt, "x"}, "not_found"},
         }) {
        EXPECT_EQ(errorOf<ipc::CliWriteReply>(r.request, kAi), r.error) << r.request.key;
    }

    auto env = ok<ipc::CliWriteReply>(ProjectSetEnv{"shop", "qa", "https://qa.shop.example"}, kAi);
    EXPECT_EQ(env.action, "created");
    env = ok<ipc::CliWriteReply>(ProjectSetEnv{"shop", "prod", "https://www.shop.example"}, kAi);
    EXPECT_EQ(env.action, "updated");
    EXPECT_EQ(env.stage, "production");
    EXPECT_EQ(ok<ipc::ProjectGetReply>(ProjectGet{"shop", "production", false}).base_url,
              "https://www.shop.example");
    EXPECT_EQ(
        errorOf<ipc::CliWriteReply>(ProjectSetEnv{"shop", "qa", "javascript://alert(1)"}, kAi),
        "invalid input: base_url must be an http or https address");

    auto link = ok<ipc::CliWriteReply>(ProjectLink{"shop", "qa", "GitHub", "测试账号"}, kAi);
    EXPECT_EQ(link.action, "linked");
    link = ok<ipc::CliWriteReply>(ProjectLink{"shop", "qa", "GitHub", "管理员"}, kAi);
    EXPECT_EQ(link.action, "updated");
    auto qa = ok<ipc::ProjectGetReply>(ProjectGet{"shop", "qa", false});
    ASSERT_EQ(qa.links.size(), 1u);
    EXPECT_EQ(qa.links[0].label, "管理员");
    EXPECT_EQ(ok<ipc::CliWriteReply>(ProjectUnlink{"shop", "qa", "GitHub"}, kAi).action,
              "unlinked");
    EXPECT_TRUE(ok<ipc::ProjectGetReply>(ProjectGet{"shop", "qa", false}).links.empty());
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(ProjectUnlink{"shop", "qa", "GitHub"}, kAi),
              "not_found: that item is not linked to stage qa");

    EXPECT_EQ(ok<ipc::CliWriteReply>(ProjectRemoveVar{"shop", "DB_URL", "staging"}, kAi).action,
              "removed");
    ok<ipc::CliWriteReply>(ProjectRemoveVar{"shop", "PROD_HOST"}, kAi);
    const auto after = ok<ipc::ProjectListReply>(ProjectList{}, kAi).items[1];
    EXPECT_EQ(after.stages[1].keys, (std::vector<std::string>{"APP_ENV", "API_KEY", "TOKEN"}));
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(ProjectRemoveVar{"shop", "PROD_HOST"}, kAi), "not_found");
}

TEST_F(ItemsAccessTest, CaptureCreatesTagsLinksAndSetsTheVariable) {
    ProjectCapture capture{
        "shop",
        "prod",
        "Redis (production)",
        R"({"type":"database","host":"redis.internal","username":"app","password":"r3dis","connection_string":"redis://app:r3dis@redis.internal"})",
        "缓存",
        "REDIS_URL"};
    const auto made = ok<ipc::CliWriteReply>(capture, kAi);
    EXPECT_EQ(made.action, "created");
    EXPECT_EQ(made.stage, "production");
    EXPECT_EQ(made.key, "REDIS_URL");
    EXPECT_EQ(made.address, "shop/production/REDIS_URL");
    const auto item = ok<ipc::CliItemDetail>(CliGet{made.id, std::nullopt, false}, kAi);
    EXPECT_EQ(item.tags, (std::vector<std::string>{"project:shop", "env:production"}));
    EXPECT_TRUE(item.ai_readable);
    const auto stage = ok<ipc::ProjectGetReply>(ProjectGet{"shop", "production", true});
    EXPECT_EQ(stage.links.back().item_id, made.id);
    EXPECT_EQ(stage.links.back().label, "缓存");
    EXPECT_EQ(stage.variables.back().key, "REDIS_URL");
    EXPECT_EQ(stage.variables.back().value, "redis://app:r3dis@redis.internal");

    // The same credential for staging: linked there, nothing new.
    capture.stage = "staging";
    capture.as_variable = std::nullopt;
    const auto linked = ok<ipc::CliWriteReply>(capture, kAi);
    EXPECT_EQ(linked.action, "linked_existing");
    EXPECT_EQ(linked.id, made.id);
    EXPECT_EQ(ok<ipc::ProjectGetReply>(ProjectGet{"shop", "staging", false}).links.back().item_id,
              made.id);
    // Nothing is written when the variable would have no value.
    capture.title = "Other";
    capture.body_json = R"({"type":"server","host":"other"})";
    capture.as_variable = "OTHER_PW";
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(capture, kAi),
              "invalid input: the item has no value in \"password\" for OTHER_PW; pass ref_field");
    EXPECT_FALSE(titles(ok<ipc::CliListReply>(CliList{})).contains("Other"));
}

// --- what AI writes may open

TEST_F(ItemsAccessTest, AiProjectWritesOpenNoItemBeyondWhatTheUserAllowed) {
    // The user links Bank to the use-only project: AI may use it, not read it.
    ok<ipc::CliWriteReply>(ProjectLink{"locked-box", "production", "Bank", ""});
    const std::string bank = idOf("Bank"), note = idOf("Private Note");
    const auto bankPassword = [&] {
        return ok<ipc::CliItemDetail>(CliGet{bank, "password", false}, kAi).selected_field_value;
    };
    ASSERT_EQ(bankPassword(), kMask);

    const auto projectBody = [](const std::string& link, const std::string& ref,
                                const std::string& key) {
        return json{
            {"type", "project"},
            {"environments",
             {{{"stage", "production"}, {"links", {{{"item_id", link}, {"label", "x"}}}}}}},
            {"variables",
             {{{"key", key},
               {"values",
                {{{"stage", "production"},
                  {"value", {{"kind", "ref"}, {"item_id", ref}, {"field", "password"}}}}}}}}}}
            .dump();
    };
    const std::string github = idOf("GitHub");
    struct Case {
        const char* name;
        ipc::NativeRequestKind request;
        std::string error;  // how the answer begins
    };
    CliCreate linksBank{"p-bank"}, refsBank{"p-ref"}, linksHidden{"p-hidden"}, preload{"p-env"};
    linksBank.body_json = projectBody(bank, github, "A");
    refsBank.body_json = projectBody(github, bank, "B");
    linksHidden.body_json = projectBody(note, github, "C");
    preload.body_json = projectBody(github, github, "LD_PRELOAD");
    CliUpdate shopLinksBank{"shop", "", ""};
    {
        auto body = json::parse(
            ok<ipc::CliItemDetail>(CliGet{"shop", std::nullopt, false}, kAi).body.dump());
        body["type"] = "project";
        body["environments"][0]["links"].push_back({{"item_id", bank}, {"label", "bank"}});
        shopLinksBank.body_json = body.dump();
    }
    // Mail is use-only; a capture of the same login must not link it to a
    // readable project.
    ProjectCapture captureMail{"shop", "production", "Mail again",
                               R"({"type":"login","username":"me@example.com",)"
                               R"("password":"mail-secret","urls":["https://mail.example.com"]})",
                               ""};
    const Case cases[] = {
        {"link to a use-only item", ProjectLink{"shop", "production", "Bank", ""}, "use_only"},
        {"project body linking it", linksBank, "use_only"},
        {"project body referring to it", refsBank, "use_only"},
        {"project body linking a hidden item", linksHidden, "not_found"},
        {"project body setting LD_PRELOAD", preload, "invalid input: an AI client may not set"},
        {"whole body of an opened project", shopLinksBank, "use_only"},
        {"capture of the same use-only login", captureMail, "use_only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf<ipc::CliWriteReply>(c.request, kAi).rfind(c.error, 0), 0u)
            << errorOf<ipc::CliWriteReply>(c.request, kAi);
        EXPECT_EQ(bankPassword(), kMask);
    }
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"Mail", "password", false}, kAi).selected_field_value,
              kMask);
    EXPECT_FALSE(titles(ok<ipc::CliListReply>(CliList{})).contains("p-bank"));

    // What the stored body already holds stays allowed; the same body with
    // its own links and an item opened to AI goes through.
    auto body =
        json::parse(ok<ipc::CliItemDetail>(CliGet{"shop", std::nullopt, false}, kAi).body.dump());
    body["type"] = "project";
    body["environments"][0]["links"].push_back({{"item_id", github}, {"label", "gh"}});
    CliUpdate keep{"shop", "", "", body.dump()};
    EXPECT_EQ(ok<ipc::CliWriteReply>(keep, kAi).action, "updated");
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"Box (production)", "password", false}, kAi)
                  .selected_field_value,
              "box-secret");
}

TEST_F(ItemsAccessTest, UseOnlySecretsOfEveryKindStayMasked) {
    CliCreate account{"Savings"};
    account.body_json =
        R"({"type":"bank_account","bank":"B","account_number":"ACC-123456","iban":"DE00IBAN"})";
    const std::string id = ok<ipc::CliWriteReply>(account).id;
    ASSERT_TRUE(items->writes().setAiAccess(id, true, true, 1, std::nullopt).aiUseOnly);
    ASSERT_TRUE(
        items->writes().setAiAccess(idOf("Private Note"), true, true, 1, std::nullopt).aiUseOnly);

    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"Savings", "account_number", false}, kAi)
                  .selected_field_value,
              kMask);
    EXPECT_EQ(errorOf<ipc::ResolveReply>(CliResolveRef{"op://Savings/iban"}, kAi), "use_only");
    // Searches find use-only items by their names, never by their secrets.
    for (const std::string secret : {"ACC-1234", "DE00IBAN", "safe code is 12"})
        EXPECT_TRUE(ok<ipc::CliListReply>(CliSearch{secret}, kAi).items.empty()) << secret;
    EXPECT_EQ(titles(ok<ipc::CliListReply>(CliSearch{"private"}, kAi)),
              (std::set<std::string>{"Private Note"}));
    // Nor can a secret be copied into a project the AI client may read.
    ProjectSetVar copy{"shop", "NOTE", "production"};
    copy.ref_item = "Private Note";
    copy.ref_field = "notes";
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(copy, kAi), "use_only");
    // A program run by the user still gets the value.
    EXPECT_EQ(ok<ipc::CliItemDetail>(CliGet{"Savings", "iban", true}, kAi).selected_field_value,
              "DE00IBAN");
}

TEST_F(ItemsAccessTest, AnUpdateWithBothAFieldAndABodyIsRefusedAndChangesNothing) {
    CliUpdate both{"GitHub", "title", "Renamed", R"({"type":"login","username":"x"})"};
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(both).rfind("invalid input: send either field", 0), 0u);
    const auto after = ok<ipc::CliItemDetail>(CliGet{"GitHub", "password", false});
    EXPECT_EQ(after.title, "GitHub");
    EXPECT_EQ(after.selected_field_value, "gh-secret-1");
}

// --- locked

TEST_F(ItemsAccessTest, ACreateAppliedAgainAfterACrashMakesOneItem) {
    lock();
    CliCreate create{"Applied twice"};
    const std::string queued = errorOf<ipc::CliWriteReply>(create, kAi);
    ASSERT_EQ(queued.rfind("queued:", 0), 0u) << queued;
    const auto inbox = data.path() / "ai_inbox";
    const auto entry = queued.substr(7);
    const auto sealed = readFileIfPresent(inbox / (entry + ".sealed"));
    ASSERT_TRUE(sealed);
    unlock();
    ASSERT_EQ(service->takeAiInboxReport().size(), 1u);
    // A crash after the item was stored and before its entry was retired.
    writePrivateFile(inbox / (entry + ".applying"), *sealed);
    lock();
    unlock();
    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].saved);
    EXPECT_EQ(report[0].summary, "created");
    const auto found = ok<ipc::CliListReply>(CliSearch{"Applied twice"});
    EXPECT_EQ(found.items.size(), 1u);
}

TEST_F(ItemsAccessTest, AiWritesQueuedWhileLockedAreAppliedOnceAtUnlock) {
    lock();
    CliCreate create{"Queued token"};
    create.body_json = R"({"type":"api_token","token":"queued-1"})";
    const std::string queued = errorOf<ipc::CliWriteReply>(create, kAi);
    EXPECT_EQ(queued.rfind("queued:", 0), 0u) << queued;
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(ProjectSetVar{"shop", "QUEUED", "staging", "v"}, kAi)
                  .rfind("queued:", 0),
              0u);
    EXPECT_EQ(errorOf<ipc::CliItemDetail>(CliGet{"GitHub", std::nullopt, false}, kAi),
              "vault_locked");
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliDelete{"GitHub"}, kAi), "vault_locked");

    unlock();
    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_TRUE(report[0].saved);
    EXPECT_EQ(report[0].title, "Queued token");
    EXPECT_EQ(report[0].summary, "created");
    EXPECT_TRUE(report[1].saved);
    EXPECT_EQ(report[1].summary, "created · shop/staging/QUEUED");
    const auto item = ok<ipc::CliItemDetail>(CliGet{"Queued token", "token", false}, kAi);
    EXPECT_EQ(item.selected_field_value, "queued-1");
    EXPECT_TRUE(item.ai_readable);

    lock();
    unlock();
    EXPECT_TRUE(service->takeAiInboxReport().empty());
    // Once, and the project found by its new variable's name.
    EXPECT_EQ(titles(ok<ipc::CliListReply>(CliSearch{"Queued"})),
              (std::set<std::string>{"Queued token", "shop"}));
}

// --- fills

TEST_F(ItemsAccessTest, FillsTakeTheItemsOwnSiteAndLoginsAreOfferedBySite) {
    const auto fill = ok<ipc::FillLoginReply>(AiFillLogin{"Mail"}, kAi);
    EXPECT_EQ(fill.url, "https://mail.example.com");
    EXPECT_TRUE(fill.queued);
    EXPECT_EQ(errorOf<ipc::FillLoginReply>(AiFillLogin{"Mail", "https://evil.example"}, kAi)
                  .rfind("url_mismatch:", 0),
              0u);
    EXPECT_EQ(errorOf<ipc::FillLoginReply>(AiFillLogin{"Bank"}, kAi), "not_found");
    EXPECT_EQ(errorOf<ipc::FillLoginReply>(AiFillLogin{"订单库"}, kAi), "not_found");

    RawClient browser(socketPath());
    ASSERT_TRUE(browser.send(
        json{{"id", "1"}, {"type", "browser_logins"}, {"origin", "https://www.github.com/login"}}));
    const auto reply = browser.readJson();
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)["data"]["logins"].size(), 1u) << reply->dump();
    EXPECT_EQ((*reply)["data"]["logins"][0]["title"], "GitHub");
    EXPECT_EQ((*reply)["data"]["logins"][0]["username"], "octo");
    EXPECT_EQ(reply->dump().find("gh-secret"), std::string::npos);

    const auto creds = real->fillCredentials(fill.item_id);
    EXPECT_EQ(creds.password, "mail-secret");
}

// --- many clients at once

class ItemsAccessLoadTest : public ItemsAccessTest {
protected:
    size_t seeded() const override { return 2000; }
};

// Each request on a connection of its own, as the command-line tool sends them: the
// connections a client has closed do not count against its share of places, however far the
// server's threads are behind.
TEST_F(ItemsAccessLoadTest, ManyClientsReadAndListAtOnceWithoutError) {
    std::atomic<int> failures{0};
    std::mutex seenMutex;
    std::set<std::string> seen;  // what went wrong, once each
    const auto failed = [&](const std::string& what) {
        ++failures;
        std::lock_guard lock(seenMutex);
        seen.insert(what);
    };
    std::vector<std::thread> clients;
    clients.reserve(10);
    for (int c = 0; c < 10; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 50; ++i) {
                char title[32];
                std::snprintf(title, sizeof title, "Login-%05d", (c * 50 + i) % 1999 + 1);
                const bool note = ((c * 50 + i) % 1999 + 1) % 5 == 0;
                if (i % 10 == 9) {
                    auto r = call<ipc::CliListReply>(CliSearch{"Login-0001"}, kAi);
                    if (!r.ok())
                        failed("search: " + r.error());
                    continue;
                }
                auto r = call<ipc::CliItemDetail>(CliGet{title, "username", false}, kAi);
                // Notes are not logins, and most logins are closed to AI.
                if (!r.ok() && r.error() != "not_found")
                    failed("get: " + r.error());
                if (r.ok() && (note || !r.value().selected_field_value))
                    failed(std::string("get of ") + title + ": the wrong item or no user name");
            }
        });
    }
    for (auto& t : clients)
        t.join();
    std::string whats;
    for (const auto& w : seen)
        whats += "\n" + w;
    EXPECT_EQ(failures.load(), 0) << whats;
    EXPECT_EQ(ok<ipc::CliListReply>(CliList{}).count, 2009u);
}

}  // namespace
}  // namespace core::native::testing
