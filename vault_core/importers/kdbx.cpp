// KeePass databases: the container is opened by kdbx_container.cpp; this
// reads its XML as a stream (expat, bounded, no entity declarations), builds
// one entry at a time and maps the entries of every group but the recycle bin.

#include <expat.h>
#include <sodium.h>

#include <map>
#include <memory>

#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/kdbx_container.h"
#include "vault_core/items/items.h"

namespace core::importers {
namespace {

// Elements open at once, the outermost included: the 65th nested one is refused. This also bounds
// how deep a Node tree gets, and with it the recursion that frees one.
constexpr size_t kMaxDepth = 64;
// Every element of the document counts, read or skipped: a few million make
// the largest database anyone keeps, and far more only cost time.
constexpr size_t kMaxElements = 8'000'000;
// The elements one entry (its history left out), or the part of Meta that is
// read, may hold: far beyond any real one.
constexpr size_t kMaxKeptNodes = 200'000;

// One entry (or the Meta part that is read) as a small tree: the document is
// read as a stream and only these parts are ever built, one at a time.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
    // Held by pointer so that a node stays in place while its parent's list grows:
    // StreamReader::open keeps raw pointers to nodes and to their text.
    std::vector<std::unique_ptr<Node>> children;

    const std::string* attr(std::string_view n) const {
        for (const auto& [k, v] : attrs) {
            if (k == n)
                return &v;
        }
        return nullptr;
    }
    const Node* child(std::string_view n) const {
        for (const auto& c : children) {
            if (c->name == n)
                return c.get();
        }
        return nullptr;
    }
    // A missing child and an empty one look alike here; entry() calls child() instead where a
    // missing Value must be told apart from an empty one.
    std::string childText(std::string_view n) const {
        const Node* c = child(n);
        return c == nullptr ? std::string() : c->text;
    }
};

bool isTrue(const std::string* v) {
    return v != nullptr && (*v == "True" || *v == "true");
}

// "mail;work,home" gives "mail", "work" and "home". Pieces are not trimmed, and empty ones are
// kept, so empty text gives one empty tag.
std::vector<std::string> splitTags(const std::string& tags) {
    std::vector<std::string> out;
    std::string cur;
    for (const char c : tags) {
        if (c == ';' || c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Maps finished trees to items. meta() has to come before the entries, because entry() looks
// attachments up in `binaries` and the stream reader compares groups with `recycleBin`. For KDBX
// 4, readKdbx fills `binaries` before the XML is read.
struct Reader {
    ImportBatch batch;
    std::map<std::string, std::vector<uint8_t>> binaries;  // by reference id
    std::string recycleBin;
    size_t recycled = 0;
    // Counts the entries handed to entry(), from 1, so an untitled third one is reported as "entry
    // 3". Entries in the recycle bin never get here and are not counted.
    size_t index = 0;

    void entry(const Node& e, const std::string& groupPath) {
        ++index;
        std::map<std::string, std::pair<std::string, bool>> strings;  // key -> value, protected
        // The map sorts by key, so the order of the document is kept here for the custom fields
        // added further down.
        std::vector<std::string> order;
        for (const auto& c : e.children) {
            if (c->name != "String")
                continue;
            const std::string key = c->childText("Key");
            const Node* value = c->child("Value");
            // The first string with a given key wins; a later duplicate is ignored, which also
            // keeps each key in `order` once.
            if (value == nullptr || strings.count(key))
                continue;
            const std::string* prot = value->attr("Protected");
            strings[key] = {value->text, prot != nullptr && (*prot == "True" || *prot == "true")};
            order.push_back(key);
        }
        // Hands out a value and removes it from the map. Whatever is left after the standard
        // fields were taken is what the loop over `order` adds as custom fields, so nothing shows
        // up twice.
        auto take = [&](const std::string& key) {
            const auto it = strings.find(key);
            if (it == strings.end())
                return std::string();
            std::string v = it->second.first;
            strings.erase(it);
            return v;
        };
        LoginParts p;
        p.title = take("Title");
        p.username = take("UserName");
        p.password = take("Password");
        p.notes = take("Notes");
        if (std::string url = take("URL"); !trim(url).empty())
            p.urls.push_back(url);
        // The first key with a non-empty value wins. If "otp" is filled, "TOTP Seed" is not taken
        // and stays behind as a custom field; if "otp" is empty it is used up and the next key is
        // tried.
        for (const char* key : {"otp", "TOTP Seed", "TimeOtp-Secret-Base32"}) {
            if (p.totp.empty())
                p.totp = take(key);
        }
        const std::string label =
            p.title.empty() ? "entry " + std::to_string(index) : quotedName(p.title);
        // An entry with notes but no user name, password, address or one-time code becomes a note.
        // Custom fields do not count, so a note may still receive some below.
        const bool onlyNotes = trim(p.username).empty() && p.password.empty() && p.urls.empty() &&
                               p.totp.empty() && !trim(p.notes).empty();
        items::NewItem item = onlyNotes ? noteItem(p.title, p.notes) : loginItem(p);
        for (const auto& key : order) {
            // Further addresses that KeePassXC and Keepass2Android keep.
            if (!strings.count(key))
                continue;
            const auto& [value, isProtected] = strings[key];
            // A note has no login body to hold another address, so there a KP2A_URL string falls
            // through and is added as an ordinary field.
            if ((key.starts_with("KP2A_URL") || key == "URL") && !onlyNotes) {
                // A structured binding is captured through a name of its own (clang 14).
                item.input.body = [&item, &url = value] {
                    // The login body is copied, given the address and put back as a whole.
                    auto login = *item.input.body.as<items::ItemBodyDto_Login>();
                    if (auto u = nonEmpty(url))
                        login.urls.push_back({*u, items::UrlMatchModeDto::baseDomain});
                    return items::ItemBodyDto::login(std::move(login));
                }();
                continue;
            }
            // Only this field is dropped, with a warning; the rest of the entry is still imported.
            if (value.size() > kMaxValueBytes) {
                batch.warn(label, "the field " + quotedName(key) +
                                      " is larger than 256 KiB and was left out");
                continue;
            }
            // Protection is tested first, so a protected value of several lines is concealed, not
            // multiline. An unprotected "a\nb" is multiline and "ab" is text.
            addField(item, key, value,
                     isProtected ? "concealed"
                                 : (value.find('\n') != std::string::npos ? "multiline" : "text"));
        }
        for (auto& tag : splitTags(e.childText("Tags")))
            item.input.tags.push_back(tag);
        // The whole path is a single tag, such as "Work/Mail". Entries directly in the root group
        // have an empty path and get no group tag.
        if (!groupPath.empty())
            item.input.tags.push_back(groupPath);
        for (const auto& c : e.children) {
            if (c->name != "Binary")
                continue;
            const Node* value = c->child("Value");
            const std::string* ref = value == nullptr ? nullptr : value->attr("Ref");
            const std::string name = c->childText("Key");
            // A Binary holds only a reference into `binaries`. One that resolves to nothing costs
            // a warning, and the entry is kept without it.
            const auto it = ref == nullptr ? binaries.end() : binaries.find(*ref);
            if (it == binaries.end()) {
                batch.warn(label,
                           "the attachment " + quotedName(name) + " is missing from the database");
                continue;
            }
            // Copied and not moved out, because several entries may refer to the same binary.
            item.attachments.push_back({name, "", it->second});
        }
        batch.add(std::move(item), label);
    }

    // Meta: the recycle bin and, in KDBX 3.1, the attachments (base64, maybe gzip).
    void meta(const Node& m) {
        // Only an explicit "False" turns the bin off; a missing element counts as enabled. Without
        // a UUID `recycleBin` stays empty, and inBin() then matches no group by UUID.
        if (m.childText("RecycleBinEnabled") != "False")
            recycleBin = m.childText("RecycleBinUUID");
        if (const Node* bins = m.child("Binaries")) {
            for (const auto& b : bins->children) {
                const std::string* id = b->attr("ID");
                if (id == nullptr)
                    continue;
                std::vector<uint8_t> bytes = kdbx::base64Decode(b->text);
                if (isTrue(b->attr("Compressed")))
                    bytes = kdbx::gunzip(bytes, items::kMaxAttachmentBytes + 1);
                // Keyed by the ID attribute as text, the same form in which an entry's Ref names
                // it.
                binaries[*id] = std::move(bytes);
            }
        }
    }
};

// A group as the stream reaches it: its UUID and name come before its entries.
struct GroupState {
    std::string uuid;
    std::string name;
    std::string parentPath;
    // Settled when the group opens, so a group at any depth below the bin counts as being in it.
    bool parentInBin = false;
    bool isRoot = false;
};

// The document read as a stream: groups are followed by their UUID and name,
// each entry (outside the recycle bin) and Meta are built as small trees and
// handed to the reader as they close, and everything else is skipped, except
// that protected values anywhere (histories, the recycle bin) still move the
// inner stream on, which reveals them in document order.
struct StreamReader {
    // What an open element means for its children. `document` only stands for the parent of the
    // outermost element and is never pushed; `root` serves both KeePassFile and Root, which
    // start() tells apart by depth. Whatever opens inside a skipped element or a group field is
    // skipped too.
    enum class Frame { document, root, group, groupField, kept, skipped };
    struct Open {
        Frame frame = Frame::skipped;
        Node* node = nullptr;
        // Null when the character data is to be dropped. Otherwise it points into a node, a group
        // or `skippedText`, which must stay in place until the element closes.
        std::string* text = nullptr;  // where its character data goes
        bool protectedSkipped = false;
    };

    XML_Parser parser = nullptr;
    Reader& reader;
    kdbx::InnerStream* stream = nullptr;
    std::string failure;
    std::optional<CoreError> error;  // what the reader threw for an entry or Meta
    bool sawDocument = false;
    size_t elements = 0;
    std::vector<Open> open;
    std::vector<GroupState> groups;
    std::unique_ptr<Node> subtree;  // the entry or Meta being built
    size_t keptNodes = 0;
    std::string skippedText;

    StreamReader(Reader& r, kdbx::InnerStream* s) : reader(r), stream(s) {}

    // Keeps the first reason only. Expat may still deliver some callbacks after it is stopped, so
    // start(), end() and onText() check `failure` before they touch any state.
    void fail(std::string why) {
        if (failure.empty())
            failure = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }

    // The root group's own name is left out. With "Mail" inside "Work" inside the root, "Work" has
    // an empty parentPath and gives "Work", and "Mail" gives "Work/Mail".
    std::string pathOf(const GroupState& g) const {
        if (g.isRoot)
            return {};
        const std::string name = trim(g.name);
        return g.parentPath.empty() ? name : g.parentPath + "/" + name;
    }
    // Compares the UUIDs as they are written in the XML. It relies on Meta coming before Root, and
    // on a group's UUID coming before the entries and groups inside it.
    bool inBin(const GroupState& g) const {
        return g.parentInBin || (!reader.recycleBin.empty() && g.uuid == reader.recycleBin);
    }

    // Adds a node to the tree being built, or starts a new tree when `parent` is null. It returns
    // null once the tree has too many nodes; start() then leaves the element without a text
    // target, and the failure ends the parse.
    Node* keep(const XML_Char* name, const XML_Char** attrs, Node* parent) {
        if (++keptNodes > kMaxKeptNodes) {
            fail("an entry holds more elements than any database does");
            return nullptr;
        }
        auto node = std::make_unique<Node>();
        node->name = name;
        for (size_t i = 0; attrs[i] != nullptr; i += 2)
            node->attrs.emplace_back(attrs[i], attrs[i + 1]);
        Node* raw = node.get();
        if (parent == nullptr)
            subtree = std::move(node);
        else
            parent->children.push_back(std::move(node));
        return raw;
    }

    void start(const XML_Char* name, const XML_Char** attrs) {
        if (!failure.empty())
            return;
        if (open.size() >= kMaxDepth || ++elements > kMaxElements)
            return fail("it nests deeper or holds more elements than any database does");
        const std::string_view n = name;
        Open o;
        const Frame parent = open.empty() ? Frame::document : open.back().frame;
        switch (parent) {
            case Frame::document:
                if (n != "KeePassFile")
                    return fail("its content is not KeePass XML");
                sawDocument = true;
                o.frame = Frame::root;
                break;
            case Frame::root:
                // `open.size()` is the number of ancestors: 1 means directly inside KeePassFile, 2
                // directly inside Root. A Group at 2 is the top of the tree and is marked as the
                // root.
                if (n == "Meta" && !subtree && open.size() == 1) {
                    o.frame = Frame::kept;
                    o.node = keep(name, attrs, nullptr);
                } else if (n == "Root" && open.size() == 1) {
                    o.frame = Frame::root;
                } else if (n == "Group" && open.size() == 2) {
                    groups.push_back({{}, {}, {}, false, true});
                    o.frame = Frame::group;
                }
                break;
            case Frame::group:
                if (n == "Group") {
                    const GroupState& g = groups.back();
                    // The new state is fully built, path and bin flag included, before push_back
                    // can move the vector, so reading through `g` here is sound. It must not be
                    // used after this line.
                    groups.push_back({{}, {}, pathOf(g), inBin(g), false});
                    o.frame = Frame::group;
                } else if (n == "Entry") {
                    if (inBin(groups.back())) {
                        ++reader.recycled;
                    } else {
                        o.frame = Frame::kept;
                        o.node = keep(name, attrs, nullptr);
                    }
                } else if (n == "UUID" || n == "Name") {
                    o.frame = Frame::groupField;
                    // The pointer into `groups` holds because anything nested in a UUID or Name is
                    // skipped, so no group can be pushed before this element closes.
                    o.text = n == "UUID" ? &groups.back().uuid : &groups.back().name;
                }
                break;
            case Frame::kept: {
                Node* parentNode = open.back().node;
                // The filter applies to direct children of Meta only; everything below Binaries is
                // kept. In an entry everything but its History is kept.
                const bool metaPart =
                    subtree && subtree->name == "Meta" && parentNode == subtree.get();
                const bool wanted = metaPart ? (n == "RecycleBinEnabled" || n == "RecycleBinUUID" ||
                                                n == "Binaries")
                                             : !(parentNode->name == "Entry" && n == "History");
                if (wanted) {
                    o.frame = Frame::kept;
                    o.node = keep(name, attrs, parentNode);
                }
                break;
            }
            case Frame::groupField:
            case Frame::skipped:
                break;
        }
        if (o.frame == Frame::kept && o.node != nullptr) {
            o.text = &o.node->text;
        } else if (o.frame == Frame::skipped && n == "Value") {
            for (size_t i = 0; attrs[i] != nullptr; i += 2) {
                if (std::string_view(attrs[i]) == "Protected") {
                    const std::string v = attrs[i + 1];
                    o.protectedSkipped = isTrue(&v);
                }
            }
            // The text is of no use to the import, but its bytes were encrypted with the same
            // running key stream. Passing over them without advancing the stream would garble
            // every protected value after them.
            if (o.protectedSkipped) {
                skippedText.clear();
                o.text = &skippedText;
            }
        }
        open.push_back(o);
    }

    // Moves the stream over one protected value (revealing it in place when it is kept).
    void reveal(std::string& text) {
        // No stream means that the database does not encrypt its values, so the text stays as it
        // is.
        if (!stream)
            return;
        try {
            std::vector<uint8_t> bytes = kdbx::base64Decode(text);
            stream->apply(bytes);
            // The base64 text is wiped first, since the shorter clear value would overwrite only
            // part of it: 8 characters decode to at most 6 bytes.
            sodium_memzero(text.data(), text.size());
            text.assign(bytes.begin(), bytes.end());
            sodium_memzero(bytes.data(), bytes.size());
        } catch (const CoreError&) {
            fail("a protected value is not valid base64");
        }
    }

    void end() {
        if (!failure.empty() || open.empty())
            return;
        const Open o = open.back();
        open.pop_back();
        if (o.frame == Frame::group) {
            groups.pop_back();
        } else if (o.protectedSkipped) {
            reveal(skippedText);
            sodium_memzero(skippedText.data(), skippedText.size());
            skippedText.clear();
        } else if (o.frame == Frame::kept && o.node != nullptr) {
            Node* node = o.node;
            // Done when the element closes, because its text may arrive in several pieces and has
            // to be complete before decoding.
            if (node->name == "Value" && isTrue(node->attr("Protected")))
                reveal(node->text);
            // Closing the topmost kept node completes the tree. Meta closes while `groups` is
            // empty, so only the entry branch may ask for a group; an entry's own group is still
            // open here.
            if (node == subtree.get()) {
                try {
                    if (node->name == "Meta")
                        reader.meta(*node);
                    else
                        reader.entry(*node, pathOf(groups.back()));
                } catch (const CoreError& e) {
                    // The error is stored instead of thrown on, because it would have to unwind
                    // through expat's C code; readXml throws it once the parser is freed.
                    error = e;
                    fail(e.message());
                }
                subtree.reset();
                // Each entry, and Meta, gets the full allowance of nodes anew.
                keptNodes = 0;
            }
        }
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    static_cast<StreamReader*>(data)->start(name, attrs);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    static_cast<StreamReader*>(data)->end();
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto* r = static_cast<StreamReader*>(data);
    // Expat may split one run of text over several calls, so it is appended. After a child closes,
    // text goes to its parent again.
    if (r->failure.empty() && !r->open.empty() && r->open.back().text != nullptr)
        r->open.back().text->append(s, static_cast<size_t>(len));
}

void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    // An entity can expand a few bytes into a huge text, so the first declaration already ends the
    // import.
    static_cast<StreamReader*>(data)->fail("it declares XML entities, which no database does");
}

void readXml(const std::string& xml, kdbx::InnerStream* stream, Reader& reader) {
    StreamReader r(reader, stream);
    r.parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(r.parser, onText);
    XML_SetEntityDeclHandler(r.parser, onEntityDecl);
    const auto rc = XML_Parse(r.parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    XML_ParserFree(r.parser);
    // Checked first, because the failure was set along with it: the original error keeps its own
    // kind instead of turning into "damaged".
    if (r.error)
        throw *r.error;
    if (!r.failure.empty())
        throw CoreError::corrupted("the KeePass database is damaged: " + r.failure);
    if (rc != XML_STATUS_OK || !r.sawDocument)
        throw CoreError::corrupted(
            "the KeePass database is damaged: its content is not KeePass XML");
}

}  // namespace

ImportBatch readKdbx(std::span<const uint8_t> data, const std::string& password,
                     const std::optional<std::vector<uint8_t>>& keyFile,
                     derivation::Derivations& derivations) {
    checkImportSize(data.size(), "KeePass database");
    kdbx::Opened opened = kdbx::open(data, password, keyFile, derivations);
    Reader r;
    // KDBX 4 keeps attachments outside the XML, and an entry refers to them by position: the first
    // is "0", the second "1".
    for (size_t i = 0; i < opened.binaries.size(); ++i)
        r.binaries[std::to_string(i)] = std::move(opened.binaries[i]);
    // Declared after `opened`, so it runs before that string is freed, and also when readXml
    // throws.
    struct Wipe {
        std::string& xml;
        ~Wipe() { sodium_memzero(xml.data(), xml.size()); }
    } wipe{opened.xml};
    readXml(opened.xml, opened.stream.get(), r);
    if (r.recycled > 0) {
        // Every recycled entry counts as skipped, but one warning covers them all.
        for (size_t i = 0; i < r.recycled; ++i)
            r.batch.skipQuietly();
        r.batch.warn("The recycle bin",
                     std::to_string(r.recycled) + " entries in it were not imported");
    }
    return std::move(r.batch);
}

}  // namespace core::importers
