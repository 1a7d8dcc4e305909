/*
 * Runs a browser sign-in through a listener thread on the loopback address. start() sets the
 * verifier, state and socket and launches the thread; listen() stores a code or a refusal under
 * _mutex and signals _changed; wait() takes the code, joins the thread and exchanges the code for
 * tokens. submitCode() goes straight to the exchange, whose stored result also wakes a wait() in
 * another thread. _flow numbers the sign-ins, so work begun for an older one notices that it is
 * outdated.
 */
#include "vault_core/sync/dropbox_oauth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "vault_core/crypto/random.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/sync_stores/http_client.h"
#include "vault_core/sync_stores/wait_readable.h"

namespace core::sync {

namespace {

constexpr auto kWaitLimit = std::chrono::minutes(10);
// Tested before each read, so the head can pass this limit by less than one 1024-byte buffer.
constexpr size_t kMaxRequestHead = 8192;

std::string challengeOf(const std::string& verifier) {
    crypto::ensureInitialized();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                       verifier.size());
    // The 32 digest bytes become 43 characters; the encoded length also counts the closing zero,
    // which the conversion to std::string needs.
    char out[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, digest, sizeof digest,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Form encoding writes a space as a plus. A percent sign without two hex digits after it
        // stays as it is, so stoi gets valid digits and cannot throw: "a%2Fb+c" gives "a/b c",
        // while "%zz" is unchanged.
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The first matching pair wins. A key without "=" yields an empty string, an absent key yields
// nullopt. For "code=a&state=b" the pairs start at 0 and 7; after the last one pos is one past the
// size, which ends the loop.
std::optional<std::string> queryValue(std::string_view query, std::string_view key) {
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return percentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

void answer(int fd, int status, const std::string& text) {
    const std::string out = "HTTP/1.1 " + std::to_string(status) +
                            (status == 200 ? " OK" : " Bad Request") +
                            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                            std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    size_t sent = 0;
    while (sent < out.size()) {
        // send may take part of the text, hence the loop. MSG_NOSIGNAL turns a connection closed
        // by the browser into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
}

bool sameText(const std::string& a, const std::string& b) {
    // sodium_memcmp takes the same time wherever the texts differ. It reads a.size() bytes from
    // both, so the sizes must be compared first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

DropboxOAuth::DropboxOAuth(DropboxSettings settings) : _settings(std::move(settings)) {}

DropboxOAuth::~DropboxOAuth() {
    // A std::thread destroyed while joinable ends the program, so the listener is joined here.
    cancel();
}

std::string DropboxOAuth::redirectUri() const {
    std::lock_guard lock(_mutex);
    return _redirectUri;
}

std::string DropboxOAuth::start() {
    if (_settings.appKey.empty()) {
        throw CoreError::invalidInput(
            "Dropbox sign-in is not set up in this build: no Dropbox app key is set "
            "(TESSARO_DROPBOX_APP_KEY)");
    }
    // Must come before the bind and the new thread: it closes the earlier socket, which may hold
    // the same port, and joins the earlier thread, since assigning to a joinable std::thread ends
    // the program.
    cancel();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw CoreError::io(std::string("cannot wait for the Dropbox sign-in: ") +
                            std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(_settings.redirectPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        // Kept because close may overwrite errno before the message is built.
        const int error = errno;
        ::close(fd);
        throw CoreError::io("cannot wait for the Dropbox sign-in on 127.0.0.1:" +
                            std::to_string(_settings.redirectPort) + " (" + std::strerror(error) +
                            "); close the program that uses the port and try again");
    }
    // With a configured port of 0 the system picks a free one, so the redirect address is built
    // from the port really bound.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string url;
    int wake = -1;
    {
        std::lock_guard lock(_mutex);
        // The fields are set in one lock hold before the thread starts, so the listener finds the
        // state it has to compare against.
        ++_flow;
        _verifier = crypto::randomToken(64);
        _state = crypto::randomToken(32);
        _redirectUri = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/dropbox";
        _code.reset();
        _tokens.reset();
        _failure.reset();
        _listenFd = fd;
        _wakeFd = wake = ::eventfd(0, EFD_CLOEXEC);
        // The address carries the digest of the verifier; the verifier itself stays in memory
        // until exchange() sends it with the code.
        url = _settings.authorizeUrl + "?client_id=" + urlEncode(_settings.appKey) +
              "&response_type=code&token_access_type=offline&code_challenge_method=S256" +
              "&code_challenge=" + challengeOf(_verifier) + "&state=" + _state +
              "&redirect_uri=" + urlEncode(_redirectUri);
    }
    // The descriptors go with the thread: a cancel may come before it runs.
    _listener = std::thread([this, fd, wake] { listen(fd, wake); });
    return url;
}

void DropboxOAuth::listen(int listenFd, int wakeFd) {
    for (;;) {
        // The thread leaves its descriptors open on return; stopListener() closes them after the
        // join.
        if (!readableBeforeStop(listenFd, wakeFd))
            return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string head;
        char buffer[1024];
        // The first line is enough, so reading stops at its end. Each wait for bytes lasts at most
        // five seconds; a connection that sends nothing leaves the head empty and gets the 400
        // answer below.
        while (head.find("\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
            pollfd c{fd, POLLIN, 0};
            if (::poll(&c, 1, 5000) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<size_t>(n));
        }
        // "GET /dropbox?code=...&state=... HTTP/1.1"
        const std::string line = head.substr(0, head.find("\r\n"));
        // For "GET /dropbox?code=a&state=b HTTP/1.1" sp1 is 3, the target is
        // "/dropbox?code=a&state=b", q is 8 and the query is "code=a&state=b". Without a second
        // space the count is huge and substr clips it to the end of the line.
        const size_t sp1 = line.find(' ');
        const size_t sp2 = line.find(' ', sp1 + 1);
        const std::string target =
            sp1 == std::string::npos ? "" : line.substr(sp1 + 1, sp2 - sp1 - 1);
        const size_t q = target.find('?');
        // Browsers also ask for other paths, such as an icon; those get an answer and the wait
        // goes on.
        if (line.rfind("GET ", 0) != 0 || target.substr(0, q) != "/dropbox") {
            answer(fd, 400, "Not a Tessaro sign-in address.");
            ::close(fd);
            continue;
        }
        const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
        const auto state = queryValue(query, "state");
        bool done = false;
        {
            std::lock_guard lock(_mutex);
            // The state is compared before error or code is looked at, so a stray request can
            // neither fail nor complete the sign-in. A wrong state or a missing code leaves done
            // false and the loop keeps listening.
            if (!state || !sameText(*state, _state)) {
                answer(fd, 400,
                       "This sign-in is not the one Tessaro is waiting for; start it again in "
                       "Tessaro.");
            } else if (queryValue(query, "error")) {
                _failure =
                    CoreError::invalidInput("the Dropbox sign-in was refused in the browser");
                answer(fd, 200, "The Dropbox sign-in was cancelled. You can close this tab.");
                done = true;
            } else if (auto code = queryValue(query, "code"); code && !code->empty()) {
                _code = *code;
                answer(fd, 200, "Tessaro is connected to Dropbox. You can close this tab.");
                done = true;
            } else {
                answer(fd, 400, "The answer of Dropbox holds no sign-in code.");
            }
        }
        ::close(fd);
        // The lock is already released here, so a woken wait() can take it at once.
        if (done) {
            _changed.notify_all();
            return;
        }
    }
}

// The caller must not hold _mutex, because the join waits for a thread that may need it in
// listen(). Moving the thread and descriptors out under the lock makes a repeated call harmless:
// it finds no joinable thread and -1 twice.
void DropboxOAuth::stopListener() {
    std::thread listener;
    int listenFd, wakeFd;
    {
        std::lock_guard lock(_mutex);
        listener = std::move(_listener);
        listenFd = _listenFd;
        wakeFd = _wakeFd;
        _listenFd = -1;
        _wakeFd = -1;
    }
    if (wakeFd >= 0) {
        // An eventfd takes an eight-byte integer; a non-zero value makes it readable and so wakes
        // the listener. Closing comes after the join, as a descriptor number closed earlier could
        // be reused while the thread still polls it.
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
    if (listener.joinable())
        listener.join();
    if (listenFd >= 0)
        ::close(listenFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void DropboxOAuth::cancel() {
    {
        std::lock_guard lock(_mutex);
        ++_flow;
        // clear() leaves the old bytes in the buffer, so they are overwritten first. An empty
        // verifier is also the sign that no sign-in is open.
        sodium_memzero(_verifier.data(), _verifier.size());
        _verifier.clear();
        _state.clear();
        _code.reset();
        _tokens.reset();
        _failure.reset();
    }
    // Waiters are woken before the join, so they need not wait for the listener to end.
    _changed.notify_all();
    stopListener();
}

DropboxCredentials DropboxOAuth::exchange(const std::string& code, uint64_t flow) {
    std::string form;
    {
        std::lock_guard lock(_mutex);
        if (flow != _flow)
            throw CoreError::invalidInput("the Dropbox sign-in was cancelled");
        form = "code=" + urlEncode(code) +
               "&grant_type=authorization_code&code_verifier=" + urlEncode(_verifier) +
               "&client_id=" + urlEncode(_settings.appKey) +
               "&redirect_uri=" + urlEncode(_redirectUri);
    }
    try {
        // The request runs without the lock, so cancel() is not held up by the network. The flow
        // is compared again afterwards, which keeps a late result out of a newer sign-in.
        DropboxCredentials tokens = requestDropboxTokens(_settings, form);
        {
            std::lock_guard lock(_mutex);
            if (flow == _flow)
                _tokens = tokens;
        }
        _changed.notify_all();
        return tokens;
    } catch (const CoreError& e) {
        {
            // The error is stored as well as thrown: a wait() in another thread ends with it when
            // the exchange of submitCode() fails.
            std::lock_guard lock(_mutex);
            if (flow == _flow)
                _failure = e;
        }
        _changed.notify_all();
        throw;
    }
}

DropboxCredentials DropboxOAuth::wait() {
    std::unique_lock lock(_mutex);
    if (_verifier.empty())
        throw CoreError::invalidInput("no Dropbox sign-in was started; start it again");
    const uint64_t flow = _flow;
    const bool settled = _changed.wait_for(
        lock, kWaitLimit, [&] { return _flow != flow || _code || _tokens || _failure; });
    // Has to be tested first. cancel() empties the code, tokens and failure, so a waiter it woke
    // would otherwise reach *_code with nothing in it.
    if (_flow != flow)
        throw CoreError::invalidInput("the Dropbox sign-in was cancelled");
    if (!settled)
        throw CoreError::invalidInput("the Dropbox sign-in took too long; start it again");
    if (_tokens)
        return *_tokens;
    if (_failure)
        throw *_failure;
    // Taken out under the lock so that a second waiter cannot exchange the same code. The lock
    // must then go, as stopListener() and exchange() take it themselves.
    const std::string code = *_code;
    _code.reset();
    lock.unlock();
    stopListener();
    return exchange(code, flow);
}

DropboxCredentials DropboxOAuth::submitCode(const std::string& code, const std::string& state) {
    uint64_t flow;
    {
        std::lock_guard lock(_mutex);
        // The verifier is tested too because cancel() empties the state, and an empty argument
        // would then match it.
        if (_verifier.empty() || !sameText(state, _state)) {
            throw CoreError::invalidInput(
                "this Dropbox answer does not belong to the sign-in that was started; start it "
                "again");
        }
        if (code.empty())
            throw CoreError::invalidInput("the Dropbox answer holds no sign-in code");
        flow = _flow;
    }
    // From here the browser redirect is no longer awaited; a wait() in another thread goes on
    // until exchange() stores its result.
    stopListener();
    return exchange(code, flow);
}

}  // namespace core::sync
