#pragma once

// The core's own version and build facts.

#include "wire_codec/schema/side.h"

namespace wire::schema {

template <class S>
struct AppVersionInfo {
    Text<S> version;
    Text<S> build;
    Text<S> commit;
    Text<S> builtAt;
    Text<S> target;
    WIRE_RECORD(AppVersionInfo, version, build, commit, builtAt, target)
};

}  // namespace wire::schema
