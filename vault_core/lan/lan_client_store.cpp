/*
 * Serves the blob store operations by sending each as one request to the desktop and decoding its
 * one reply, and pairs a new device to obtain the token those requests need. An operation writes
 * an op byte and its fields, call() exchanges the bytes over the kept channel, and parsed() turns
 * the reply into a result or an exception. call() holds _mutex for the whole exchange, so requests
 * from several threads cannot receive each other's replies. Pairing uses a channel of its own,
 * which closes when pairWith() ends.
 */
#include "vault_core/lan/lan_client_store.h"

#include "vault_core/common/core_error.h"
#include "vault_core/lan/lan_pairing.h"
#include "vault_core/lan/lan_protocol.h"
#include "vault_core/sync_stores/sync_errors.h"
#include "wire_codec/wire_codec.h"

namespace core::lan {

namespace sync_errors = core::sync::errors;

namespace {

// Bounds connecting only; the handshake and later replies run under the channel's own default
// timeout.
constexpr auto kConnectTimeout = std::chrono::seconds(5);

// Goes into messages only; connectTcp() is given host and port separately.
std::string hostPort(const LanEndpoint& e) {
    return e.host + ":" + std::to_string(e.port);
}

std::unique_ptr<LanChannel> open(const LanEndpoint& e) {
    base::UniqueFd fd;
    try {
        fd = connectTcp(e.host, e.port, kConnectTimeout);
    } catch (const std::exception& ex) {
        throw sync_errors::lanUnreachable(hostPort(e), ex.what());
    }
    auto channel = std::make_unique<LanChannel>(std::move(fd));
    try {
        // A wrong identity ends up in the same catch as a broken connection, so callers see both
        // as unreachable, told apart only by the cause text.
        channel->handshakeAsClient(e.fingerprint);
    } catch (const std::exception& ex) {
        throw sync_errors::lanUnreachable(hostPort(e), ex.what());
    }
    return channel;
}

// The reply's status; its fields follow in the reader.
Status statusOf(wire::Reader& r) {
    // Moves the reader past the status byte, so it must be the first read on a reply and run once
    // per reader. An error reply also has its kind and text read here and is thrown again as the
    // matching CoreError; a kind not listed becomes internal.
    const auto s = static_cast<Status>(r.u8());
    if (s == Status::error) {
        const int32_t kind = r.i32();
        const std::string message = "the other computer: " + r.text();
        switch (static_cast<CoreError::Kind>(kind)) {
            case CoreError::Kind::io:
                throw CoreError::io(message);
            case CoreError::Kind::invalidInput:
                throw CoreError::invalidInput(message);
            case CoreError::Kind::corrupted:
                throw CoreError::corrupted(message);
            case CoreError::Kind::unavailable:
                throw CoreError::unavailable(message);
            default:
                throw CoreError::internal(message);
        }
    }
    return s;
}

}  // namespace

// The return type is deduced, so this definition has to stay above the methods that use it.
template <class F>
auto LanClientStore::parsed(const std::vector<uint8_t>& reply, F&& f) {
    try {
        wire::Reader r(reply);
        if (statusOf(r) == Status::unpaired)
            throw sync_errors::lanUnpaired();
        // Starts over from the first byte, because the check above has used up the status and f
        // reads it again itself. By then unpaired and error replies have thrown, so f meets only
        // the other statuses.
        r = wire::Reader(reply);
        return f(r);
    } catch (const wire::DecodeError&) {
        throw sync_errors::lanUnreachable(hostPort(_endpoint), "its answer could not be read");
    }
}

PairingResult pairWith(const LanEndpoint& endpoint, const std::string& code,
                       const std::string& deviceName) {
    auto channel = open(endpoint);
    auto exchange = [&](const wire::Writer& w) {
        try {
            channel->send(w.toVector());
            return channel->receive();
        } catch (const std::exception& ex) {
            throw sync_errors::lanUnreachable(hostPort(endpoint), ex.what());
        }
    };
    try {
        // The code never crosses the network: both sides prove they know it,
        // on this very channel.
        PairingExchange pairing(code, channel->binding());
        // The binding ties the proofs to this channel: a machine relaying between two channels has
        // a different binding on each, so a proof taken from one does not fit the other.
        wire::Writer offer;
        offer.u8(static_cast<uint8_t>(Op::pairOffer));
        offer.bytes(pairing.element());
        const auto offered = exchange(offer);
        wire::Reader r(offered);
        if (statusOf(r) != Status::ok)
            throw sync_errors::lanPairingRejected();
        const std::vector<uint8_t> serverElement = r.bytes();
        const std::vector<uint8_t> serverProof = r.bytes();
        // Both sides must pass the elements in the same order, the client's first. If this fails
        // there are no proofs to compare, so the desktop counts as not knowing the code.
        const bool completed = pairing.complete(pairing.element(), serverElement, true);
        const bool desktopKnowsTheCode =
            completed && PairingExchange::same(serverProof, pairing.serverProof());
        // Confirmed even when the desktop's proof failed, so that the desktop
        // counts the attempt against its window.
        wire::Writer confirm;
        confirm.u8(static_cast<uint8_t>(Op::pairConfirm));
        if (completed)
            confirm.bytes(pairing.clientProof());
        else
            confirm.bytes(std::vector<uint8_t>(kPairingProof, 0));
        confirm.text(deviceName);
        const auto confirmed = exchange(confirm);
        // Checked before the desktop's answer is looked at, so no token is accepted from a machine
        // that failed its proof, whatever status it sent.
        if (!desktopKnowsTheCode) {
            throw CoreError::invalidInput(
                "lan pairing rejected: the computer that answered could not prove it knows the "
                "code, so the code is wrong or has expired, or another machine on the network "
                "stands between this device and the desktop; enter the code shown on the desktop "
                "now, and if this happens again, pair by scanning the desktop's QR code");
        }
        wire::Reader c(confirmed);
        if (statusOf(c) != Status::ok)
            throw sync_errors::lanPairingRejected();
        PairingResult out;
        // The token comes before the device id on the wire, so these two reads cannot be swapped.
        out.token = c.text();
        out.deviceId = c.text();
        return out;
    } catch (const wire::DecodeError&) {
        throw sync_errors::lanUnreachable(hostPort(endpoint), "the answer could not be read");
    }
}

LanClientStore::LanClientStore(LanEndpoint endpoint, std::string token)
    : _endpoint(std::move(endpoint)), _token(std::move(token)) {}

std::string LanClientStore::describe() const {
    return "the computer at " + hostPort(_endpoint);
}

// The name serves only the error text. Only the request and its reply are counted, not the
// authentication, and only when the exchange succeeded.
std::vector<uint8_t> LanClientStore::call(const std::vector<uint8_t>& request,
                                          const std::string& name) {
    std::lock_guard lock(_mutex);
    // Two rounds at most. If a kept channel fails in round 0 it is dropped, and round 1 opens a
    // fresh one and sends the same bytes again; a failure on a fresh channel is final. One call
    // may therefore send its request twice.
    for (int round = 0;; ++round) {
        const bool fresh = !_channel;
        if (fresh) {
            _channel = open(_endpoint);
            // Has to be the first message on a new channel, before any request, as the handshake
            // proves only the desktop's identity and not this device's.
            wire::Writer auth;
            auth.u8(static_cast<uint8_t>(Op::auth));
            auth.text(_token);
            std::vector<uint8_t> reply;
            try {
                _channel->send(auth.toVector());
                reply = _channel->receive();
            } catch (const std::exception& ex) {
                _channel.reset();
                throw sync_errors::lanUnreachable(hostPort(_endpoint), ex.what());
            }
            // Stays false when the reply cannot be decoded, so an unreadable answer is treated
            // like a refusal.
            bool accepted = false;
            try {
                wire::Reader r(reply);
                accepted = statusOf(r) == Status::ok;
            } catch (const wire::DecodeError&) {
            }
            if (!accepted) {
                // Dropped so that the next call connects and authenticates again instead of
                // sending requests over a channel that was refused.
                _channel.reset();
                throw sync_errors::lanUnpaired();
            }
        }
        try {
            _channel->send(request);
            auto reply = _channel->receive();
            count(request.size(), reply.size());
            return reply;
        } catch (const std::exception& ex) {
            _channel.reset();
            // A connection kept from before may have been closed by the desktop: once more.
            if (fresh || round > 0) {
                throw sync_errors::lanUnreachable(hostPort(_endpoint),
                                                  std::string(ex.what()) + " (" + name + ")");
            }
        }
    }
}

std::optional<sync::Blob> LanClientStore::get(const std::string& name) {
    // Checked before anything is sent, so a bad name costs no connection.
    sync::checkName(name);
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Op::get));
    w.text(name);
    return parsed(call(w.toVector(), name), [](wire::Reader& r) -> std::optional<sync::Blob> {
        statusOf(r);
        // A missing blob is a normal answer, given as a false flag with no fields after it, and
        // not an error status.
        if (!r.boolean())
            return std::nullopt;
        sync::Blob blob;
        blob.data = r.bytes();
        blob.etag = r.text();
        return blob;
    });
}

std::string LanClientStore::put(const std::string& name, std::span<const uint8_t> data,
                                const sync::Precondition& precondition) {
    sync::checkName(name);
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Op::put));
    w.text(name);
    w.bytes(data);
    // The etag text follows for every kind, even where it has no say, so the request has one
    // layout: 0 for none, 1 for absent, 2 for a match with the etag.
    w.u8(precondition.kind == sync::Precondition::Kind::none     ? 0
         : precondition.kind == sync::Precondition::Kind::absent ? 1
                                                                 : 2);
    w.text(precondition.etag);
    return parsed(call(w.toVector(), name), [&](wire::Reader& r) {
        if (statusOf(r) == Status::preconditionFailed)
            throw sync::PreconditionFailed(name);
        return r.text();
    });
}

std::vector<std::string> LanClientStore::list(const std::string& prefix) {
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Op::list));
    w.text(prefix);
    return parsed(call(w.toVector(), prefix), [](wire::Reader& r) {
        statusOf(r);
        std::vector<std::string> out;
        const size_t n = r.count();
        for (size_t i = 0; i < n; ++i) {
            std::string name = r.text();
            // Names come from the other machine, so those that break the local rules are left out
            // without an error: three names with one invalid give a list of two.
            if (sync::isValidName(name))
                out.push_back(std::move(name));
        }
        return out;
    });
}

void LanClientStore::remove(const std::string& name) {
    sync::checkName(name);
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Op::remove));
    w.text(name);
    // Nothing follows the status here; parsed() is called for the exceptions it throws on
    // unpaired, error and unreadable replies.
    parsed(call(w.toVector(), name), [](wire::Reader& r) { return statusOf(r); });
}

void LanClientStore::flush() {
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Op::flush));
    parsed(call(w.toVector(), "flush"), [](wire::Reader& r) { return statusOf(r); });
}

}  // namespace core::lan
