// Runs the parent-browser check for this process's parent and prints the
// outcome. Tests start it under browser-like parents; argv[1], when given,
// is the one executable the Chrome requirement allows.
#include <cstdio>

#include "codesign/codesign.h"

int main(int argc, char** argv) {
    codesign::AllowList list = codesign::system_allow_list();
    if (argc > 1)
        list[std::string(codesign::kChromeRequirement)] = {argv[1]};
    const auto check = codesign::verify_parent_browser(list);
    const char* kind = check.kind == codesign::CallerCheck::Kind::Verified  ? "verified"
                       : check.kind == codesign::CallerCheck::Kind::Skipped ? "skipped"
                                                                            : "rejected";
    std::printf("%s %s\n", kind, check.text.c_str());
    return 0;
}
