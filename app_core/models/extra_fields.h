#pragma once

// The kind-specific fields of an item: text values under snake_case keys, in insertion order.

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace tessaro {

class ExtraFields {
public:
    using Entry = std::pair<QString, QString>;

    ExtraFields() = default;
    ExtraFields(std::initializer_list<Entry> entries) {
        for (const auto& e : entries)
            insert(e.first, e.second);
    }

    std::optional<QString> value(const QString& key) const {
        for (const auto& e : _entries) {
            if (e.first == key)
                return e.second;
        }
        return std::nullopt;
    }
    bool contains(const QString& key) const { return value(key).has_value(); }

    // A new key goes to the end; an existing one keeps its place.
    void insert(const QString& key, const QString& v) {
        for (auto& e : _entries) {
            if (e.first == key) {
                e.second = v;
                return;
            }
        }
        _entries.push_back({key, v});
    }
    void remove(const QString& key) {
        _entries.removeIf([&](const Entry& e) { return e.first == key; });
    }

    qsizetype size() const { return _entries.size(); }
    bool isEmpty() const { return _entries.isEmpty(); }
    const QList<Entry>& entries() const { return _entries; }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    bool operator==(const ExtraFields&) const = default;

private:
    QList<Entry> _entries;
};

}  // namespace tessaro
