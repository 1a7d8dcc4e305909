/*
 * Asks an HTTP range service about SHA-1 hashes and keeps the counts of those it lists. lookup
 * groups the hashes by prefix, then drives a curl multi handle on the calling thread: fill starts
 * transfers up to the parallel limit, collect gathers each body, and a finished 200 answer goes
 * through parseRange into the result. A failure stops further starts and abandons what is still in
 * flight, while counts already merged stay. Each running entry owns its Transfer, whose address
 * curl holds until the handle is removed.
 */
#include "vault_core/watchtower/pwned_range_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/ascii.h"

namespace core::watchtower {
namespace {

constexpr size_t kPrefixLength = 5;
constexpr size_t kSuffixLength = 35;
// A real answer is some 30-40 KB (with padding); anything far larger is not one.
constexpr size_t kMaxBodyBytes = 4 << 20;

// curl's global set-up has to come before its other calls, and lookups on several threads may
// arrive together; call_once makes the later ones wait for the first.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasHttpScheme(const std::string& url) {
    return base::startsWithIgnoringAsciiCase(url, "http://") ||
           base::startsWithIgnoringAsciiCase(url, "https://");
}

struct Transfer {
    std::string prefix;
    std::string body;
    bool tooLarge = false;
    curl_slist* headers = nullptr;
    CURL* easy = nullptr;

    // Also runs for half-built transfers: easy may be null, and curl_slist_free_all accepts null.
    // The handle goes first because it still refers to the header list.
    ~Transfer() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Tested before appending, so the stored body does not grow past the limit.
    if (t->body.size() + n > kMaxBodyBytes) {
        t->tooLarge = true;
        return 0;  // makes curl fail the transfer
    }
    t->body.append(data, n);
    return n;
}

// "SUFFIX:COUNT" lines; padding lines carry a count of 0.
void parseRange(const Transfer& t, const std::set<std::string>& wanted,
                std::unordered_map<std::string, uint64_t>& counts) {
    size_t pos = 0;
    while (pos < t.body.size()) {
        size_t end = t.body.find('\n', pos);
        if (end == std::string::npos)
            end = t.body.size();
        std::string_view line(t.body.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t colon = line.find(':');
        // A colon at any other position, or none at all, means the line is not an entry.
        if (colon != kSuffixLength)
            continue;
        std::string suffix(line.substr(0, colon));
        // The answer is folded to upper case but the wanted suffixes are compared as passed in, so
        // callers must supply upper-case hex.
        for (char& c : suffix)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!wanted.count(suffix))
            continue;
        uint64_t n = 0;
        bool digits = colon + 1 < line.size();
        for (char c : line.substr(colon + 1)) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        if (digits && n > 0)
            counts[t.prefix + suffix] = n;
    }
}

}  // namespace

BreachCheckConfig BreachCheckConfig::fromEnvironment() {
    BreachCheckConfig config;
    if (const char* base = std::getenv(kBreachApiBaseVariable); base && *base) {
        config.baseUrl = base;
    }
    return config;
}

PwnedRangeClient::PwnedRangeClient(BreachCheckConfig config) : _config(std::move(config)) {
    // lookup appends "/range/", so a slash left here would be doubled.
    while (!_config.baseUrl.empty() && _config.baseUrl.back() == '/')
        _config.baseUrl.pop_back();
    // With a limit below 1, fill would start nothing and the lookup would end without asking.
    if (_config.maxParallel < 1)
        _config.maxParallel = 1;
}

BreachLookupResult PwnedRangeClient::lookup(const std::vector<std::string>& sha1Hex) {
    BreachLookupResult result;
    // prefix -> the suffixes asked about under it; one request per prefix.
    std::map<std::string, std::set<std::string>> byPrefix;
    for (const auto& hash : sha1Hex) {
        // Entries that are not 40 characters long are passed over and do not make the result
        // incomplete.
        if (hash.size() != kPrefixLength + kSuffixLength)
            continue;
        byPrefix[hash.substr(0, kPrefixLength)].insert(hash.substr(kPrefixLength));
    }
    if (byPrefix.empty())
        return result;
    if (!hasHttpScheme(_config.baseUrl)) {
        result.complete = false;
        return result;
    }
    initCurlOnce();

    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!multi) {
        result.complete = false;
        return result;
    }
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    auto next = byPrefix.begin();
    bool failed = false;

    auto start = [&](const std::string& prefix) {
        auto t = std::make_unique<Transfer>();
        t->prefix = prefix;
        t->easy = curl_easy_init();
        if (!t->easy)
            return false;
        const std::string url = _config.baseUrl + "/range/" + prefix;
        t->headers = curl_slist_append(nullptr, "Add-Padding: true");
        // curl copies the URL, so the local string may go, but not the header list, which
        // therefore lives in the Transfer.
        curl_easy_setopt(t->easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(t->easy, CURLOPT_HTTPHEADER, t->headers);
        curl_easy_setopt(t->easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect is left as it is, so it arrives as a status other than 200 and counts as a
        // failure.
        curl_easy_setopt(t->easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(t->easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(t->easy, CURLOPT_CONNECTTIMEOUT_MS, _config.connectTimeoutMs);
        curl_easy_setopt(t->easy, CURLOPT_TIMEOUT_MS, _config.requestTimeoutMs);
        curl_easy_setopt(t->easy, CURLOPT_USERAGENT, "Tessaro");
        curl_easy_setopt(t->easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, t.get());
        if (curl_multi_add_handle(multi.get(), t->easy) != CURLM_OK)
            return false;
        CURL* key = t->easy;
        running.emplace(key, std::move(t));
        return true;
    };
    auto fill = [&] {
        while (!failed && next != byPrefix.end() &&
               running.size() < static_cast<size_t>(_config.maxParallel)) {
            if (!start(next->first))
                failed = true;
            ++next;
        }
    };

    fill();
    while (!running.empty()) {
        int stillRunning = 0;
        if (curl_multi_perform(multi.get(), &stillRunning) != CURLM_OK) {
            failed = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            auto it = running.find(msg->easy_handle);
            if (it == running.end())
                continue;
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            if (msg->data.result == CURLE_OK && status == 200 && !it->second->tooLarge) {
                parseRange(*it->second, byPrefix[it->second->prefix], result.counts);
            } else {
                failed = true;
            }
            // The message does not survive removal of its handle, so result and status are read
            // before this. The erase then frees the handle, which must have left the multi handle
            // first.
            curl_multi_remove_handle(multi.get(), msg->easy_handle);
            running.erase(it);
        }
        // Tested after the queue is drained, so answers that finished in the same round are still
        // merged.
        if (failed)
            break;
        fill();
        // If only newly added transfers are left, none has begun, so the loop goes straight back
        // to perform. Otherwise it waits up to 200 ms for activity.
        if (!running.empty() && stillRunning > 0) {
            curl_multi_poll(multi.get(), nullptr, 0, 200, nullptr);
        }
    }
    // After a failure some transfers may remain; they must leave the multi handle before clear
    // frees them.
    for (auto& [easy, transfer] : running)
        curl_multi_remove_handle(multi.get(), easy);
    running.clear();
    result.complete = !failed && next == byPrefix.end();
    return result;
}

}  // namespace core::watchtower
