// Compiled by clang with -Wthread-safety -Werror: must compile, and with
// TOUCH_UNLOCKED defined must not.
#include "base/thread_annotations.h"

namespace {

base::Mutex mutex;
int value TESSARO_GUARDED_BY(mutex) = 0;

void bump() TESSARO_REQUIRES(mutex) {
    ++value;
}

}  // namespace

int main() {
    {
        base::MutexLock lock(mutex);
        bump();
    }
#ifdef TOUCH_UNLOCKED
    ++value;
#endif
    return 0;
}
