/*
 * Opens TCP connections and carries sealed messages over them once each end has run its side of
 * the handshake. A handshake fills _rx, _tx and _binding, and send() and receive() need those
 * keys, so it has to come first. Both handshakes build the same transcript, which the server
 * signs, the client verifies and each end hashes into its binding. Messages then go through
 * writeAll() and readAll(), which take the length of their waits from pollWait(). Each direction
 * has its own key and its own counter, which starts at zero and moves by one per frame at both
 * ends.
 */
#include "vault_core/lan/lan_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "vault_core/sync_stores/digest.h"
#include "vault_core/sync_stores/wait_readable.h"

namespace core::lan {

namespace {

constexpr uint8_t kTag[6] = {'T', 'L', 'A', 'N', '1', 0};
constexpr std::string_view kSignatureContext = "tessaro-lan-handshake-v1";

// Both ends must build this byte for byte alike, or the signature does not verify. With 32-byte
// keys it is 24 + 6 + 32 + 32 + 32 = 126 bytes. No lengths separate the parts because their sizes
// are fixed; a part of variable size would need one.
std::vector<uint8_t> transcript(std::span<const uint8_t> clientKey,
                                std::span<const uint8_t> serverKey,
                                std::span<const uint8_t> identity) {
    std::vector<uint8_t> t;
    t.reserve(kSignatureContext.size() + sizeof kTag + clientKey.size() + serverKey.size() +
              identity.size());
    for (char c : kSignatureContext)
        t.push_back(static_cast<uint8_t>(c));
    t.insert(t.end(), std::begin(kTag), std::end(kTag));
    t.insert(t.end(), clientKey.begin(), clientKey.end());
    t.insert(t.end(), serverKey.begin(), serverKey.end());
    t.insert(t.end(), identity.begin(), identity.end());
    return t;
}

std::vector<uint8_t> bindingOf(const std::vector<uint8_t>& transcript) {
    std::vector<uint8_t> out(crypto_generichash_BYTES);
    crypto_generichash(out.data(), out.size(), transcript.data(), transcript.size(), nullptr, 0);
    return out;
}

// A nonce must not repeat under one key, which a counter that only rises ensures. It fills the
// first 8 of the 24 bytes, lowest byte first, and the rest stay zero: counter 258 gives 2, 1, 0, 0
// and so on.
void nonceOf(uint64_t counter, uint8_t out[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES]) {
    std::memset(out, 0, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(counter >> (8 * i));
}

}  // namespace

LanIdentity LanIdentity::generate() {
    crypto::ensureInitialized();
    LanIdentity id;
    id.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    id.secretKey = crypto::SecretBytes(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(id.publicKey.data(), id.secretKey.data());
    return id;
}

// Sixteen digest bytes make 32 hex digits, the length an expected fingerprint must have to match.
std::string fingerprintOf(std::span<const uint8_t> publicKey) {
    return sync::digestHex(publicKey, 16);
}

base::UniqueFd connectTcp(const std::string& host, uint16_t port,
                          std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw std::runtime_error(std::string("the address cannot be resolved: ") +
                                 gai_strerror(rc));
    // Keeps the failure of the address tried last, which is the one reported when none of them
    // connects.
    std::string cause = "no address";
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Owned per attempt, so each continue below closes the socket before the next address is
        // tried. It is non-blocking so that connect() returns at once and poll() can bound the
        // wait.
        base::UniqueFd owned(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!owned)
            continue;
        const int fd = owned.get();
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
            if (rc == 0) {
                cause = "timed out";
                continue;
            }
            // A refused connection wakes poll() as well, so the outcome has to be read from
            // SO_ERROR. It is put into errno because the failure branch below takes its text from
            // there.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            rc = error == 0 ? 0 : -1;
            errno = error;
        }
        if (rc != 0) {
            cause = std::strerror(errno);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::freeaddrinfo(found);
        return owned;
    }
    ::freeaddrinfo(found);
    throw std::runtime_error(cause);
}

LanChannel::LanChannel(base::UniqueFd fd, std::chrono::milliseconds timeout, FrameBudget* budget)
    : _fd(std::move(fd)), _timeout(timeout), _budget(budget) {
    // The handshakes call libsodium directly and rely on this having run. The socket option is set
    // here too because a socket given to the channel need not come from connectTcp(); without it
    // small frames could be held back to be merged.
    crypto::ensureInitialized();
    const int one = 1;
    ::setsockopt(_fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

LanChannel::~LanChannel() = default;

// Ends both directions but leaves the descriptor open until the channel is destroyed, so its
// number cannot be reused while another call still holds it.
void LanChannel::shutdown() {
    if (_fd)
        ::shutdown(_fd.get(), SHUT_RDWR);
}

void LanChannel::writeAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        pollfd p{_fd.get(), POLLOUT, 0};
        if (::poll(&p, 1, pollWait()) <= 0)
            throw std::runtime_error("the connection stopped taking data");
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // peer into an EPIPE error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(_fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::runtime_error(std::string("the connection broke: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

// Returns only with all n bytes read. The timeout covers each wait and not the whole read, so a
// slow sender that keeps delivering is bounded only by the deadline.
void LanChannel::readAll(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        pollfd p{_fd.get(), POLLIN, 0};
        const int rc = ::poll(&p, 1, pollWait());
        if (rc == 0)
            throw std::runtime_error("the other side stopped answering");
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::strerror(errno));
        }
        const ssize_t got = ::recv(_fd.get(), out + done, n - done, 0);
        // Zero means the peer closed its side; since n bytes are still owed here, that is an error
        // even between two frames.
        if (got == 0)
            throw std::runtime_error("the connection was closed");
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::runtime_error(std::string("the connection broke: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(got);
    }
}

std::chrono::milliseconds LanChannel::waitLeft(std::chrono::milliseconds limit) const {
    if (!_deadline)
        return limit;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *_deadline - std::chrono::steady_clock::now());
    // Never below zero, because poll() takes a negative time as no limit. With a limit of 30000 ms
    // and 1200 ms to the deadline the answer is 1200; once the deadline has passed it is 0, and
    // poll() then only reports what is ready already.
    return std::max(std::chrono::milliseconds(0), std::min(limit, left));
}

int LanChannel::pollWait() const {
    return static_cast<int>(waitLeft(_timeout).count());
}

bool LanChannel::waitReadable(int stopFd, std::chrono::milliseconds idle) {
    // The idle time goes through as given, without waitLeft(), so neither _timeout nor _deadline
    // shortens it here.
    return sync::readableBeforeStop(_fd.get(), stopFd, static_cast<int>(idle.count()));
}

void LanChannel::handshakeAsClient(const std::string& expectedFingerprint) {
    uint8_t pk[crypto_kx_PUBLICKEYBYTES];
    crypto::SecretBytes sk(crypto_kx_SECRETKEYBYTES);
    crypto_kx_keypair(pk, sk.data());
    std::vector<uint8_t> hello(std::begin(kTag), std::end(kTag));
    hello.insert(hello.end(), pk, pk + sizeof pk);
    writeAll(hello);

    // Fixed layout of 32 + 32 + 64 = 128 bytes: fresh key, identity key, signature.
    // handshakeAsServer() must append them in this order.
    uint8_t reply[crypto_kx_PUBLICKEYBYTES + crypto_sign_PUBLICKEYBYTES + crypto_sign_BYTES];
    readAll(reply, sizeof reply);
    const std::span<const uint8_t> serverKey(reply, crypto_kx_PUBLICKEYBYTES);
    const std::span<const uint8_t> identity(reply + crypto_kx_PUBLICKEYBYTES,
                                            crypto_sign_PUBLICKEYBYTES);
    const uint8_t* signature = reply + crypto_kx_PUBLICKEYBYTES + crypto_sign_PUBLICKEYBYTES;
    const auto t = transcript({pk, sizeof pk}, serverKey, identity);
    // The signature shows that the peer holds the identity's secret key and made this answer for
    // our fresh key; the fingerprint below shows that it is the identity we want. Neither check is
    // enough without the other.
    if (crypto_sign_verify_detached(signature, t.data(), t.size(), identity.data()) != 0)
        throw IdentityMismatch("the other side could not prove its identity");
    // fingerprintOf() gives lower-case hex, so an expected value typed or stored in capitals is
    // lowered before comparing.
    std::string expected;
    for (char c : expectedFingerprint)
        expected.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (fingerprintOf(identity) != expected) {
        throw IdentityMismatch("the computer answered with the identity " +
                               fingerprintOf(identity) + ", not the one expected");
    }
    _rx = crypto::SecretBytes(crypto_kx_SESSIONKEYBYTES);
    _tx = crypto::SecretBytes(crypto_kx_SESSIONKEYBYTES);
    // The client's receiving key equals the server's sending key and the other way round, which is
    // why the two sides call different functions. A result other than zero means the peer's key
    // was not acceptable.
    if (crypto_kx_client_session_keys(_rx.data(), _tx.data(), pk, sk.data(), serverKey.data()) != 0)
        throw IdentityMismatch("the other side sent an unusable key");
    _binding = bindingOf(t);
}

void LanChannel::handshakeAsServer(const LanIdentity& identity) {
    uint8_t hello[sizeof kTag + crypto_kx_PUBLICKEYBYTES];
    readAll(hello, sizeof hello);
    if (std::memcmp(hello, kTag, sizeof kTag) != 0)
        throw std::runtime_error("not a Tessaro device");
    const std::span<const uint8_t> clientKey(hello + sizeof kTag, crypto_kx_PUBLICKEYBYTES);
    uint8_t pk[crypto_kx_PUBLICKEYBYTES];
    crypto::SecretBytes sk(crypto_kx_SECRETKEYBYTES);
    crypto_kx_keypair(pk, sk.data());
    // The client's key goes first here as well, although it is the peer's; the order follows the
    // roles and not who is calling.
    const auto t = transcript(clientKey, {pk, sizeof pk}, identity.publicKey);
    std::vector<uint8_t> reply(pk, pk + sizeof pk);
    reply.insert(reply.end(), identity.publicKey.begin(), identity.publicKey.end());
    uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, t.data(), t.size(), identity.secretKey.data());
    reply.insert(reply.end(), signature, signature + sizeof signature);
    _rx = crypto::SecretBytes(crypto_kx_SESSIONKEYBYTES);
    _tx = crypto::SecretBytes(crypto_kx_SESSIONKEYBYTES);
    // Derived before anything is written, so a client with an unusable key gets no reply.
    if (crypto_kx_server_session_keys(_rx.data(), _tx.data(), pk, sk.data(), clientKey.data()) != 0)
        throw std::runtime_error("the other side sent an unusable key");
    _binding = bindingOf(t);
    writeAll(reply);
}

void LanChannel::send(std::span<const uint8_t> message) {
    if (message.size() > kMaxMessage)
        throw std::runtime_error("a message is too large");
    std::vector<uint8_t> frame(4 + message.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long length = 0;
    uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    // The counter moves even if the write then fails, so its nonce is not used again. An oversized
    // message is turned away above, before it uses up a number.
    nonceOf(_txCounter++, nonce);
    crypto_aead_xchacha20poly1305_ietf_encrypt(frame.data() + 4, &length, message.data(),
                                               message.size(), nullptr, 0, nullptr, nonce,
                                               _tx.data());
    // The length counts the 16-byte tag but not itself: a 100-byte message is announced as 116 and
    // makes a frame of 120 bytes.
    const auto n = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<uint8_t>(n >> (8 * i));
    writeAll(frame);
}

std::vector<uint8_t> LanChannel::receive(uint32_t limit) {
    uint8_t head[4];
    readAll(head, sizeof head);
    const uint32_t n =
        head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
    // An empty message is still 16 bytes, the tag alone, so less cannot be a frame. A limit of
    // 4096 admits up to 4112; the sum cannot overflow, as the smaller value is at most
    // kMaxMessage.
    if (n < crypto_aead_xchacha20poly1305_ietf_ABYTES ||
        n > std::min(limit, kMaxMessage) + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        throw std::runtime_error("a message of a size no Tessaro device sends");
    }
    // The buffer grows as the bytes come, so a frame announced and not sent
    // costs nothing.
    constexpr size_t kStep = size_t{1} << 20;
    // Books the buffer's capacity with the budget and returns it on every way out, exceptions
    // included. Once receive() has returned, the message no longer counts.
    struct Held {
        FrameBudget* budget;
        size_t n = 0;
        void grow(size_t to) {
            if (budget)
                budget->take(to - n);
            n = to;
        }
        ~Held() {
            if (budget)
                budget->give(n);
        }
    } held{_budget};
    std::vector<uint8_t> sealed;
    while (sealed.size() < n) {
        const size_t at = sealed.size();
        const size_t to = std::min<size_t>(n, at + kStep);
        // Capacity doubles but stops at n, to keep copying low: a frame of 5 MiB reserves 1, 2, 4
        // and then 5 MiB, each step only after the bytes before it have come.
        if (to > sealed.capacity())
            sealed.reserve(std::min<size_t>(n, std::max(to, 2 * sealed.capacity())));
        held.grow(sealed.capacity());
        sealed.resize(to);
        readAll(sealed.data() + at, to - at);
    }
    unsigned long long length = 0;
    uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    // Must match the sender's number for this frame. After a dropped or repeated frame the two
    // differ, and decryption fails.
    nonceOf(_rxCounter++, nonce);
    // Opened in place.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(sealed.data(), &length, nullptr, sealed.data(),
                                                   n, nullptr, 0, nonce, _rx.data()) != 0) {
        throw std::runtime_error("a message was altered on the way");
    }
    sealed.resize(length);
    return sealed;
}

}  // namespace core::lan
