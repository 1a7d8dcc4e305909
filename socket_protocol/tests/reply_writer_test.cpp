/*
 * Holds JSON reply text made in different ways against each other, byte for byte. The first tests
 * compare small replies with literal text and send an envelope through the reader and back. The
 * list tests feed one set of difficult rows to both the direct list writer and the JSON tree, then
 * read bodies as full records, as ready-printed JSON and as table rows. The record parser is the
 * yardstick there: the two one-pass readers have to give its texts and, for a refused body, its
 * error message.
 */
#include "socket_protocol/reply_writer.h"

#include <gtest/gtest.h>

#include <tuple>

#include "socket_protocol/reply_reader.h"

using namespace ipc;

TEST(ReplyWriter, SummaryListValueHasSortedKeysAndNullUsername) {
    const std::vector<CliItemSummary> items = {
        {"1", "GitHub", "login", std::nullopt, {"https://github.com"}, 17, {"dev"}, true},
        {"2", "Note", "secure_note", "bob", {}, -1, {}, false}};
    // The keys stand in alphabetical order although the rows above are filled in member order. A
    // missing username is written as null and an empty list as [], so both rows carry the same
    // eight keys.
    EXPECT_EQ(
        CliItemSummary::serialize(items).dump(),
        R"([{"ai_readable":true,"id":"1","kind":"login","tags":["dev"],"title":"GitHub","updated_at":17,"urls":["https://github.com"],"username":null},)"
        R"({"ai_readable":false,"id":"2","kind":"secure_note","tags":[],"title":"Note","updated_at":-1,"urls":[],"username":"bob"}])");
}

TEST(ReplyWriter, DetailPrettyFormInDeclarationOrder) {
    CliItemDetail d{"1", "Git\"Hub", "login", "octo", std::nullopt, {"https://github.com"}};
    // Two orders meet in this output: the record's own keys keep a fixed order, while
    // nlohmann::json sorts the keys of a parsed object. So "type", "b", "a" is printed as "a",
    // "b", "type" inside body.
    d.body = nlohmann::json::parse(R"({"type":"login","b":[],"a":{}})");
    d.tags = {};
    d.ai_readable = true;
    EXPECT_EQ(CliItemDetail::to_pretty_json(d),
              "{\n"
              "  \"id\": \"1\",\n"
              "  \"title\": \"Git\\\"Hub\",\n"
              "  \"kind\": \"login\",\n"
              "  \"username\": \"octo\",\n"
              "  \"password\": null,\n"
              "  \"urls\": [\n"
              "    \"https://github.com\"\n"
              "  ],\n"
              "  \"totp_seed\": null,\n"
              "  \"notes\": null,\n"
              "  \"selected_field\": null,\n"
              "  \"selected_field_value\": null,\n"
              "  \"body\": {\n"
              "    \"a\": {},\n"
              "    \"b\": [],\n"
              "    \"type\": \"login\"\n"
              "  },\n"
              "  \"tags\": [],\n"
              "  \"ai_readable\": true,\n"
              "  \"ai_use_only\": false\n"
              "}");
}

TEST(ReplyWriter, EnvelopesRoundTripThroughTheReader) {
    EnvelopeOut<ProjectGetReply> env;
    env.id = "mcp";
    env.ok = true;
    ProjectGetReply p{"p1", "app", "prod", "https://x", false, 1700000000000};
    p.variables.push_back({"K", true, "d", std::nullopt, "use_only", "i", "password", {"dev"}});
    p.links.push_back({"i", "admin", std::nullopt, "login"});
    env.data = p;
    const std::string body = serialize_envelope(env);
    EXPECT_EQ(body.find('\n'), std::string::npos);
    auto back = parse_envelope<ProjectGetReply>(body);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), env);

    // Envelope members without a value are left out, unlike a record's field, which becomes null:
    // the error envelope has no data key, and the status envelope has neither id nor error.
    EXPECT_EQ(serialize_error_envelope(std::string("cli"), "vault_locked"),
              R"({"id":"cli","ok":false,"error":"vault_locked"})");
    EXPECT_EQ(serialize_envelope(
                  EnvelopeOut<StatusReply>{std::nullopt, true, StatusReply{true, false, 1}}),
              R"({"ok":true,"data":{"running":true,"unlocked":false,"protocol_version":1}})");
}

namespace {

// Titles and names a list must carry through unchanged: quotes, backslashes,
// every escape form, control characters, U+007F, "/", non-ASCII (with and
// without \u escapes, a surrogate pair among them) and empty texts.
const char* const kAwkward[] = {
    "plain",
    "",
    "quote \" and backslash \\",
    "tab\tnew\nline\rform\fback\b",
    "\x01\x1f\x7f",
    "slash / and <tag> &amp;",
    "中文标题 · émoji 😀",
    "right-to-left \u202e text",
};

// Gives one row per awkward text and varies the filled members by the running number t. It starts
// at -1 and goes on with -4, -25 and -172, odd and even by turns: odd rows get a tag and no
// username, even rows a username, no tag and ai_readable true. The empty text falls on -4, so its
// username is present but empty, which must not turn into null.
CliListReply awkward_list() {
    CliListReply reply;
    std::int64_t t = -1;
    for (const char* text : kAwkward) {
        CliItemSummary row;
        row.id = std::string("id-") + text;
        row.title = text;
        row.kind = "login";
        if (t % 2 == 0)
            row.username = text;
        if (t % 3 != 0)
            row.urls = {text, "https://example.com/a?b=c"};
        row.updated_at = t;
        if (t % 2 != 0)
            row.tags = {text};
        row.ai_readable = t % 2 == 0;
        reply.items.push_back(row);
        t = t * 7 + 3;
    }
    reply.count = static_cast<std::uint32_t>(reply.items.size());
    return reply;
}

// What the tool printed for a list before it was read in one pass: the parsed
// records, their JSON tree, pretty-printed.
std::string parsed_then_printed(std::string_view body) {
    // Needs a body whose envelope carries data, as the rows are taken from it without a check. A
    // refusal becomes text with the same prefix as in streamed(), so both outcomes compare as
    // strings.
    auto parsed = parse_envelope<CliListReply>(body);
    if (!parsed)
        return "error: " + parsed.error();
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : parsed.value().data->items)
        rows.push_back(to_json(row));
    // Indents by two and keeps non-ASCII text as UTF-8. The replace handler puts U+FFFD for bytes
    // that are not UTF-8, where the default handler would throw.
    return rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The table's texts of each row, read as the tool reads them for its table,
// and as the parsed records hold them.
using TableTexts = std::vector<
    std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>>>;
TableTexts table_read(std::string_view body) {
    auto read = parse_envelope<CliListTable>(body);
    // EXPECT records the failure and goes on, because ASSERT cannot be used in a function that
    // returns a value. The check below then keeps value() from being called on a failed read.
    EXPECT_TRUE(read.ok()) << read.error();
    TableTexts out;
    if (!read.ok() || !read.value().data)
        return out;
    const ItemTableRows& rows = read.value().data->items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto row = rows[i];
        out.emplace_back(row.kind, row.title, row.username, row.url);
    }
    return out;
}
TableTexts table_parsed(std::string_view body) {
    auto parsed = parse_envelope<CliListReply>(body);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    TableTexts out;
    if (!parsed.ok() || !parsed.value().data)
        return out;
    for (const auto& row : parsed.value().data->items) {
        out.emplace_back(row.kind, row.title, row.username,
                         row.urls.empty() ? std::nullopt : std::optional(row.urls.front()));
    }
    return out;
}

std::string streamed(std::string_view body) {
    auto read = parse_envelope<CliListJson>(body);
    if (!read)
        return "error: " + read.error();
    EXPECT_TRUE(read.value().data.has_value());
    return read.value().data ? read.value().data->items.text : "no data";
}

}  // namespace

TEST(ReplyWriter, ListTextIsTheTreeWrittenCompactly) {
    // \xff and \xfe cannot occur in UTF-8 at all, and \xc3 is a lead byte whose follower is cut
    // off by the end of the text.
    CliListReply reply = awkward_list();
    // Bytes that are not UTF-8 get the tree writer's replacement, not ours.
    reply.items[0].title = "bad \xff\xfe byte \xc3";
    EXPECT_EQ(serialize_list_reply(reply), compact(to_json(reply)));
    EXPECT_EQ(serialize_list_reply({}), compact(to_json(CliListReply{})));
    // Row by row, with room for none, some or all of the rows at first.
    for (const std::size_t room : {std::size_t{0}, std::size_t{2}, reply.items.size()}) {
        for (const CliListReply& list : {CliListReply{}, reply}) {
            // The room is a starting size and no limit: with 0 or 2 the eight rows must still all
            // fit. For the empty list, finish() runs without a single add(). It takes the writer
            // as an rvalue, so rows() is read first.
            ListReplyWriter writer(room);
            for (const CliItemSummary& row : list.items)
                writer.add(row);
            EXPECT_EQ(writer.rows(), list.items.size());
            EXPECT_EQ(std::move(writer).finish(), compact(to_json(list)));
        }
    }

    // Wrapping a list that is already text must equal writing the whole envelope from records. The
    // id is tried absent, when its key is left out, and with a quote that has to be escaped.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(), std::optional<std::string>("c\"li")}) {
        EnvelopeOut<CliListReply> envelope{id, true, reply, std::nullopt};
        EXPECT_EQ(serialize_ok_envelope(id, serialize_list_reply(reply)),
                  serialize_envelope(envelope));
    }
}

// The printed JSON and the table's texts, read from the reply in one pass, are
// those of the parsed records.
TEST(ReplyWriter, ListStreamedToPrettyTextEqualsParsedThenPrinted) {
    const CliListReply reply = awkward_list();
    std::vector<std::string> bodies = {
        serialize_envelope(EnvelopeOut<CliListReply>{"cli", true, reply, std::nullopt}),
        serialize_envelope(EnvelopeOut<CliListReply>{"cli", true, CliListReply{}, std::nullopt}),
        // Members in another order, rows in array form with defaults left
        // off, escapes the writer never makes, unknown members, white space.
        "{\"data\":{\"count\":3,\"items\":[[\"1\",\"t\\u00e9\\/\\ud83d\\ude00\",\"login\",null,"
        "[\"u\"],-1],\n {\"ai_readable\":true,\"tags\":[],\"urls\":[\"\\u0001\"],\"extra\":[1,{}],"
        "\"updated_at\":9223372036854775807,\"username\":\"\\\"bob\\\"\",\"kind\":\"k\","
        "\"title\":\"x\",\"id\":\"2\"}, [\"3\",\"\",\"k\",\"u\",[],0,[\"a\",\"b\"]]]},"
        "\"ok\":true,\"id\":\"cli\"}\r\n",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(streamed(body), parsed_then_printed(body));
        EXPECT_EQ(table_read(body), table_parsed(body));
    }
    // The loop compares readers with each other, which would also hold if both gave nothing. These
    // two lines pin the results: an empty list prints as [] despite the indent, and the table has
    // one row per awkward text.
    EXPECT_EQ(streamed(bodies[1]), "[]");
    EXPECT_EQ(table_read(bodies[0]).size(), awkward_list().items.size());
}

TEST(ReplyWriter, ListStreamedRefusesWhatTheParserRefusesWithItsText) {
    // A well-formed list for the cases that spoil what is around it: text after the end, a cut in
    // the middle, and an envelope that says ok false while it carries data.
    const std::string good = serialize_list_reply(awkward_list());
    // Two long cases are split over two lines on purpose, not missing a comma.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    const std::string cases[] = {
        "{\"ok\":true,\"data\":{\"items\":[]}}",
        "{\"ok\":true,\"data\":{\"count\":0}}",
        "{\"ok\":true,\"data\":{\"items\":[],\"count\":-1}}",
        "{\"ok\":true,\"data\":{\"items\":[[\"1\",\"t\",\"k\",null,[]]],\"count\":1}}",
        "{\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"id\":\"2\"}],\"count\":1}}",
        "{\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":\"k\","
        "\"urls\":[],\"updated_at\":1.5}],\"count\":1}}",
        "{\"ok\":true,\"data\":{\"items\":[null],\"count\":1}}",
        "{\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":\"k\","
        "\"urls\":null,\"updated_at\":1}],\"count\":1}}",
        "{\"ok\":true,\"data\":{\"items\":[[\"1\",\"a\x01\",\"k\",null,[],1]],\"count\":1}}",
        "{\"ok\":true,\"data\":{\"items\":[[\"1\",\"\xff\",\"k\",null,[],1]],\"count\":1}}",
        "{\"ok\":true,\"data\":{\"items\":[[\"1\",\"t\",\"k\",null,[],1],],\"count\":1}}",
        "{\"ok\":true,\"data\":" + good + "} trailing",
        "{\"ok\":true,\"data\":" + good.substr(0, good.size() / 2),
        "{\"ok\":false,\"error\":\"vault_locked\",\"data\":" + good + "}",
        "{\"ok\":true,\"data\":null}",
    };
    // NOLINTEND(bugprone-suspicious-missing-comma)
    for (const auto& body : cases) {
        SCOPED_TRACE(body);
        auto parsed = parse_envelope<CliListReply>(body);
        auto read = parse_envelope<CliListJson>(body);
        auto table = parse_envelope<CliListTable>(body);
        // The readers must agree on success before value() or error() is called, since each of
        // those fits one outcome. ASSERT ends the whole test at the first disagreement, and the
        // trace names the body.
        ASSERT_EQ(read.ok(), parsed.ok());
        ASSERT_EQ(table.ok(), parsed.ok());
        if (!parsed.ok()) {
            EXPECT_EQ(read.error(), parsed.error());
            EXPECT_EQ(table.error(), parsed.error());
        } else {
            EXPECT_EQ(read.value().ok, parsed.value().ok);
            EXPECT_EQ(read.value().error, parsed.value().error);
            EXPECT_EQ(read.value().data.has_value(), parsed.value().data.has_value());
            EXPECT_EQ(table.value().error, parsed.value().error);
            EXPECT_EQ(table.value().data.has_value(), parsed.value().data.has_value());
        }
    }
}
