#include "apps/tessaro/bridge_generated/codec.h"

#include <QScopeGuard>

#include "wire_codec/wipe.h"

namespace bridge {
namespace {

// Qt's encoder holds back a trailing lone high surrogate and drops it, so
// unpaired surrogates are replaced before encoding.
QString withPairedSurrogatesOnly(const QString& s) {
    QString out;
    bool changed = false;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) {
            if (!changed) {
                out = s;
                changed = true;
            }
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return changed ? out : s;
}

}  // namespace

void writeText(wire::Writer& w, const QString& s) {
    // The encoded copy is App's own, and the text may be a password: it is
    // zeroed once the bytes are in the request buffer.
    QString paired = withPairedSurrogatesOnly(s);
    QByteArray utf8 = paired.toUtf8();
    const auto zero = qScopeGuard([&] {
        wire::secureZero(utf8.data(), static_cast<size_t>(utf8.size()));
        if (!paired.isSharedWith(s))
            wire::secureZero(paired.data(), static_cast<size_t>(paired.size()) * sizeof(QChar));
    });
    w.text(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString readText(wire::Reader& r) {
    // Straight from the reply buffer: the list replies hold tens of thousands of texts.
    return textOf(r.textView());
}

void writeBytes(wire::Writer& w, const QByteArray& b) {
    w.bytes(std::string_view(b.constData(), static_cast<size_t>(b.size())));
}

QByteArray readBytes(wire::Reader& r) {
    const auto v = r.bytes();
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

}  // namespace bridge
