#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace tessaro {

// The value's name is what the core stores as the field type.
enum class CustomFieldType {
    text,
    password,
    email,
    url,
    phone,
    date,
    otp,
    file,
    concealed,
    multiline
};

QString customFieldTypeName(CustomFieldType type);
std::optional<CustomFieldType> customFieldTypeFromName(const QString& name);

// A labelled value of the user's own, at a position among the item's custom fields.
struct CustomField {
    QString label;
    CustomFieldType type = CustomFieldType::text;
    QString value;
    int order = 0;

    CustomField copyWith(int newOrder) const {
        CustomField f = *this;
        f.order = newOrder;
        return f;
    }
    bool operator==(const CustomField&) const = default;
};

inline size_t qHash(const CustomField& f, size_t seed = 0) noexcept {
    return qHashMulti(seed, f.label, static_cast<int>(f.type), f.value, f.order);
}

}  // namespace tessaro
