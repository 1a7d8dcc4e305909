// KeePass databases: the container is opened by kdbx_container.cpp; this
// reads its XML (expat, bounded, no entity declarations) and maps the
// entries of every group but the recycle bin.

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

constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxNodes = 20'000'000;

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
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
    std::string childText(std::string_view n) const {
        const Node* c = child(n);
        return c == nullptr ? std::string() : c->text;
    }
};

struct Builder {
    XML_Parser parser = nullptr;
    std::unique_ptr<Node> root;
    std::vector<Node*> stack;
    size_t nodes = 0;
    kdbx::InnerStream* stream = nullptr;
    std::string failure;

    void fail(std::string why) {
        if (failure.empty())
            failure = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* b = static_cast<Builder*>(data);
    if (b->stack.size() >= kMaxDepth || ++b->nodes > kMaxNodes)
        return b->fail("it nests deeper or holds more elements than any database does");
    auto node = std::make_unique<Node>();
    node->name = name;
    for (size_t i = 0; attrs[i] != nullptr; i += 2)
        node->attrs.emplace_back(attrs[i], attrs[i + 1]);
    Node* raw = node.get();
    if (b->stack.empty()) {
        b->root = std::move(node);
    } else {
        b->stack.back()->children.push_back(std::move(node));
    }
    b->stack.push_back(raw);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto* b = static_cast<Builder*>(data);
    Node* n = b->stack.back();
    b->stack.pop_back();
    // Protected values are revealed in document order as they close.
    const std::string* prot = n->attr("Protected");
    if (n->name == "Value" && prot != nullptr && (*prot == "True" || *prot == "true") &&
        b->stream) {
        try {
            std::vector<uint8_t> bytes = kdbx::base64Decode(n->text);
            b->stream->apply(bytes);
            sodium_memzero(n->text.data(), n->text.size());
            n->text.assign(bytes.begin(), bytes.end());
            sodium_memzero(bytes.data(), bytes.size());
        } catch (const CoreError&) {
            b->fail("a protected value is not valid base64");
        }
    }
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(data);
    if (!b->stack.empty())
        b->stack.back()->text.append(s, static_cast<size_t>(len));
}

void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Builder*>(data)->fail("it declares XML entities, which no database does");
}

std::unique_ptr<Node> parseXml(const std::string& xml, kdbx::InnerStream* stream) {
    Builder b;
    b.stream = stream;
    b.parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(b.parser, &b);
    XML_SetElementHandler(b.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(b.parser, onText);
    XML_SetEntityDeclHandler(b.parser, onEntityDecl);
    const auto rc = XML_Parse(b.parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    XML_ParserFree(b.parser);
    if (!b.failure.empty())
        throw CoreError::corrupted("the KeePass database is damaged: " + b.failure);
    if (rc != XML_STATUS_OK || !b.root || b.root->name != "KeePassFile")
        throw CoreError::corrupted(
            "the KeePass database is damaged: its content is not KeePass XML");
    return std::move(b.root);
}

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

struct Reader {
    ImportBatch batch;
    std::map<std::string, std::vector<uint8_t>> binaries;  // by reference id
    std::string recycleBin;
    size_t recycled = 0;
    size_t index = 0;

    void entry(const Node& e, const std::string& groupPath) {
        ++index;
        std::map<std::string, std::pair<std::string, bool>> strings;  // key -> value, protected
        std::vector<std::string> order;
        for (const auto& c : e.children) {
            if (c->name != "String")
                continue;
            const std::string key = c->childText("Key");
            const Node* value = c->child("Value");
            if (value == nullptr || strings.count(key))
                continue;
            const std::string* prot = value->attr("Protected");
            strings[key] = {value->text, prot != nullptr && (*prot == "True" || *prot == "true")};
            order.push_back(key);
        }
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
        for (const char* key : {"otp", "TOTP Seed", "TimeOtp-Secret-Base32"}) {
            if (p.totp.empty())
                p.totp = take(key);
        }
        const std::string label =
            p.title.empty() ? "entry " + std::to_string(index) : quotedName(p.title);
        const bool onlyNotes = trim(p.username).empty() && p.password.empty() && p.urls.empty() &&
                               p.totp.empty() && !trim(p.notes).empty();
        items::NewItem item = onlyNotes ? noteItem(p.title, p.notes) : loginItem(p);
        for (const auto& key : order) {
            // Further addresses that KeePassXC and Keepass2Android keep.
            if (!strings.count(key))
                continue;
            const auto& [value, isProtected] = strings[key];
            if ((key.starts_with("KP2A_URL") || key == "URL") && !onlyNotes) {
                // A structured binding is captured through a name of its own (clang 14).
                item.input.body = [&item, &url = value] {
                    auto login = *item.input.body.as<items::ItemBodyDto_Login>();
                    if (auto u = nonEmpty(url))
                        login.urls.push_back({*u, items::UrlMatchModeDto::baseDomain});
                    return items::ItemBodyDto::login(std::move(login));
                }();
                continue;
            }
            if (value.size() > kMaxValueBytes) {
                batch.warn(label, "the field " + quotedName(key) +
                                      " is larger than 256 KiB and was left out");
                continue;
            }
            addField(item, key, value,
                     isProtected ? "concealed"
                                 : (value.find('\n') != std::string::npos ? "multiline" : "text"));
        }
        for (auto& tag : splitTags(e.childText("Tags")))
            item.input.tags.push_back(tag);
        if (!groupPath.empty())
            item.input.tags.push_back(groupPath);
        for (const auto& c : e.children) {
            if (c->name != "Binary")
                continue;
            const Node* value = c->child("Value");
            const std::string* ref = value == nullptr ? nullptr : value->attr("Ref");
            const std::string name = c->childText("Key");
            const auto it = ref == nullptr ? binaries.end() : binaries.find(*ref);
            if (it == binaries.end()) {
                batch.warn(label,
                           "the attachment " + quotedName(name) + " is missing from the database");
                continue;
            }
            item.attachments.push_back({name, "", it->second});
        }
        batch.add(std::move(item), label);
    }

    void group(const Node& g, const std::string& path, bool isRoot) {
        const bool inBin = !recycleBin.empty() && g.childText("UUID") == recycleBin;
        const std::string name = trim(g.childText("Name"));
        const std::string here = isRoot ? std::string() : (path.empty() ? name : path + "/" + name);
        for (const auto& c : g.children) {
            if (inBin) {
                if (c->name == "Entry")
                    ++recycled;
                else if (c->name == "Group")
                    countRecycled(*c);
                continue;
            }
            if (c->name == "Entry")
                entry(*c, here);
            else if (c->name == "Group")
                group(*c, here, false);
        }
    }

    void countRecycled(const Node& g) {
        for (const auto& c : g.children) {
            if (c->name == "Entry")
                ++recycled;
            else if (c->name == "Group")
                countRecycled(*c);
        }
    }
};

}  // namespace

ImportBatch readKdbx(std::span<const uint8_t> data, const std::string& password,
                     const std::optional<std::vector<uint8_t>>& keyFile) {
    checkImportSize(data.size(), "KeePass database");
    kdbx::Opened opened = kdbx::open(data, password, keyFile);
    const auto doc = parseXml(opened.xml, opened.stream.get());
    sodium_memzero(opened.xml.data(), opened.xml.size());

    Reader r;
    for (size_t i = 0; i < opened.binaries.size(); ++i)
        r.binaries[std::to_string(i)] = std::move(opened.binaries[i]);
    if (const Node* meta = doc->child("Meta")) {
        if (meta->childText("RecycleBinEnabled") != "False")
            r.recycleBin = meta->childText("RecycleBinUUID");
        // KDBX 3.1 keeps attachments in the document, base64 and maybe gzip.
        if (const Node* bins = meta->child("Binaries")) {
            for (const auto& b : bins->children) {
                const std::string* id = b->attr("ID");
                if (id == nullptr)
                    continue;
                std::vector<uint8_t> bytes = kdbx::base64Decode(b->text);
                const std::string* compressed = b->attr("Compressed");
                if (compressed != nullptr && (*compressed == "True" || *compressed == "true"))
                    bytes = kdbx::gunzip(bytes, items::kMaxAttachmentBytes + 1);
                r.binaries[*id] = std::move(bytes);
            }
        }
    }
    const Node* root = doc->child("Root");
    const Node* top = root == nullptr ? nullptr : root->child("Group");
    if (top != nullptr)
        r.group(*top, "", true);
    if (r.recycled > 0) {
        for (size_t i = 0; i < r.recycled; ++i)
            r.batch.skipQuietly();
        r.batch.warn("The recycle bin",
                     std::to_string(r.recycled) + " entries in it were not imported");
    }
    return std::move(r.batch);
}

}  // namespace core::importers
