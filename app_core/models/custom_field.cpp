/*
 * Converts custom field types to their stored names and back through one table.
 */
#include "app_core/models/custom_field.h"

#include <array>

namespace tessaro {

namespace {
// Indexed by the enumerator's number, so the order must match CustomFieldType; a swapped pair
// would mislabel stored fields.
constexpr std::array<const char*, 10> kNames = {
    "text", "password", "email", "url", "phone", "date", "otp", "file", "concealed", "multiline"};
}

QString customFieldTypeName(CustomFieldType type) {
    return QString::fromLatin1(kNames[static_cast<size_t>(type)]);
}

std::optional<CustomFieldType> customFieldTypeFromName(const QString& name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i]))
            return static_cast<CustomFieldType>(i);
    }
    return std::nullopt;
}

}  // namespace tessaro
