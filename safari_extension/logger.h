#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where the Safari handler's log lines go. A line is complete text: anything
// private has been left out of it before it gets here.
namespace safari {

class Logger {
public:
    enum class Level { Info, Error };

    virtual ~Logger() = default;
    // Safe to call from any thread.
    virtual void log(Level level, std::string_view line) = 0;
};

// The system log: the journal when journald runs, syslog(3) otherwise. Each
// line carries the subsystem and category it was created with.
class SystemLogger : public Logger {
public:
    SystemLogger(std::string subsystem, std::string category);
    void log(Level level, std::string_view line) override;

    static bool journal_running(
        const std::filesystem::path& socket = "/run/systemd/journal/socket");

private:
    std::string _subsystem;
    std::string _category;
    bool _journal;
};

}  // namespace safari
