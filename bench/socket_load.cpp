// The application socket under load: 50 clients at once, 200 requests each,
// against the real server and item layer over a vault of 10,000 items. Every
// request is a full exchange through the command-line client library (connect,
// token, frame, reply, strict parse). Half the clients read as a person at a
// terminal (by title, after one allowed confirmation), half as an AI client
// (by id). Prints the latency of cli_get: median, p90, p99 and the slowest.
//
//   socket_load [CLIENTS [REQUESTS [ITEMS [mixed|person|ai [SOCKET TOKEN]]]]]
//
// With SOCKET and TOKEN the server is another process (the core harness over
// a vault seeded with ITEMS items, answering confirmations with allow), so
// clients and server do not share one process.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ipc_client/round_trip.h"
#include "socket_protocol/reply_reader.h"
#include "testing/core_harness/seed.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/ai_access_log.h"
#include "vault_core/items/items.h"
#include "vault_core/native/items_vault_access.h"
#include "vault_core/native/native_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ipc::kinds;

std::string titleOf(size_t i) {
    char out[32];
    std::snprintf(out, sizeof out, "Login-%05zu", i);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t clients = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const size_t requests = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
    const size_t generated = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 10'000;
    const std::string mode = argc > 4 ? argv[4] : "mixed";

    testkit::TempDir data, sockets;
    std::optional<core::Account> account;
    std::optional<core::items::Items> items;
    std::optional<core::items::AiAccessLog> log;
    std::optional<core::native::NativeService> service;
    core::native::NativeOptions o;
    const auto dir = sockets.path() / "ipc";
    o.paths = ipc_path::IpcPaths{dir, dir / "native.sock", dir / "cli.token"};
    if (argc > 6) {
        o.paths->socket = argv[5];
        o.paths->token = argv[6];
    } else {
        core::AccountOptions a;
        a.dataDir = data.path();
        a.kdf = core::crypto::minimumParams();
        account.emplace(a);
        account->createVault("load test password");
        items.emplace(*account);
        log.emplace(*account);
        harness::seedVault(*items, generated);
        o.maxConnections = clients * 4 + 16;
        o.maxConnectionsPerPeer = o.maxConnections;  // every client is a thread of this process
        service.emplace(*account, o);
        service->setVaultAccess(
            std::make_shared<core::native::ItemsVaultAccess>(*account, *items, *log));
        service->startNativeSocket();
        service->pushLockState(true);
    }

    const auto exchange = [&](const ipc::NativeRequestKind& kind, ipc::ClientTag tag) {
        auto body = ipc::exchange(o.paths->socket, o.paths->token, kind, 30, tag);
        if (!body)
            return std::string("exchange: ") + body.error();
        if (std::holds_alternative<GetStatus>(kind))
            return std::string();
        auto envelope = ipc::parse_envelope<ipc::CliItemDetail>(body.value());
        if (!envelope)
            return "parse: " + envelope.error();
        if (!envelope.value().ok)
            return envelope.value().error.value_or("error");
        return std::string();
    };
    // The AI clients read the logins opened to AI, by id.
    std::vector<std::string> aiIds;
    {
        auto body = ipc::exchange(o.paths->socket, o.paths->token, CliList{"login"}, 30,
                                  ipc::ClientTag::Mcp);
        if (body) {
            auto list = ipc::parse_envelope<ipc::CliListReply>(body.value());
            if (list && list.value().data) {
                for (const auto& i : list.value().data->items)
                    aiIds.push_back(i.id);
            }
        }
        if (aiIds.empty()) {
            std::fprintf(stderr, "socket_load: cannot list the AI logins\n");
            return 1;
        }
    }
    // One allowed confirmation grants this terminal its reads.
    std::atomic<bool> granted{false};
    std::thread window([&] {
        while (!granted && service) {
            if (auto c = service->pollPendingCliConfirm())
                service->resolveCliConfirm(c->id, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::string first = exchange(CliGet{"GitHub", "password", false}, ipc::ClientTag::Cli);
    granted = true;
    window.join();
    if (!first.empty()) {
        std::fprintf(stderr, "socket_load: the first read failed: %s\n", first.c_str());
        return 1;
    }

    std::mutex mutex;
    std::vector<double> person, ai;
    std::vector<std::string> errors;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (size_t c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            std::vector<std::string> failed;
            const bool asAi = mode == "ai" || (mode == "mixed" && c % 2 == 1);
            for (size_t r = 0; r < requests; ++r) {
                const size_t n = (c * requests + r) * 7919 % generated + 1;
                ipc::NativeRequestKind kind;
                if (mode == "status")
                    kind = GetStatus{};
                else if (asAi)
                    kind = CliGet{aiIds[n % aiIds.size()], "password", false};
                else
                    kind = CliGet{n % 5 == 0 ? titleOf(n - 1) : titleOf(n), "username", false};
                const auto t0 = Clock::now();
                const std::string error =
                    exchange(kind, asAi ? ipc::ClientTag::Mcp : ipc::ClientTag::Cli);
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!error.empty())
                    failed.push_back(error);
            }
            std::lock_guard lock(mutex);
            (asAi ? ai : person).insert((asAi ? ai : person).end(), mine.begin(), mine.end());
            errors.insert(errors.end(), failed.begin(), failed.end());
        });
    }
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const auto report = [](const char* what, std::vector<double> v) {
        if (v.empty())
            return;
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) {
            return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
        };
        std::printf("  %-28s %6zu   median %6.3f ms   p90 %6.3f ms   p99 %6.3f ms   max %7.3f ms\n",
                    what, v.size(), at(0.5), at(0.9), at(0.99), v.back());
    };
    std::printf(
        "socket load: %zu clients x %zu cli_get, %zu items, %.2f s, %.0f requests/s, %zu errors\n",
        clients, requests, generated + 9, seconds, double(clients * requests) / seconds,
        errors.size());
    std::vector<double> all = person;
    all.insert(all.end(), ai.begin(), ai.end());
    report("cli_get, all", all);
    report("cli_get, person by title", person);
    report("cli_get, AI client by id", ai);
    for (size_t i = 0; i < std::min<size_t>(errors.size(), 5); ++i)
        std::printf("  error: %s\n", errors[i].c_str());
    if (service)
        service->stopNativeSocket();
    return errors.empty() ? 0 : 1;
}
