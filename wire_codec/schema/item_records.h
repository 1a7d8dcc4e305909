#pragma once

// The small records inside items: security flags, attachments, custom fields
// and login addresses.

#include "wire_codec/schema/side.h"

namespace wire::schema {

// How a login address is matched against a site.
WIRE_ENUM(UrlMatchModeDto, baseDomain, exact, host, never)

template <class S>
struct SecurityDto {
    bool reused = false;
    bool weak = false;
    bool pwned = false;
    bool flag4 = false;
    WIRE_RECORD(SecurityDto, reused, weak, pwned, flag4)
};

template <class S>
struct AttachmentDto {
    Text<S> id;
    Text<S> fileName;
    Text<S> mimeType;
    int64_t size = 0;
    int64_t createdAt = 0;  // ms
    WIRE_RECORD(AttachmentDto, id, fileName, mimeType, size, createdAt)
};

template <class S>
struct CustomFieldDto {
    Text<S> key;
    Text<S> value;
    // "text", "password", "email", "url", "phone", "date", "otp", "file", "concealed" or
    // "multiline".
    Text<S> fieldType;
    uint32_t position = 0;
    WIRE_RECORD(CustomFieldDto, key, value, fieldType, position)
};

template <class S>
struct LoginUrlDto {
    Text<S> url;
    UrlMatchModeDto matchMode = UrlMatchModeDto::baseDomain;
    WIRE_RECORD(LoginUrlDto, url, matchMode)
};

}  // namespace wire::schema
