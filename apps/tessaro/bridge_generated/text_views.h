#pragma once

// Records read with their texts left in the reply: each text a view into the reply buffer, checked
// as strictly as a whole decode checks it, for rows that are looked at and let go (or turned into
// Qt values) before the reply is.
//
//   const auto row = wire::get<wire::schema::ItemSummary<ViewSide>>(r);
//
// A list of texts is kept as its bytes and its count, so that reading it allocates nothing and
// two rows with the same list can be told by their bytes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "wire_codec/typed.h"

namespace bridge {

template <class T>
struct ListView;

template <>
struct ListView<std::string_view> {
    std::span<const uint8_t> bytes;  // the whole list as written: its count, then its texts
    size_t count = 0;

    std::string_view raw() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    // f(text) for each text, in order.
    template <class F>
    void forEach(F&& f) const {
        wire::Reader r(bytes);
        r.count();
        for (size_t i = 0; i < count; ++i)
            f(r.textView());
    }
    bool operator==(const ListView& other) const { return raw() == other.raw(); }
};

struct ViewSide {
    using Text = std::string_view;
    using Bytes = std::vector<uint8_t>;
    template <class T>
    using List = ListView<T>;
};

}  // namespace bridge

namespace wire {

template <>
struct Codec<bridge::ListView<std::string_view>> {
    static bridge::ListView<std::string_view> read(Reader& r) {
        const size_t at = r.position();
        const size_t n = r.count();
        for (size_t i = 0; i < n; ++i)
            r.textView();
        return {r.readSince(at), n};
    }
};

}  // namespace wire
