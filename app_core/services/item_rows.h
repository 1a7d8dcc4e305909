#pragma once

// The vault service's list of items: shared, immutable rows. Copying the list shares every row,
// and changing one entry replaces only that row, so publishing a list with one changed item costs
// a pointer per row instead of a copy of every item. Two lists are equal when each row is the
// same row or an equal item: comparing a list with the one it was made from looks at one item.
//
// It reads like a const QList<VaultItem> (size, at, iteration), and turns into one where a caller
// still takes a QList (that copy costs every item, so the hot paths take ItemRows).

#include <QList>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "app_core/models/vault_item.h"

namespace tessaro {

class ItemRows {
public:
    using Row = std::shared_ptr<const VaultItem>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = VaultItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const VaultItem*;
        using reference = const VaultItem&;

        const_iterator() = default;
        explicit const_iterator(const Row* it) : _it(it) {}
        reference operator*() const { return **_it; }
        pointer operator->() const { return _it->get(); }
        reference operator[](difference_type n) const { return *(_it[n]); }
        const_iterator& operator++() {
            ++_it;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(_it++); }
        const_iterator& operator--() {
            --_it;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(_it--); }
        const_iterator& operator+=(difference_type n) {
            _it += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            _it -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a._it - b._it;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a._it == b._it;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a._it <=> b._it;
        }

    private:
        const Row* _it = nullptr;
    };
    using iterator = const_iterator;
    using value_type = VaultItem;
    using size_type = qsizetype;

    ItemRows() = default;
    ItemRows(std::initializer_list<VaultItem> items) {
        _rows.reserve(qsizetype(items.size()));
        for (const VaultItem& i : items)
            append(i);
    }
    // Implicit: a list of values (tests, the in-memory service) becomes rows.
    ItemRows(const QList<VaultItem>& items) {  // NOLINT(google-explicit-constructor)
        _rows.reserve(items.size());
        for (const VaultItem& i : items)
            append(i);
    }

    qsizetype size() const { return _rows.size(); }
    qsizetype count() const { return _rows.size(); }
    bool isEmpty() const { return _rows.isEmpty(); }
    bool empty() const { return _rows.isEmpty(); }
    const VaultItem& at(qsizetype i) const { return *_rows.at(i); }
    const VaultItem& operator[](qsizetype i) const { return *_rows.at(i); }
    const VaultItem& first() const { return *_rows.first(); }
    const VaultItem& last() const { return *_rows.last(); }
    const Row& row(qsizetype i) const { return _rows.at(i); }
    const QList<Row>& rows() const { return _rows; }

    const_iterator begin() const { return const_iterator(_rows.constData()); }
    const_iterator end() const { return const_iterator(_rows.constData() + _rows.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    // True when both share one row list (a copy not changed since): nothing differs.
    bool isSharedWith(const ItemRows& other) const {
        return _rows.size() == other._rows.size() && _rows.constData() == other._rows.constData();
    }

    void reserve(qsizetype n) { _rows.reserve(n); }
    void clear() { _rows.clear(); }
    void append(VaultItem item) {
        _rows.append(std::make_shared<const VaultItem>(std::move(item)));
    }
    void append(Row row) { _rows.append(std::move(row)); }
    void push_back(VaultItem item) { append(std::move(item)); }
    void replace(qsizetype i, VaultItem item) {
        _rows[i] = std::make_shared<const VaultItem>(std::move(item));
    }
    void replace(qsizetype i, Row row) { _rows[i] = std::move(row); }
    void removeAt(qsizetype i) { _rows.removeAt(i); }
    template <class Pred>
    qsizetype removeIf(Pred pred) {
        return _rows.removeIf([&](const Row& r) { return pred(*r); });
    }
    // Replaces every entry with the id by fn(entry); true when there was one.
    bool update(const QString& id, const std::function<VaultItem(const VaultItem&)>& fn) {
        bool found = false;
        for (qsizetype i = 0; i < _rows.size(); ++i) {
            if (_rows.at(i)->id == id) {
                replace(i, fn(*_rows.at(i)));
                found = true;
            }
        }
        return found;
    }

    QList<VaultItem> toList() const {
        QList<VaultItem> out;
        out.reserve(_rows.size());
        for (const Row& r : _rows)
            out.push_back(*r);
        return out;
    }
    // For callers that take a list of values; copies every item.
    operator QList<VaultItem>() const { return toList(); }  // NOLINT(google-explicit-constructor)

    bool operator==(const ItemRows& other) const {
        if (_rows.size() != other._rows.size())
            return false;
        if (_rows.constData() == other._rows.constData())
            return true;
        for (qsizetype i = 0; i < _rows.size(); ++i) {
            const Row& a = _rows.at(i);
            const Row& b = other._rows.at(i);
            if (a != b && !(*a == *b))
                return false;
        }
        return true;
    }

    // Exact matches, so that comparing with a list of values is not ambiguous.
    friend bool operator==(const ItemRows& a, const QList<VaultItem>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < b.size(); ++i) {
            if (!(a.at(i) == b.at(i)))
                return false;
        }
        return true;
    }

private:
    QList<Row> _rows;
};

}  // namespace tessaro
