// tessaro-fake-socket-server: the fake application socket server as a
// program, for tests that start real processes.
//
//   tessaro-fake-socket-server --socket PATH --script FILE [--log FILE]
//                              [--token-file PATH --token TEXT]
//
// The script is a JSON object {"replies": {"<request type>": [step, ...]}};
// each step is a reply as FakeReply::from_json reads it, used in order, the
// last one repeating. Every request body is appended to the log as one line.
// Prints "ready" once listening and serves until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "testing/fake_socket_server/fake_socket_server.h"

int main(int argc, char** argv) {
    std::string socket, script, log, token_file, token;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--socket")
            socket = value;
        else if (flag == "--script")
            script = value;
        else if (flag == "--log")
            log = value;
        else if (flag == "--token-file")
            token_file = value;
        else if (flag == "--token")
            token = value;
        else {
            std::cerr << "tessaro-fake-socket-server: unknown option " << flag << "\n";
            return 2;
        }
    }
    if (socket.empty() || script.empty()) {
        std::cerr << "usage: tessaro-fake-socket-server --socket PATH --script FILE [--log FILE]"
                     " [--token-file PATH --token TEXT]\n";
        return 2;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    try {
        std::ifstream in(script);
        const nlohmann::json doc = nlohmann::json::parse(in);
        fake_ipc::FakeSocketServer server(socket);
        if (!token_file.empty())
            fake_ipc::FakeSocketServer::write_token(token_file, token);
        const nlohmann::json replies_by_type = doc.value("replies", nlohmann::json::object());
        for (const auto& [type, steps] : replies_by_type.items()) {
            std::vector<fake_ipc::FakeReply> replies;
            for (const auto& step : steps)
                replies.push_back(fake_ipc::FakeReply::from_json(step));
            server.script(type, std::move(replies));
        }
        std::mutex log_mutex;
        std::ofstream log_out;
        if (!log.empty())
            log_out.open(log, std::ios::app);
        server.set_handler([&](const fake_ipc::LoggedRequest& request) {
            if (log_out.is_open()) {
                std::lock_guard lock(log_mutex);
                log_out << request.body << "\n" << std::flush;
            }
            return std::optional<fake_ipc::FakeReply>();
        });
        std::cout << "ready" << std::endl;
        int sig = 0;
        sigwait(&stop_signals, &sig);
    } catch (const std::exception& e) {
        std::cerr << "tessaro-fake-socket-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
