#pragma once

// Secrets given on the command line (`create --password X`, `edit SEL
// password X`) are readable by other users from /proc/<pid>/cmdline while
// the command waits, on systems without hidepid. Once the arguments have been
// copied, their bytes are overwritten in place, as database clients do.
namespace cli::support {

void scrub_secret_arguments(int argc, char** argv);

}  // namespace cli::support
