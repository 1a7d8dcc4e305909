#pragma once

// The Unix socket of the application: each connection has a thread of its
// own that reads its frames and answers them in order, so a request that
// waits for the desktop holds up only its own connection. The threads that
// serve nothing wait for the next connection and take it themselves; they are
// kept for later connections (most carry one request), up to one per allowed
// connection. Peers of another user are dropped at once. While every place is
// taken, new connections wait in the listen backlog until one frees; a peer
// process that already holds its share of places open is answered "busy"
// (connections it has closed hold none, even before their threads end). A
// connection must complete its first frame soon after it is accepted, so
// silent connections cannot hold places. Frames larger than the limit are
// answered with an error and the connection closed. Pushes to a connection
// are queued and written without waiting; a peer that lets its queue fill
// up is dropped.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "ipc_path/ipc_path.h"
#include "vault_core/native/peer_connection.h"

namespace core::native {

class SocketListener {
public:
    using Handler = std::function<FrameReply(PeerConnection&, std::string_view body)>;
    using Closed = std::function<void(PeerConnection&)>;

    // The largest request body (1 MiB, inclusive).
    static constexpr uint32_t kMaxRequestBody = 1024u * 1024u;

    struct Settings {
        size_t maxConnections = 64;
        size_t maxConnectionsPerPeer = 16;
        std::chrono::milliseconds frameReadTimeout{30'000};
        std::chrono::milliseconds firstFrameTimeout{10'000};
        size_t maxQueuedPushBytes = size_t{256} * 1024;
    };

    SocketListener(Settings settings, Handler handler, Closed closed);
    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    // Makes the folder (0700), writes `token` to the token file (0600),
    // replaces a stale socket file, and listens. Refuses to take over the
    // socket of another running instance. Throws CoreError.
    void start(const ipc_path::IpcPaths& paths, const std::string& token);
    // Closes every connection, waits for their threads, removes the socket
    // and token files if they are still ours.
    void stop();
    bool running() const { return _listenFd.valid(); }
    size_t connectionCount();

private:
    class Connection;

    void work();
    void take(base::UniqueFd fd, int wake);
    void serve(const std::shared_ptr<Connection>& connection);

    Settings _settings;
    Handler _handler;
    Closed _closed;
    ipc_path::IpcPaths _paths;
    std::string _token;
    base::UniqueFd _listenFd;
    base::UniqueFd _wakeFd;  // eventfd: tells the waiting threads to stop
    uid_t _uid = 0;          // ours: the only one whose peers are served
    dev_t _socketDev = 0;
    ino_t _socketIno = 0;
    std::mutex _mutex;
    std::condition_variable _placeFreed;
    std::list<std::shared_ptr<Connection>> _connections;  // open ones, served or waiting
    std::map<pid_t, size_t> _perPeer;                     // places held by each peer process
    size_t _open = 0;                                     // accepted and not yet closed
    std::vector<std::thread> _workers;
    size_t _idleWorkers = 0;
    std::atomic<bool> _stopping{false};
};

}  // namespace core::native
