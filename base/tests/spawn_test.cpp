/*
 * Starts real shells and judges the spawn options by what the children print. Each script goes
 * through run_sh, which captures output in a pipe, reads it to the end and then collects the wait
 * status. The failure cases call spawn directly, as there is no child to read from.
 */
#include "base/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "base/io.h"
#include "base/unique_fd.h"

namespace {

// Runs `script` under /bin/sh with the given options, output captured.
struct ShellRun {
    int status = -1;
    std::string out;
};
// The options come by value, so pointing the output at this run's pipe leaves the caller's copy
// unchanged for the next run.
ShellRun run_sh(const std::string& script, base::SpawnOptions options) {
    auto out = base::make_pipe();
    EXPECT_TRUE(out);
    options.out = base::ChildStream::from(out->write.get());
    const base::Spawned child = base::spawn({"sh", "-c", script}, options);
    EXPECT_TRUE(child.started()) << child.error;
    // Our write end must go before reading: while it is open the pipe never reports its end, and
    // read_to_end would block forever.
    out->write.reset();
    ShellRun run;
    // Reading comes before waiting, since a child that fills the pipe can't exit until someone
    // drains it.
    EXPECT_FALSE(base::read_to_end(out->read.get(), run.out));
    run.status = base::wait_for_exit(child.pid).value_or(-1);
    return run;
}

TEST(Spawn, StreamsEnvironmentAndSignalsAreWhatTheOptionsSay) {
    base::SpawnOptions options;
    options.search_path = true;

    // Standard error onto the captured output; standard input from /dev/null.
    options.in = base::ChildStream::dev_null();
    options.err = base::ChildStream::from(STDOUT_FILENO);
    ShellRun r = run_sh("cat; echo to-err >&2", options);
    EXPECT_EQ(r.out, "to-err\n");
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);

    // A whole environment of our choosing, nothing inherited.
    const std::vector<std::string> env{"ONLY=this", "PATH=/usr/bin:/bin"};
    options.environment = &env;
    r = run_sh("echo \"$ONLY:${HOME-unset}\"", options);
    EXPECT_EQ(r.out, "this:unset\n");
    options.environment = nullptr;

    // SIGPIPE ignored here stays ignored in the child unless asked otherwise.
    const auto old = ::signal(SIGPIPE, SIG_IGN);
    // Captures options by reference, so the second call sees default_sigpipe switched on.
    const auto pipe_ignored = [&] {
        const std::string mask = run_sh("sed -n 's/^SigIgn:\\t//p' /proc/$$/status", options).out;
        // The mask is hexadecimal with signal n at bit n - 1: SIGPIPE is 13 on Linux, so bit 12,
        // or 0x1000.
        return (std::stoull(mask, nullptr, 16) >> (SIGPIPE - 1)) & 1;
    };
    EXPECT_TRUE(pipe_ignored());
    options.default_sigpipe = true;
    EXPECT_FALSE(pipe_ignored());
    ::signal(SIGPIPE, old);
}

TEST(Spawn, AProgramThatCannotStartGivesItsErrorNumber) {
    const base::Spawned missing = base::spawn({"/nonexistent/program"});
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.error, ENOENT);

    base::SpawnOptions along_path;
    along_path.search_path = true;
    EXPECT_EQ(base::spawn({"no-such-program-anywhere"}, along_path).error, ENOENT);
    EXPECT_EQ(base::spawn({}).error, EINVAL);
}

}  // namespace
