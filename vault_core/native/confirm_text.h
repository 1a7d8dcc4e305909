#pragma once

// What a desktop confirmation says about a socket request. The texts name
// items and fields as the caller wrote them and never hold a secret value;
// caller text is cut short and stripped of control characters so that it
// cannot lay out a dialog of its own.

#include <optional>
#include <string>

#include "socket_protocol/native_request.h"

namespace core::native {

// "read", "create", "edit", "delete", or the request type of another write.
std::string confirmOp(const ipc::NativeRequestKind& kind);

// The sentence for the dialog, without a final full stop.
std::string confirmDetail(const ipc::NativeRequestKind& kind);

// What the request asks, as the end of a sentence that names its client first ("read the
// field “password” of “GitHub”", "create the item “Forum”").
std::string confirmAction(const ipc::NativeRequestKind& kind);

// Caller text as it may appear in a dialog, in quotes.
std::string quoted(const std::string& text);

}  // namespace core::native
