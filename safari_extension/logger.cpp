/*
 * Writes finished lines to the journal or to syslog(3). The constructor chooses once for the life
 * of the object, so a journald that starts later is not picked up.
 */
#include "safari_extension/logger.h"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace safari {

SystemLogger::SystemLogger(std::string subsystem, std::string category)
    : _subsystem(std::move(subsystem)),
      _category(std::move(category)),
      _journal(journal_running()) {}

bool SystemLogger::journal_running(const std::filesystem::path& socket) {
    struct stat st {};
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void SystemLogger::log(Level level, std::string_view line) {
    const int priority = level == Level::Error ? LOG_ERR : LOG_INFO;
    // A string_view need not end in a zero, and both calls below read the text through %s, so it
    // is copied into a string first.
    const std::string text(line);
    if (_journal) {
        sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", priority,
                        "SYSLOG_IDENTIFIER=TessaroSafariExtension", "TESSARO_SUBSYSTEM=%s",
                        _subsystem.c_str(), "TESSARO_CATEGORY=%s", _category.c_str(), nullptr);
        return;
    }
    ::syslog(LOG_USER | priority, "[%s:%s] %s", _subsystem.c_str(), _category.c_str(),
             text.c_str());
}

}  // namespace safari
