// tessaro-native-host: started by a Chromium-family browser or Firefox for
// one native-messaging connection of the Tessaro extension. Arguments are
// ignored; see host.h for what it does.
#include "codesign/codesign.h"
#include "native_host/host.h"

int main() {
    return native_host::run(codesign::verify_parent_browser());
}
