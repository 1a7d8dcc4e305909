#pragma once

// The Dropbox sign-in (OAuth 2 with PKCE, no client secret): start() makes
// a fresh verifier and state, listens on 127.0.0.1 for the browser's
// redirect and answers the address to open; wait() returns the tokens once
// the redirect came and its code was exchanged, or once submitCode()
// exchanged a code that arrived through the app's own link; cancel() ends a
// waiting sign-in. A redirect or a code whose state is not the one handed
// out is refused: another page cannot slip its own account in.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vault_core/common/core_error.h"
#include "vault_core/sync_stores/dropbox_store.h"

namespace core::sync {

class DropboxOAuth {
public:
    explicit DropboxOAuth(DropboxSettings settings);
    ~DropboxOAuth();
    DropboxOAuth(const DropboxOAuth&) = delete;
    DropboxOAuth& operator=(const DropboxOAuth&) = delete;

    // A new sign-in (an earlier one is cancelled); the authorisation URL.
    std::string start();
    // The tokens of the sign-in; fails when it is cancelled, refused or takes
    // longer than ten minutes.
    DropboxCredentials wait();
    DropboxCredentials submitCode(const std::string& code, const std::string& state);
    void cancel();

    // Where the redirect is expected (for tests).
    std::string redirectUri() const;

private:
    void listen(int listenFd, int wakeFd);
    void stopListener();
    // Exchanges the code (caller holds no lock); the result ends the waits.
    DropboxCredentials exchange(const std::string& code, uint64_t flow);

    DropboxSettings _settings;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    uint64_t _flow = 0;  // raised by every start and cancel
    std::string _verifier;
    std::string _state;
    std::string _redirectUri;
    std::optional<std::string> _code;  // from the redirect
    std::optional<DropboxCredentials> _tokens;
    std::optional<CoreError> _failure;
    int _listenFd = -1;
    int _wakeFd = -1;
    std::thread _listener;
};

}  // namespace core::sync
