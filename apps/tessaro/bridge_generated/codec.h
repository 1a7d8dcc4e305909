#pragma once

// App-side helpers over the shared wire layout: Qt text and byte types, and
// their typed codecs (QString is text, QByteArray bytes, QList a list), so
// `wire::put(w, value)` / `wire::get<T>(r)` work on App's wire types.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>

#include "wire_codec/typed.h"
#include "wire_codec/wire_codec.h"

namespace bridge {

// QString is UTF-16; an unpaired surrogate is written as U+FFFD.
void writeText(wire::Writer& w, const QString& s);
QString readText(wire::Reader& r);

// A text of a reply (checked UTF-8, as Reader::textView gives it) as a QString.
inline QString textOf(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::optional<QString> textOf(const std::optional<std::string_view>& s) {
    if (!s)
        return std::nullopt;
    return textOf(*s);
}

void writeBytes(wire::Writer& w, const QByteArray& b);
QByteArray readBytes(wire::Reader& r);

template <class T, class F>
void writeList(wire::Writer& w, const QList<T>& items, F&& writeElement) {
    w.count(static_cast<size_t>(items.size()));
    for (const auto& e : items)
        writeElement(e);
}

template <class F>
auto readList(wire::Reader& r, F&& readElement) -> QList<decltype(readElement())> {
    const size_t n = r.count();
    QList<decltype(readElement())> out;
    out.reserve(static_cast<qsizetype>(std::min(n, r.remaining())));
    for (size_t i = 0; i < n; ++i)
        out.push_back(readElement());
    return out;
}

}  // namespace bridge

namespace wire {

template <>
struct Codec<QString> {
    static void write(Writer& w, const QString& v) { bridge::writeText(w, v); }
    static QString read(Reader& r) { return bridge::readText(r); }
};

template <>
struct Codec<QByteArray> {
    static void write(Writer& w, const QByteArray& v) { bridge::writeBytes(w, v); }
    static QByteArray read(Reader& r) { return bridge::readBytes(r); }
};

template <class T>
struct Codec<QList<T>> {
    static void write(Writer& w, const QList<T>& v) {
        bridge::writeList(w, v, [&](const T& e) { put(w, e); });
    }
    static QList<T> read(Reader& r) {
        return bridge::readList(r, [&] { return get<T>(r); });
    }
};

}  // namespace wire
