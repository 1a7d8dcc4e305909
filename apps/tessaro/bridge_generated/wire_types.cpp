/*
 * Turns the item body union into readable text for logs, with secret fields masked. toString
 * writes the variant's name and passes the active alternative to describeFields, which walks its
 * fields and calls describe for each value; describe calls back into describeFields for nested
 * records. Everything is appended to one output string.
 */
#include "apps/tessaro/bridge_generated/wire_types.h"

namespace bridge {
namespace {

// Lets records that declare no wireSecrets compile; none of their fields are masked.
template <class T>
concept HasSecrets = requires {
    T::wireSecrets;
};

// Declared ahead because describeFields and describe call each other.
template <class T>
void describe(QString& out, const T& v);

// "name: value, name: value" of a record, secret fields masked.
template <class T>
void describeFields(QString& out, const T& record) {
    size_t index = 0;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    // The names are matched to the fields by position, so wireFieldNames must
                    // follow the order of wireFields(). The index is already raised when tested
                    // below: it is 1 for the first field, which gets no comma, and 2 for the
                    // second.
                    const std::string_view name = wire::listItem(T::wireFieldNames, index++);
                    if (index > 1)
                        out += QStringLiteral(", ");
                    out += QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
                    out += QStringLiteral(": ");
                    bool secret = false;
                    if constexpr (HasSecrets<T>)
                        secret = wire::listContains(T::wireSecrets, name);
                    // Tested before the mask, so an empty secret prints as null and only a present
                    // one as ***.
                    if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
                        if (!field) {
                            out += QStringLiteral("null");
                            // Leaves only the lambda of this field; the fold goes on with the
                            // next.
                            return;
                        }
                    }
                    if (secret) {
                        out += QStringLiteral("***");
                    } else {
                        describe(out, field);
                    }
                }(),
                ...);
        },
        record.wireFields());
}

template <class T>
void describe(QString& out, const T& v) {
    if constexpr (wire::Record<T>) {
        out += QLatin1String(T::wireName.data(), static_cast<qsizetype>(T::wireName.size()));
        out += u'(';
        describeFields(out, v);
        out += u')';
    } else if constexpr (detail::IsOptional<T>::value) {
        if (v) {
            describe(out, *v);
        } else {
            out += QStringLiteral("null");
        }
    } else if constexpr (detail::IsQList<T>::value) {
        out += u'[';
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (i > 0)
                out += QStringLiteral(", ");
            describe(out, v.at(i));
        }
        out += u']';
    } else if constexpr (std::is_same_v<T, QString>) {
        out += v;
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        out += u'[';
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (i > 0)
                out += QStringLiteral(", ");
            // Bytes print unsigned: 0xFF gives 255, where a signed char would give -1.
            out += QString::number(static_cast<uint8_t>(v.at(i)));
        }
        out += u']';
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_enum_v<T>) {
        out += toString(v);
    } else {
        // A field type with no branch above stops the build instead of printing something wrong.
        static_assert(std::is_integral_v<T>, "no text form for this field type");
        out += QString::number(v);
    }
}

}  // namespace

QString toString(const ItemBodyDto& body) {
    QString out = QStringLiteral("ItemBodyDto.");
    const std::string_view variant = body.variantName();
    out += QLatin1String(variant.data(), static_cast<qsizetype>(variant.size()));
    out += u'(';
    body.visit([&](const auto& alt) { describeFields(out, alt); });
    out += u')';
    return out;
}

QDebug operator<<(QDebug d, const ItemBodyDto& body) {
    QDebugStateSaver saver(d);
    d.noquote() << toString(body);
    return d;
}

}  // namespace bridge
