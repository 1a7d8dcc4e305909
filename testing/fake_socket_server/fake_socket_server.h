#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

// A stand-in for the application's socket server in tests: it listens on a
// real Unix socket, reads framed requests (any number per connection), logs
// them, and answers each with what the test scripted: envelopes, any body,
// raw bytes (a bogus length, a short body), a closed connection, silence,
// each optionally after a delay.
namespace fake_ipc {

struct FakeReply {
    enum class Kind { Envelope, Body, Bytes, Close, Silent };

    Kind kind = Kind::Body;
    std::string payload;  // the body (framed) or the raw bytes
    nlohmann::json data;  // Envelope: the data, when `ok`
    std::string error_text;
    bool ok_envelope = false;
    std::chrono::milliseconds delay{0};
    bool close_after = false;

    // {"id":<request id>,"ok":true,"data":data}
    static FakeReply ok(const nlohmann::json& data);
    // {"id":<request id>,"ok":false,"error":error}
    static FakeReply error(const std::string& error);
    // Any body, framed as it stands.
    static FakeReply body(std::string body);
    // Bytes written as they stand (no frame), then the connection is closed.
    static FakeReply bytes(std::string bytes);
    // A frame header announcing `length` bytes followed by `body` (which may
    // be shorter), then the connection is closed.
    static FakeReply frame_header(std::uint32_t length, std::string body = {});
    // The connection is closed without an answer.
    static FakeReply close();
    // Nothing is ever answered; the connection stays open until the server stops.
    static FakeReply silent();

    FakeReply& after(std::chrono::milliseconds d) {
        delay = d;
        return *this;
    }
    // Parses the script form used by the program: {"data":...} | {"error":"..."}
    // | {"body":"..."} | {"bytes_hex":"..."} | {"length":N,"body":"..."} |
    // {"close":true} | {"silent":true}, each with an optional "delay_ms".
    static FakeReply from_json(const nlohmann::json& step);
};

struct LoggedRequest {
    std::string body;     // as received
    nlohmann::json json;  // parsed (null when the body is not JSON)
    std::string type;     // the "type" member, or ""
};

class FakeSocketServer {
public:
    using Handler = std::function<std::optional<FakeReply>(const LoggedRequest&)>;

    // Listens at `socket` (parent directories created 0700, a stale file
    // replaced) on a background thread until destroyed.
    explicit FakeSocketServer(std::filesystem::path socket);
    ~FakeSocketServer();
    FakeSocketServer(const FakeSocketServer&) = delete;
    FakeSocketServer& operator=(const FakeSocketServer&) = delete;

    const std::filesystem::path& path() const { return _path; }

    // Replies for one request type, used in order; the last one repeats.
    void script(const std::string& type, std::vector<FakeReply> replies);
    // A handler asked first for every request; no value falls back to the script.
    void set_handler(Handler handler);

    std::vector<LoggedRequest> requests() const;
    std::vector<std::string> request_types() const;
    std::size_t request_count() const;
    // Waits (up to `timeout`) until at least `n` requests arrived.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

    // Writes a token file (mode 0600), as the real server does beside its socket.
    static void write_token(const std::filesystem::path& file, const std::string& content);

private:
    void accept_loop();
    void serve(base::UniqueFd fd);
    std::optional<FakeReply> reply_for(const LoggedRequest& request);
    bool wait_or_stop(std::chrono::milliseconds delay);

    std::filesystem::path _path;
    base::UniqueFd _listen_fd;
    base::UniqueFd _wake_read, _wake_write;

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    bool _stopping = false;
    std::map<std::string, std::vector<FakeReply>> _scripts;
    std::map<std::string, std::size_t> _used;
    Handler _handler;
    std::vector<LoggedRequest> _log;
    std::vector<int> _connections;  // owned by their serving threads
    std::vector<std::thread> _workers;
    std::thread _acceptor;
};

}  // namespace fake_ipc
