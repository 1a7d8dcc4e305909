/*
 * Takes a message out of a Safari request, carries it over a Unix socket to the desktop
 * application and puts the reply into the request's context. begin_request picks the message and
 * forward_to_vault moves between threads: do_forward blocks in the background, then the completion
 * is posted to the main queue. Failures inside do_forward become return values, so the completion
 * runs for them just as for a reply.
 */
#include "safari_extension/safari_web_extension_handler.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "ipc_path/ipc_path.h"
#include "socket_protocol/frame.h"
#include "socket_protocol/json_reader.h"

namespace safari {
namespace {

constexpr std::string_view kPrefix = "[VeltoSafari] ";

// The limit holds for each blocking call on the socket, not for the exchange as a whole, so a peer
// that keeps sending small pieces can take longer than kSocketTimeout.
void set_timeout(int fd, int option) {
    timeval tv{};
    tv.tv_sec = kSocketTimeout.count();
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);  // a failure is ignored
}

}  // namespace

SafariWebExtensionHandler::SafariWebExtensionHandler(Setup setup) : _setup(std::move(setup)) {
    // From here on the logger is non-null; the other methods use it without a check.
    if (!_setup.log) {
        _setup.log =
            std::make_shared<SystemLogger>(std::string(kLogSubsystem), std::string(kLogCategory));
    }
}

// The constructor is private, which rules out make_shared. The object must belong to a shared_ptr
// because forward_to_vault calls shared_from_this.
std::shared_ptr<SafariWebExtensionHandler> SafariWebExtensionHandler::create(Setup setup) {
    return std::shared_ptr<SafariWebExtensionHandler>(
        new SafariWebExtensionHandler(std::move(setup)));
}

SafariWebExtensionHandler::Queue SafariWebExtensionHandler::detached_threads() {
    // Nothing joins these threads, so the work must own what it uses. An exception that left it
    // would end the process.
    return [](Work work) { std::thread(std::move(work)).detach(); };
}

std::optional<std::filesystem::path> SafariWebExtensionHandler::app_group_container() {
    const auto passwd = ipc_path::lookup_passwd_home();
    // A relative home is refused as well, since the socket path would then depend on the working
    // directory.
    if (!passwd.found || !passwd.home || passwd.home->empty() || passwd.home->front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(*passwd.home) / "Library" / "Group Containers" /
           std::string(kAppGroup);
}

std::optional<std::filesystem::path> SafariWebExtensionHandler::socket_path() const {
    // An empty locator counts the same as one that finds no container.
    const auto container = _setup.container ? _setup.container() : std::nullopt;
    if (!container)
        return std::nullopt;
    return *container / "ipc" / "native.sock";
}

std::string SafariWebExtensionHandler::generated_request_id() {
    // The first 8 characters of a random UUID's text are 32 random bits.
    static thread_local std::random_device random;
    // Eight digits and the terminating zero. %08X pads with zeros, so 43981 gives "0000ABCD".
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(random()));
    return std::string("safari-") + buf;
}

nlohmann::json SafariWebExtensionHandler::build_request(const nlohmann::json& message,
                                                        const std::string& generated_id) {
    // The order matters: the generated id goes in first and the loop may overwrite it, so {"id":5}
    // stays {"id":5}. A message that is no object, such as "text", adds nothing and the request is
    // the id alone.
    nlohmann::json request = {{"id", generated_id}};
    if (message.is_object()) {
        for (const auto& [key, value] : message.items())
            request[key] = value;
    }
    return request;
}

nlohmann::json SafariWebExtensionHandler::error_dictionary(std::string_view code) {
    return {{"ok", false}, {"error", code}};
}

ExtensionItem SafariWebExtensionHandler::reply_item(std::optional<nlohmann::json> reply) {
    nlohmann::json user_info = nlohmann::json::object();
    // Only an absent reply becomes "no_response"; a JSON null that is present would be passed on
    // as it is.
    user_info[std::string(kMessageKey)] =
        reply ? std::move(*reply) : error_dictionary("no_response");
    return ExtensionItem{std::move(user_info)};
}

void SafariWebExtensionHandler::begin_request(const std::shared_ptr<ExtensionContext>& context) {
    const auto& items = context->input_items();
    // Only the first item is looked at. get_if gives null when it is an OtherInputItem, and a
    // message in a later item is not searched for.
    const auto* item = items.empty() ? nullptr : std::get_if<ExtensionItem>(&items.front());
    const std::string key(kMessageKey);
    // Each test guards the next one, so the order must stay. A message whose value is null still
    // counts as present and is forwarded.
    if (!item || !item->user_info || !item->user_info->is_object() ||
        !item->user_info->contains(key)) {
        context->complete_request({});
        return;
    }
    const nlohmann::json& message = item->user_info->at(key);
    // The message may hold anything the page handed over; it stays out of the log.
    _setup.log->log(Logger::Level::Info, std::string(kPrefix) + "received message: <private>");
    // The completion keeps the context until it runs; it needs nothing of the handler.
    forward_to_vault(message, [context](std::optional<nlohmann::json> reply) {
        context->complete_request({reply_item(std::move(reply))});
    });
}

void SafariWebExtensionHandler::forward_to_vault(nlohmann::json message,
                                                 ForwardCompletion completion) {
    const auto path = socket_path();
    if (!path) {
        _setup.log->log(Logger::Level::Error,
                        std::string(kPrefix) + "app group container unavailable");
        completion(error_dictionary("app_group_unavailable"));
        return;
    }
    // The work owns all it needs: self keeps the handler alive until the result has been posted,
    // even if the caller drops it. The lambda is mutable because it moves the completion on, so a
    // queue must run each work item only once.
    _setup.background([self = shared_from_this(), path = *path, message = std::move(message),
                       completion = std::move(completion)]() mutable {
        nlohmann::json result = self->do_forward(path, message);
        self->_setup.main(
            [completion = std::move(completion), result = std::move(result)]() mutable {
                completion(std::move(result));
            });
    });
}

nlohmann::json SafariWebExtensionHandler::do_forward(const std::filesystem::path& socket_path,
                                                     const nlohmann::json& payload) const {
    std::string body;
    try {
        // dump throws on text that is not valid UTF-8. Uncaught, that would end the process on a
        // detached thread instead of giving an answer.
        body = build_request(payload).dump();
    } catch (const nlohmann::json::exception& e) {
        _setup.log->log(Logger::Level::Error, std::string(kPrefix) + "encode failed: " + e.what());
        return error_dictionary("encode_failed");
    }
    // Checked before a socket is opened. A body of exactly the limit still goes out.
    if (body.size() > ipc::frame::kMaxBridgeBody)
        return error_dictionary("request_too_large");

    // Closed on every way out of the exchange.
    const base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return error_dictionary("socket_create_failed");
    // Both limits are set before connect, as on Linux the send time-out also bounds a connect that
    // waits for room in the listener's backlog.
    set_timeout(socket.get(), SO_RCVTIMEO);
    set_timeout(socket.get(), SO_SNDTIMEO);

    const std::string& path = socket_path.native();
    sockaddr_un addr{};
    // The 1 is for the terminating zero: with kSunPathSize at 104, a path of 103 bytes passes and
    // one of 104 does not. The second test keeps the memcpy below inside sun_path, whatever its
    // size here.
    if (path.size() + 1 > kSunPathSize || path.size() + 1 > sizeof addr.sun_path) {
        return error_dictionary("socket_path_too_long");
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is read first, before logging or building strings can change it.
        const std::string reason = base::strerror_text(errno);
        _setup.log->log(Logger::Level::Error,
                        std::string(kPrefix) + "connect " + path + " failed: " + reason);
        // Every connect failure gets this one code; the detail text tells a missing socket file
        // from a refused connection.
        nlohmann::json error = error_dictionary("vault_not_running");
        error["detail"] = "Tessaro desktop app 没在跑或 socket 路径不对(" + reason + ")";
        return error;
    }

    if (ipc::frame::write_frame(socket.get(), body))
        return error_dictionary("send_failed");

    std::string reply;
    if (const auto error =
            ipc::frame::read_frame(socket.get(), ipc::frame::kMaxBridgeBody, reply)) {
        // The stage says how far the reply got. A peer that closes or stays silent before the
        // length arrives ends in the Length stage.
        switch (error->stage) {
            case ipc::frame::ReadError::Stage::Length:
                return error_dictionary("recv_length_failed");
            case ipc::frame::ReadError::Stage::TooLarge:
                return error_dictionary("response_too_large");
            case ipc::frame::ReadError::Stage::Body:
                return error_dictionary("recv_body_failed");
        }
    }

    try {
        ipc::json::Reader reader(reply);
        nlohmann::json value = reader.parse_value();
        reader.end_of_input();
        // A value that is no object, such as [1], leaves the block just as a ReadError does, and
        // both end in decode_failed.
        if (value.is_object())
            return value;
    } catch (const ipc::json::ReadError&) {
    }
    return error_dictionary("decode_failed");
}

}  // namespace safari
