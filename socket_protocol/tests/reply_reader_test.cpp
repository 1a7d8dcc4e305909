/*
 * Checks parse_envelope<T> on literal JSON frames, first for which frames it accepts and with what
 * text it refuses the others, then for the values it yields. The first test walks a constant table
 * whose rows name a payload type by tag; parse_as turns that tag into a template argument, and
 * outcome reduces the parse result to one comparable string. The remaining tests call the reader
 * directly and inspect ids, optionals, defaults, numbers and text. The tests share nothing but the
 * constant table, so they can run alone and in any order.
 */
#include "socket_protocol/reply_reader.h"

#include <gtest/gtest.h>

#include <string>

using namespace ipc;

namespace {

// Runtime tag for a template argument: a table row is plain data and cannot carry a type. The enum
// is scoped because its enumerators repeat the names of the reply types; unscoped, a name such as
// StatusReply would be ambiguous beside the using directive above. A new tag also needs a branch
// in parse_as.
enum class Type {
    StatusReply,
    // Rows here exercise nested elements. A summary in array form needs its first six elements and
    // may drop the last two: `["1","t","login",null,[],5]` passes, five elements give "invalid
    // length 5", and a ninth gives "trailing characters". In object form `username` can simply be
    // left out, but in array form a null has to hold its place, because the elements are matched
    // by position.
    CliListReply,
    // `body` takes any JSON value and keeps it, so it is checked more strictly than a skipped key:
    // `1e400` inside it is "number out of range". A key repeated inside `body` is accepted,
    // whereas a second `body` is a duplicate field. In array form ten of the fourteen elements are
    // required, though the object form gets by with `id`, `title`, `kind` and `urls`.
    CliItemDetail,
    // Needs only its first three members. The others may be absent, but that does not make them
    // nullable: `granted_until` accepts null, while `variables` set to null is refused as not
    // being a sequence. A `granted_until` of `-0` is refused too, since the reader takes it as the
    // floating-point value -0.0 and the member wants an i64.
    ProjectGetReply,
    // An item needs two of its six elements. `version` and `stages` may be left out but not set to
    // null. Inside a stage, `protected` is required, so `{"stage":"s"}` fails at the brace that
    // closes that stage, not at the end of the frame. With an empty payload object the text names
    // `items`, not `count`, so just one missing member is reported.
    ProjectListReply,
    // The one-member payload, which pins the singular wording "with 1 element" where the other
    // structs say "elements".
    ResolveReply,
    // Two of seven elements are required. The row with `stage` given first as null and then as "s"
    // shows that a null counts as the first occurrence, so the second is a duplicate even though
    // no text was stored before it.
    CliWriteReply,
    // `entropy_bits` is an f64, so it takes the integer 52 and also `-0`, which an i64 member
    // refuses. A number too large for a double, such as `1e400`, is an error here and does not
    // become infinity. Both elements are required in array form.
    CliGenerateReply,
    // Its rows show that a missing last member is refused in either form: the object without
    // `note` is a missing field, and the array of four is an invalid length. The text "true" is
    // not converted to a boolean for `queued`.
    FillLoginReply,
    // `until` is required and is an i64, so 9223372036854775808, one more than the largest i64, is
    // still read as an integer but refused as an invalid value.
    ProjectGrantReply,
};

// Folds a parse result into one string, so that success and failure can be compared in the same
// way: empty means accepted, anything else is the error text. This relies on a failure having a
// non-empty text. The string is returned by value, so it outlives the local result it was taken
// from.
template <class T>
std::string outcome(std::string_view body) {
    // T is the type of the `data` member, not of the whole frame; the envelope around it is the
    // same for each T. In object form only `ok` is required of that envelope. Its array form is
    // stricter: `[null,true,null,null]` passes, but `[null,true]` is refused for its length,
    // although `id`, `data` and `error` could be left out of an object.
    auto r = parse_envelope<T>(body);
    return r.ok() ? std::string() : r.error();
}

// Each branch instantiates outcome for the type that carries the tag's name, so tag and type must
// be kept in step by hand; a mismatch would still compile and only show up as wrong texts in the
// table test. There is no default branch, which lets a compiler that warns about unhandled
// enumerators point out a tag added without its case.
std::string parse_as(Type type, std::string_view body) {
    switch (type) {
        case Type::StatusReply:
            return outcome<StatusReply>(body);
        case Type::CliListReply:
            return outcome<CliListReply>(body);
        case Type::CliItemDetail:
            return outcome<CliItemDetail>(body);
        case Type::ProjectGetReply:
            return outcome<ProjectGetReply>(body);
        case Type::ProjectListReply:
            return outcome<ProjectListReply>(body);
        case Type::ResolveReply:
            return outcome<ResolveReply>(body);
        case Type::CliWriteReply:
            return outcome<CliWriteReply>(body);
        case Type::CliGenerateReply:
            return outcome<CliGenerateReply>(body);
        case Type::FillLoginReply:
            return outcome<FillLoginReply>(body);
        case Type::ProjectGrantReply:
            return outcome<ProjectGrantReply>(body);
    }
    // Reached only for a value that matches no case above. No row expects "?", so such a row fails
    // its comparison and cannot pass for an accepted frame, which an empty string would do.
    return "?";
}

struct ReplyCase {
    // Also decides which struct name and element count appear in the expected text. An envelope
    // failure names EnvelopeOut whichever tag is used; a payload failure names the payload type or
    // one nested in it, such as CliItemSummary.
    Type type;
    const char* body;
    // Where the column falls depends on the kind of failure. A wrong scalar is reported at its
    // last byte: in `{"id":5,...` that is column 7. A wrong array or object is reported just
    // before its opening bracket: `{"ok":[]}` gives column 6, the colon. A duplicate is found at
    // the closing quote of the second key, before its value is read, and a missing field at the
    // closing brace of the object that lacks it.
    const char* error;  // "" when the frame is accepted
};

// Accepted frames and the exact failure text (message, line, column) of every
// rejected one. The texts were checked against an independent JSON reader of
// the same family; only the decimal point of floating-point values differs
// ("1.0", not "1"), as our peers print it.
const ReplyCase kCases[] = {
    {Type::StatusReply, "{}", "missing field `ok` at line 1 column 2"},
    {Type::StatusReply, "{\"ok\":true}", ""},
    {Type::StatusReply, "{\"ok\":true,\"data\":null}", ""},
    {Type::StatusReply, "", "EOF while parsing a value at line 1 column 0"},
    {Type::StatusReply, "   ", "EOF while parsing a value at line 1 column 3"},
    {Type::StatusReply, " \n ", "EOF while parsing a value at line 2 column 1"},
    {Type::StatusReply, "x", "expected value at line 1 column 1"},
    {Type::StatusReply, "[", "EOF while parsing a list at line 1 column 1"},
    {Type::StatusReply, "{", "EOF while parsing an object at line 1 column 1"},
    {Type::StatusReply, "{\"ok\"", "EOF while parsing an object at line 1 column 5"},
    {Type::StatusReply, "{\"ok\":", "EOF while parsing a value at line 1 column 6"},
    {Type::StatusReply, "{\"ok\":t", "EOF while parsing a value at line 1 column 7"},
    {Type::StatusReply, "{\"ok\":tru", "EOF while parsing a value at line 1 column 9"},
    {Type::StatusReply, "{\"ok\":trux}", "expected ident at line 1 column 10"},
    {Type::StatusReply, "{\"ok\":nul}", "expected ident at line 1 column 10"},
    {Type::StatusReply, "{\"ok\":true,}", "trailing comma at line 1 column 12"},
    {Type::StatusReply, "{\"ok\":true,,}", "key must be a string at line 1 column 12"},
    {Type::StatusReply, "{\"ok\":true \"id\":\"x\"}", "expected `,` or `}` at line 1 column 12"},
    {Type::StatusReply, "{ok:true}", "key must be a string at line 1 column 2"},
    {Type::StatusReply, "{\"ok\":true}x", "trailing characters at line 1 column 12"},
    {Type::StatusReply, "{\"ok\":true} \n\t ", ""},
    {Type::StatusReply, "{\"ok\":true}\n}", "trailing characters at line 2 column 1"},
    {Type::StatusReply, "{\"ok\":true,\"ok\":false}", "duplicate field `ok` at line 1 column 15"},
    {Type::StatusReply, "{\"ok\":null,\"ok\":true}",
     "invalid type: null, expected a boolean at line 1 column 10"},
    {Type::StatusReply, "{\"ok\":true, \"ok\" :false}", "duplicate field `ok` at line 1 column 17"},
    {Type::StatusReply, "{\"id\":5,\"ok\":true}",
     "invalid type: integer `5`, expected a string at line 1 column 7"},
    {Type::StatusReply, "{\"id\":\"a\\u0041\",\"ok\":true}", ""},
    {Type::StatusReply, "{\"id\":\"\\ud800\",\"ok\":true}",
     "unexpected end of hex escape at line 1 column 14"},
    {Type::StatusReply, "{\"id\":\"\\udc00\",\"ok\":true}",
     "lone leading surrogate in hex escape at line 1 column 13"},
    {Type::StatusReply, "{\"id\":\"\\ud800\\u0041\",\"ok\":true}",
     "lone leading surrogate in hex escape at line 1 column 19"},
    {Type::StatusReply, "{\"id\":\"\\ud800x\",\"ok\":true}",
     "unexpected end of hex escape at line 1 column 14"},
    {Type::StatusReply, "{\"id\":\"\\ud83d\\ude00\",\"ok\":true}", ""},
    {Type::StatusReply, "{\"id\":\"\\x\",\"ok\":true}", "invalid escape at line 1 column 9"},
    {Type::StatusReply, "{\"id\":\"\\u12\",\"ok\":true}", "invalid escape at line 1 column 12"},
    {Type::StatusReply, "{\"id\":\"\\u12g4\",\"ok\":true}", "invalid escape at line 1 column 12"},
    {Type::StatusReply, "{\"id\":\"a\tb\",\"ok\":true}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
    {Type::StatusReply, "{\"id\":\"a\nb\",\"ok\":true}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {Type::StatusReply, "{\"id\":\"abc", "EOF while parsing a string at line 1 column 10"},
    {Type::StatusReply, "{\"zzz\":[1,{\"a\":[]},\"x\",null,true,-1.5e3],\"ok\":true}", ""},
    {Type::StatusReply, "{\"zzz\":[1,],\"ok\":true}", "expected value at line 1 column 11"},
    {Type::StatusReply, "{\"zzz\":{\"a\":1,},\"ok\":true}",
     "key must be a string at line 1 column 15"},
    {Type::StatusReply, "{\"zzz\":01,\"ok\":true}", "invalid number at line 1 column 9"},
    {Type::StatusReply, "{\"zzz\":-,\"ok\":true}", "invalid number at line 1 column 9"},
    {Type::StatusReply, "{\"zzz\":1.,\"ok\":true}", "invalid number at line 1 column 10"},
    {Type::StatusReply, "{\"zzz\":1e,\"ok\":true}", "invalid number at line 1 column 10"},
    {Type::StatusReply, "{\"zzz\":1e+,\"ok\":true}", "invalid number at line 1 column 11"},
    {Type::StatusReply, "{\"zzz\":\"\\q\",\"ok\":true}", "invalid escape at line 1 column 10"},
    {Type::StatusReply, "{\"zzz\":\"a\tb\",\"ok\":true}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
    {Type::StatusReply, "{\"zzz\":[1 2],\"ok\":true}", "expected `,` or `]` at line 1 column 11"},
    {Type::StatusReply, "{\"zzz\":{\"a\" 1},\"ok\":true}", "expected `:` at line 1 column 13"},
    {Type::StatusReply, "{\"zzz\":{1:2},\"ok\":true}", "key must be a string at line 1 column 9"},
    {Type::StatusReply, "{\"zzz\":1e999,\"ok\":true}", ""},
    {Type::StatusReply, "{\"zzz\":", "EOF while parsing a value at line 1 column 7"},
    {Type::StatusReply, "{\"zzz\":[", "EOF while parsing a list at line 1 column 8"},
    {Type::StatusReply, "{\"zzz\":{", "EOF while parsing an object at line 1 column 8"},
    {Type::StatusReply, "{\"zzz\":{\"a\":1", "EOF while parsing an object at line 1 column 13"},
    {Type::StatusReply, "{\"zzz\":-", "invalid number at line 1 column 8"},
    {Type::StatusReply, "{\"zzz\":1.", "invalid number at line 1 column 9"},
    {Type::StatusReply, "[null,true,null,null]", ""},
    {Type::StatusReply, "[null,true]",
     "invalid length 2, expected struct EnvelopeOut with 4 elements at line 1 column 11"},
    {Type::StatusReply, "[null,true,null,null,5]", "trailing characters at line 1 column 22"},
    {Type::StatusReply, "[null,true,null,null,]", "trailing comma at line 1 column 22"},
    {Type::StatusReply, "[null,true,null,null", "EOF while parsing a list at line 1 column 20"},
    {Type::StatusReply, "[]",
     "invalid length 0, expected struct EnvelopeOut with 4 elements at line 1 column 2"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":7}}", ""},
    {Type::StatusReply, "{\"ok\":true,\"data\":[true,false,7]}", ""},
    {Type::StatusReply, "{\"ok\":true,\"data\":[true,false]}",
     "invalid length 2, expected struct StatusReply with 3 elements at line 1 column 30"},
    {Type::StatusReply, "{\"ok\":true,\"data\":[true,false,7,8]}",
     "trailing characters at line 1 column 33"},
    {Type::StatusReply, "{\"ok\":true,\"data\":\"x\"}",
     "invalid type: string \"x\", expected struct StatusReply at line 1 column 21"},
    {Type::StatusReply, "{\"ok\":true,\"data\":5}",
     "invalid type: integer `5`, expected struct StatusReply at line 1 column 19"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":4294967296}}",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 80"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":-1}}",
     "invalid value: integer `-1`, expected u32 at line 1 column 72"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":1.5}}",
     "invalid type: floating point `1.5`, expected u32 at line 1 column 73"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":\"7\"}}",
     "invalid type: string \"7\", expected u32 at line 1 column 73"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":1e2}}",
     "invalid type: floating point `100.0`, expected u32 at line 1 column 73"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":"
     "18446744073709551616}}",
     "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 90"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":-"
     "9223372036854775809}}",
     "invalid type: floating point `-9223372036854776000.0`, expected u32 at line 1 column 90"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":[1]}}",
     "invalid type: sequence, expected u32 at line 1 column 70"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":{}}}",
     "invalid type: map, expected u32 at line 1 column 70"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":\"yes\",\"unlocked\":false,\"protocol_version\":1}}",
     "invalid type: string \"yes\", expected a boolean at line 1 column 34"},
    {Type::StatusReply, "{\"ok\":true,\"data\":{\"running\":null}}",
     "invalid type: null, expected a boolean at line 1 column 33"},
    {Type::StatusReply, "{\"ok\":true,\"data\":{\"unlocked\":true}}",
     "missing field `running` at line 1 column 35"},
    {Type::StatusReply, "{\"ok\":true,\"data\":{}}", "missing field `running` at line 1 column 20"},
    {Type::StatusReply, "{\n\"ok\":true,\n\"data\":{\n}\n}",
     "missing field `running` at line 4 column 1"},
    {Type::StatusReply, "{\"ok\":false,\"data\":{},\"error\":\"x\"}",
     "missing field `running` at line 1 column 21"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":7,\"extra\":{"
     "\"deep\":[[[]]]}}}",
     ""},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"Running\":true,\"unlocked\":false,\"protocol_version\":7}}",
     "missing field `running` at line 1 column 72"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"r\\u0075nning\":true,\"unlocked\":false,\"protocol_version\":7}}",
     ""},
    {Type::StatusReply, "{\"ok\":true,\"error\":5}",
     "invalid type: integer `5`, expected a string at line 1 column 20"},
    {Type::StatusReply, "{\"ok\":true,\"error\":null}", ""},
    {Type::StatusReply, "{\"ok\":\"true\"}",
     "invalid type: string \"true\", expected a boolean at line 1 column 12"},
    {Type::StatusReply, "{\"ok\":[]}",
     "invalid type: sequence, expected a boolean at line 1 column 6"},
    {Type::StatusReply, "{\"ok\":{}}", "invalid type: map, expected a boolean at line 1 column 6"},
    {Type::StatusReply, "{\"ok\":-}", "invalid number at line 1 column 8"},
    {Type::StatusReply, "{\"ok\":-x}", "invalid number at line 1 column 8"},
    {Type::StatusReply, "{\"ok\":01}", "invalid number at line 1 column 8"},
    {Type::StatusReply,
     "{\"ok\":true,\"data\":{\"running\":true,\"unlocked\":false,\"protocol_version\":7} }  ", ""},
    {Type::StatusReply, "\"x\"",
     "invalid type: string \"x\", expected struct EnvelopeOut at line 1 column 3"},
    {Type::StatusReply, "5",
     "invalid type: integer `5`, expected struct EnvelopeOut at line 1 column 1"},
    {Type::StatusReply, "null",
     "invalid type: null, expected struct EnvelopeOut at line 1 column 4"},
    {Type::StatusReply, "[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
    {Type::StatusReply, "{\"ok\"   :   true  ,  }", "trailing comma at line 1 column 22"},
    {Type::StatusReply, "{\"ok\":true, \"data\"  :  [true , false]  }",
     "invalid length 2, expected struct StatusReply with 3 elements at line 1 column 37"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":5}],\"count\":1}}",
     ""},
    {Type::CliListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[]}}",
     "missing field `count` at line 1 column 41"},
    {Type::CliListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"count\":1}}",
     "missing field `items` at line 1 column 40"},
    {Type::CliListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{}}",
     "missing field `items` at line 1 column 31"},
    {Type::CliListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[null],\"count\":1}}",
     "invalid type: null, expected struct CliItemSummary at line 1 column 43"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[[\"1\",\"t\",\"login\",null,[],5]],"
     "\"count\":1}}",
     ""},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[[\"1\",\"t\",\"login\",null,[]]],\"count\":"
     "1}}",
     "invalid length 5, expected struct CliItemSummary with 8 elements at line 1 column 64"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[[\"1\",\"t\",\"login\",null,[],5,[\"a\"],"
     "true,9]],\"count\":1}}",
     "trailing characters at line 1 column 78"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":null,\"updated_at\":5}],\"count\":1}}",
     "invalid type: null, expected a sequence at line 1 column 87"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":5,\"tags\":null}],\"count\":1}}",
     "invalid type: null, expected a sequence at line 1 column 112"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":9223372036854775807}],\"count\":1}}",
     ""},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":9223372036854775808}],\"count\":1}}",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 118"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":-9223372036854775808}],\"count\":1}}",
     ""},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":-1}],\"count\":1}}",
     ""},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[1],\"updated_at\":-1}],\"count\":1}}",
     "invalid type: integer `1`, expected a string at line 1 column 85"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":-1,\"username\":5}],\"count\":1}}",
     "invalid type: integer `5`, expected a string at line 1 column 114"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"Id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":-1}],\"count\":1}}",
     "missing field `id` at line 1 column 102"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":5},],\"count\":1}}",
     "trailing comma at line 1 column 103"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"kind\":"
     "\"login\",\"urls\":[],\"updated_at\":5} "
     "{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\",\"urls\":[],\"updated_at\":5}],\"count\":1}"
     "}",
     "expected `,` or `]` at line 1 column 103"},
    {Type::CliListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":{},\"count\":1}}",
     "invalid type: map, expected a sequence at line 1 column 38"},
    {Type::CliListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[],\"count\":-1}}",
     "invalid value: integer `-1`, expected u32 at line 1 column 51"},
    {Type::CliListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[],\"count\":1.0}}",
     "invalid type: floating point `1.0`, expected u32 at line 1 column 52"},
    {Type::CliListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[],\"count\":4294967296}}",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[]}}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":[1,{\"b\":2,\"a\":[true]}]}}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":5}}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":null}}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":\"x\",\"body\":1}}",
     "duplicate field `body` at line 1 column 93"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":{\"a\":1,\"a\":2}}}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":{\"a\":-0,\"b\":1e400}}}",
     "number out of range at line 1 column 100"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":[1,]}}",
     "trailing comma at line 1 column 87"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":{\"a\":1,}}}",
     "trailing comma at line 1 column 91"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":{1:1}}}",
     "key must be a string at line 1 column 85"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":[\"1\",\"t\",\"login\",null,null,[],null,null,null,null]"
     "}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":[\"1\",\"t\",\"login\",null,null,[],null,null,null]}",
     "invalid length 9, expected struct CliItemDetail with 14 elements at line 1 column 74"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":[\"1\",\"t\",\"login\",null,null,[],null,null,null,null,"
     "{},[],true,true,5]}",
     "trailing characters at line 1 column 96"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":[\"1\",\"t\",\"login\",null,null,[],null,null,null,null,"
     "{},[],true,true]}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":{\"x\":\"\\ud800\"}}}",
     "unexpected end of hex escape at line 1 column 96"},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":\"\\u0000\"}}",
     ""},
    {Type::CliItemDetail,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"kind\":\"login\","
     "\"urls\":[],\"body\":[-1, 18446744073709551615, 18446744073709551616, -9223372036854775808, "
     "1.5]}}",
     ""},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\"}"
     "}",
     ""},
    {Type::ProjectGetReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"p\",\"n\",\"s\"]}", ""},
    {Type::ProjectGetReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"p\",\"n\"]}",
     "invalid length 2, expected struct ProjectGetReply with 8 elements at line 1 column 38"},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":[\"p\",\"n\",\"s\",null,false,null,[],[],1]}",
     "trailing characters at line 1 column 65"},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"granted_until\":null}}",
     ""},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"granted_until\":1700000000000}}",
     ""},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"granted_until\":1.5}}",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 92"},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"granted_until\":-0}}",
     "invalid type: floating point `-0.0`, expected i64 at line 1 column 91"},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"variables\":null}}",
     "invalid type: null, expected a sequence at line 1 column 89"},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"variables\":[{\"key\":\"K\"}],\"links\":[{\"item_id\":\"i\"}]}}",
     ""},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"variables\":[{\"key\":\"K\",\"value\":null,\"value\":\"x\"}]}}",
     "duplicate field `value` at line 1 column 117"},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"links\":[{\"item_id\":\"i\",\"title\":null}]}}",
     ""},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"links\":[[\"i\"]]}}",
     ""},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"links\":[[]]}}",
     "invalid length 0, expected struct ProjectLinkReply with 4 elements at line 1 column 84"},
    {Type::ProjectGetReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
     "\"protected\":1}}",
     "invalid type: integer `1`, expected a boolean at line 1 column 86"},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\"}],\"count\":1}"
     "}",
     ""},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[[\"1\",\"t\"]],\"count\":1}}", ""},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[[\"1\"]],\"count\":1}}",
     "invalid length 1, expected struct ProjectSummary with 6 elements at line 1 column 44"},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"stages\":[{"
     "\"stage\":\"s\"}]}],\"count\":1}}",
     "missing field `protected` at line 1 column 84"},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"stages\":[{"
     "\"stage\":\"s\",\"protected\":false}]}],\"count\":1}}",
     ""},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"version\":-"
     "1}],\"count\":1}}",
     "invalid value: integer `-1`, expected u32 at line 1 column 73"},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"version\":"
     "4294967296}],\"count\":1}}",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 81"},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"version\":"
     "null}],\"count\":1}}",
     "invalid type: null, expected u32 at line 1 column 75"},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"stages\":"
     "null}],\"count\":1}}",
     "invalid type: null, expected a sequence at line 1 column 74"},
    {Type::ProjectListReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[{\"id\":\"1\",\"title\":\"t\",\"stages\":[{"
     "\"stage\":\"s\",\"protected\":false,\"keys\":null}]}],\"count\":1}}",
     "invalid type: null, expected a sequence at line 1 column 113"},
    {Type::ProjectListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"items\":[]}}",
     "missing field `count` at line 1 column 41"},
    {Type::ProjectListReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{}}",
     "missing field `items` at line 1 column 31"},
    {Type::ResolveReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"value\":\"v\"}}", ""},
    {Type::ResolveReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[]}",
     "invalid length 0, expected struct ResolveReply with 1 element at line 1 column 31"},
    {Type::ResolveReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"v\"]}", ""},
    {Type::ResolveReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"v\",1]}",
     "trailing characters at line 1 column 35"},
    {Type::ResolveReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"value\":null}}",
     "invalid type: null, expected a string at line 1 column 42"},
    {Type::CliWriteReply, "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\"}}",
     ""},
    {Type::CliWriteReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"t\",\"stage\":null,\"stage\":"
     "\"s\"}}",
     "duplicate field `stage` at line 1 column 71"},
    {Type::CliWriteReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"1\",\"t\"]}", ""},
    {Type::CliWriteReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"1\"]}",
     "invalid length 1, expected struct CliWriteReply with 7 elements at line 1 column 34"},
    {Type::CliWriteReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":[\"1\",\"t\",null,null,null,null,null,null]}",
     "trailing characters at line 1 column 64"},
    {Type::CliGenerateReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"password\":\"p\",\"entropy_bits\":52}}", ""},
    {Type::CliGenerateReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"password\":\"p\",\"entropy_bits\":-0}}", ""},
    {Type::CliGenerateReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"password\":\"p\",\"entropy_bits\":1e400}}",
     "number out of range at line 1 column 65"},
    {Type::CliGenerateReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"password\":\"p\",\"entropy_bits\":\"x\"}}",
     "invalid type: string \"x\", expected f64 at line 1 column 63"},
    {Type::CliGenerateReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"p\"]}",
     "invalid length 1, expected struct CliGenerateReply with 2 elements at line 1 column 34"},
    {Type::FillLoginReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"item_id\":\"i\",\"title\":\"t\",\"url\":\"u\","
     "\"queued\":true}}",
     "missing field `note` at line 1 column 80"},
    {Type::FillLoginReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"item_id\":\"i\",\"title\":\"t\",\"url\":\"u\","
     "\"queued\":\"true\",\"note\":\"n\"}}",
     "invalid type: string \"true\", expected a boolean at line 1 column 81"},
    {Type::FillLoginReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"i\",\"t\",\"u\",true,\"n\"]}",
     ""},
    {Type::FillLoginReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"i\",\"t\",\"u\",true]}",
     "invalid length 4, expected struct FillLoginReply with 5 elements at line 1 column 47"},
    {Type::ProjectGrantReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project\":\"p\",\"stage\":\"s\"}}",
     "missing field `until` at line 1 column 56"},
    {Type::ProjectGrantReply,
     "{\"id\":\"cli\",\"ok\":true,\"data\":{\"project\":\"p\",\"stage\":\"s\",\"until\":"
     "9223372036854775808}}",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 83"},
    {Type::ProjectGrantReply, "{\"id\":\"cli\",\"ok\":true,\"data\":[\"p\",\"s\",1]}", ""},
};

}  // namespace

// Exact comparison makes wording and position part of the contract. Numbers show why the wording
// matters: 4294967296 for a u32 is an "invalid value: integer", but 18446744073709551616 fits no
// 64-bit integer, is read as a double and so becomes "invalid type: floating point
// `18446744073709552000.0`".
TEST(ReplyReader, ErrorCatalogueWithPositions) {
    for (const auto& c : kCases) {
        // The rows share one comparison below, so a failure would point to the same source line
        // whichever row caused it. The trace adds the frame's text to the message and is dropped
        // at the end of each pass.
        SCOPED_TRACE(c.body);
        // EXPECT, not ASSERT, so one bad row does not hide the rows after it. The left side is a
        // std::string, which makes this a comparison of contents; with a `const char*` on both
        // sides it would compare pointers.
        EXPECT_EQ(parse_as(c.type, c.body), c.error);
    }
}

// Looks at the envelope itself, with its keys in mixed order and a newline after the closing
// brace, which the reader takes as trailing white space. An envelope that reports a failure is
// still a successful parse.
TEST(ReplyReader, EnvelopeMembers) {
    auto r = parse_envelope<StatusReply>(
        "{\"error\":\"vault_locked\",\"ok\":false,\"id\":\"cli\",\"data\":null}\n");
    // Asks whether the frame could be read, not whether the request behind it succeeded. ASSERT
    // leaves the test on failure, so value() below is not reached without a value, and error() is
    // evaluated only when the assertion fails.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().id, "cli");
    // This is the peer's own verdict from the frame. Code that uses the reader has to look at
    // both: the parse result first, then this member.
    EXPECT_FALSE(r.value().ok);
    // An explicit null gives an empty optional, the same as an absent key in the frame below. An
    // empty object would not do: the table has a frame with `"ok":false,"data":{}` that is refused
    // for lacking `running`, so `data` is checked against its type whatever `ok` says.
    EXPECT_FALSE(r.value().data.has_value());
    EXPECT_EQ(r.value().error, "vault_locked");

    // The smallest accepted object. The three optional members must come out empty, not as empty
    // strings or a default payload.
    auto bare = parse_envelope<StatusReply>("{\"ok\":true}");
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare.value().id.has_value());
    EXPECT_FALSE(bare.value().data.has_value());
    EXPECT_FALSE(bare.value().error.has_value());
}

// Covers the second notation the reader accepts for structs, an array whose elements are matched
// by position, and what is left in members that a frame does not mention.
TEST(ReplyReader, ArrayFormAndDefaults) {
    auto status = parse_envelope<StatusReply>("{\"ok\":true,\"data\":[true,false,7]}");
    ASSERT_TRUE(status.ok());
    // The extra parentheses around the expected value are needed: the preprocessor does not treat
    // braces as grouping, so the commas inside them would split it into further macro arguments.
    // The dereference relies on this frame carrying `data`, since a successful parse alone does
    // not promise a payload.
    EXPECT_EQ(*status.value().data, (StatusReply{true, false, 7}));

    // One list mixes both notations, the first item as an array and the second as an object.
    // `count` comes before `items`, so members are found by name and not by order, and the unknown
    // key `new` is skipped.
    auto list = parse_envelope<CliListReply>(
        "{\"ok\":true,\"data\":{\"count\":2,\"items\":[[\"1\",\"t\",\"login\",null,[\"u\"],-1],"
        "{\"id\":\"2\",\"title\":\"x\",\"kind\":\"note\",\"username\":\"bob\",\"urls\":[],"
        "\"updated_at\":9223372036854775807,\"tags\":[\"a\"],\"ai_readable\":true,\"new\":{}}]}}");
    ASSERT_TRUE(list.ok()) << list.error();
    // A reference into `list`, so `list` has to stay alive and unchanged while the items are
    // compared.
    const auto& items = list.value().data->items;
    // Stops the test if the size is wrong, because the indexing below is not bounds-checked.
    ASSERT_EQ(items.size(), 2u);
    // The array had six elements, so the last two members here, the empty list and false, are
    // defaults and did not come from the frame. The -1 shows that `updated_at` is signed.
    EXPECT_EQ(items[0], (CliItemSummary{"1", "t", "login", std::nullopt, {"u"}, -1, {}, false}));
    // Here each member is given in the frame. 9223372036854775807 is the largest i64 and must
    // survive exactly; a detour through double would round it to 9223372036854775808.
    EXPECT_EQ(items[1],
              (CliItemSummary{"2", "x", "note", "bob", {}, 9223372036854775807, {"a"}, true}));
    EXPECT_EQ(list.value().data->count, 2u);

    auto project = parse_envelope<ProjectGetReply>("{\"ok\":true,\"data\":[\"p\",\"n\",\"s\"]}");
    ASSERT_TRUE(project.ok());
    // The expected object is built from the same three values, so its other five members hold the
    // struct's own defaults. The comparison therefore shows that the reader leaves absent members
    // as the struct initialises them, whatever those defaults are.
    EXPECT_EQ(*project.value().data, (ProjectGetReply{"p", "n", "s"}));

    // Nested records in object form with only some of their members. The variable carries an
    // `error` and no `value`, and the reader accepts that pair without demanding a value.
    auto links = parse_envelope<ProjectGetReply>(
        "{\"ok\":true,\"data\":{\"project_id\":\"p\",\"project\":\"n\",\"stage\":\"s\","
        "\"granted_until\":1700000000000,\"protected\":false,"
        "\"variables\":[{\"key\":\"K\",\"error\":\"unset\",\"also_set_in\":[\"prod\"]}],"
        "\"links\":[{\"item_id\":\"i\",\"title\":null}]}}");
    ASSERT_TRUE(links.ok()) << links.error();
    const auto& p = *links.value().data;
    // The number needs more than 32 bits, so this also guards against narrowing on the way into
    // the member.
    EXPECT_EQ(p.granted_until, 1700000000000);
    ASSERT_EQ(p.variables.size(), 1u);
    EXPECT_EQ(p.variables[0].error, "unset");
    EXPECT_EQ(p.variables[0].also_set_in, std::vector<std::string>{"prod"});
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].label, "");
    EXPECT_FALSE(p.links[0].title.has_value());  // a broken link
}

// Compares decoded content with what was sent: an integer read into a double, escapes turned into
// UTF-8, and a free-form JSON member.
TEST(ReplyReader, ValuesAsReceived) {
    auto generated = parse_envelope<CliGenerateReply>(
        "{\"ok\":true,\"data\":{\"password\":\"p\",\"entropy_bits\":52}}");
    ASSERT_TRUE(generated.ok());
    // The frame has `52` without a decimal point. Comparing doubles for equality is sound here
    // because 52 has an exact binary representation.
    EXPECT_EQ(generated.value().data->entropy_bits, 52.0);

    auto detail = parse_envelope<CliItemDetail>(
        "{\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"T\\u00e9\\ud83d\\ude00\",\"kind\":"
        "\"login\","
        "\"urls\":[],\"body\":{\"type\":\"login\",\"n\":[1,-2,1.5,null]},\"ai_use_only\":true}}");
    ASSERT_TRUE(detail.ok()) << detail.error();
    const auto& d = *detail.value().data;
    EXPECT_EQ(d.title, "T\xc3\xa9\xf0\x9f\x98\x80");
    // Compares parsed values, not text, so spacing and key order in the frame do not matter. It
    // also does not tell 1 from 1.0, because nlohmann::json compares integers and floating-point
    // numbers by value.
    EXPECT_EQ(d.body, nlohmann::json::parse(R"({"type":"login","n":[1,-2,1.5,null]})"));
    EXPECT_TRUE(d.ai_use_only);
    // The frame leaves this flag out, so it has to stay false even though its neighbour
    // `ai_use_only` is set.
    EXPECT_FALSE(d.ai_readable);

    auto no_body = parse_envelope<CliItemDetail>(
        "{\"ok\":true,\"data\":{\"id\":\"1\",\"title\":\"T\",\"kind\":\"login\",\"urls\":[]}}");
    ASSERT_TRUE(no_body.ok());
    // Without a `body` the member is a JSON null, not an empty optional, so code that uses it must
    // test is_null() and not has_value().
    EXPECT_TRUE(no_body.value().data->body.is_null());
}

// The byte 0xff cannot occur in valid UTF-8. It is the 30th byte of the frame, but the expected
// column is 31, the closing quote, so the position marks the end of the string and not the bad
// byte. In the C++ literal the backslash after `\xff` ends the hex escape; a following hex digit
// would have been taken as part of it.
TEST(ReplyReader, InvalidUtf8InATextIsRefused) {
    EXPECT_EQ(outcome<ResolveReply>("{\"ok\":true,\"data\":{\"value\":\"a\xff\"}}"),
              "invalid unicode code point at line 1 column 31");
}
