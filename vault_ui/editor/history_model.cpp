/*
 * Turns the stored versions of an item into what the history screens need. The timeline is loaded
 * from the vault service and sorted newest first, and that order is a precondition of the lookups
 * that walk it. historyFields() flattens one version into keyed, labelled values; the diff and the
 * per-field history compare those lists by key, and applyHistoryField() takes the same keys to
 * copy one old value into the current item. Nodes with an alternative id stand beside the main
 * line and are left out of a field's history.
 */
#include "vault_ui/editor/history_model.h"

#include <QSet>
#include <algorithm>

#include "app_core/services/vault_service.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// Absent, empty and whitespace-only values count as the same thing, so such a field is not listed.
bool blank(const std::optional<QString>& v) {
    return !v || v->trimmed().isEmpty();
}

}  // namespace

// A sorted timeline reads for example 5, 4, alternative 4, 3. historyBaseOf() and fieldHistory()
// depend on this order.
void sortHistoryTimeline(QList<HistoryNode>& timeline) {
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const HistoryNode& a, const HistoryNode& b) {
                         if (a.version != b.version)
                             return a.version > b.version;
                         if (a.alt.has_value() != b.alt.has_value())
                             return !a.alt.has_value();
                         return a.time > b.time;
                     });
}

// Takes its arguments by value because they are used after the first suspension. If the item
// itself can't be fetched, the timeline consists of history entries alone and no node is marked
// current.
QCoro::Task<QList<HistoryNode>> loadHistoryTimeline(std::shared_ptr<VaultService> service,
                                                    QString itemId) {
    auto fetch = service->fetchDetail(itemId);
    const std::optional<VaultItem> current = co_await fetch;
    auto listing = service->listHistory(itemId);
    const QList<ItemHistoryEntry> entries = co_await listing;
    // Start every version's load before awaiting any of them.
    std::vector<QCoro::Task<std::optional<VaultItem>>> loads;
    loads.reserve(entries.size());
    for (const ItemHistoryEntry& e : entries)
        loads.push_back(service->getHistoryDetail(itemId, e.version, e.alt));
    QList<HistoryNode> timeline;
    if (current)
        timeline.push_back({current->version, current->updatedAt, *current, true, std::nullopt});
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<VaultItem> detail = co_await loads[static_cast<size_t>(i)];
        const ItemHistoryEntry& e = entries.at(i);
        if (!detail)
            continue;
        // The main-line entry with the current version is the item already added above, so it
        // would appear twice. An alternative with that same version is a different edit and stays.
        if (!e.alt && current && e.version == current->version)
            continue;
        timeline.push_back({e.version, e.changedAt, *detail, false, e.alt});
    }
    sortHistoryTimeline(timeline);
    co_return timeline;
}

// Builds the list in display order: the fixed fields, the kind's own fields, leftover extras,
// custom fields and then notes. Blank values are left out, which is how a diff comes to see a
// cleared field as removed.
QList<HistoryField> historyFields(const AppLocalizations& l, const VaultItem& item) {
    QList<HistoryField> out;
    if (!blank(item.title))
        out.push_back({"title", l.pick("Title", "标题"), item.title});
    if (!blank(item.username))
        out.push_back({"username", itemUsernameLabel(l, item.kind), *item.username});
    if (!blank(item.password))
        out.push_back({"password", itemPasswordLabel(l, item.kind), *item.password, true, true});
    if (!blank(item.totp))
        out.push_back({"totp", l.pick("One-Time Password", "一次性密码"), *item.totp, true, true});
    // The first address stands for the whole list; an item whose first address is blank shows
    // none.
    if (!item.urls.isEmpty() && !item.urls.first().trimmed().isEmpty())
        out.push_back({"url", l.pick("Website", "网址"), item.urls.first()});
    QSet<QString> seen;
    for (const ItemFieldSpec& spec : itemFieldSpecs(item.kind)) {
        const QString key = "extra:" + spec.key;
        const bool secret = spec.mask != SecureFieldMask::none;
        // Month and year are two stored values shown as one: "3" and "2027" give "3/2027", and a
        // lone year gives "2027". Both keys are marked as seen so that the loop over leftover
        // extras doesn't list them again.
        if (spec.input == ItemFieldInput::monthYear) {
            seen << "expiry_month"
                 << "expiry_year";
            QStringList parts;
            for (const char* k : {"expiry_month", "expiry_year"}) {
                const QString v = item.extra.value(k).value_or("").trimmed();
                if (!v.isEmpty())
                    parts << v;
            }
            if (!parts.isEmpty())
                out.push_back({key, spec.label.in(l), parts.join('/'), spec.monospace, secret});
            continue;
        }
        seen << spec.key;
        const std::optional<QString> v = item.extra.value(spec.key);
        if (!blank(v))
            out.push_back({key, spec.label.in(l), *v, spec.monospace, secret});
    }
    // Extras the kind has no spec for are still shown, under a label made from their key; keys
    // beginning with "passkey" are held back.
    for (const auto& [k, v] : item.extra) {
        if (seen.contains(k) || k.startsWith("passkey") || v.trimmed().isEmpty())
            continue;
        out.push_back({"extra:" + k, humanizeFieldKey(l, item.kind, k), v, monospaceExtraKey(k),
                       maskForFieldKey(k) != SecureFieldMask::none});
    }
    QList<CustomField> custom = item.customFields;
    std::stable_sort(custom.begin(), custom.end(),
                     [](const CustomField& a, const CustomField& b) { return a.order < b.order; });
    for (const CustomField& f : custom) {
        if (f.value.trimmed().isEmpty())
            continue;
        const bool mono = f.type == CustomFieldType::password ||
                          f.type == CustomFieldType::concealed || f.type == CustomFieldType::otp;
        const bool secret =
            f.type == CustomFieldType::password || f.type == CustomFieldType::concealed;
        out.push_back({"custom:" + f.label, f.label, f.value, mono, secret});
    }
    if (!blank(item.notes))
        out.push_back({"notes", l.pick("Notes", "备注"), *item.notes});
    return out;
}

std::optional<HistoryNode> historyBaseOf(const QList<HistoryNode>& timeline,
                                         const HistoryNode& node) {
    if (node.alt) {
        for (const HistoryNode& n : timeline) {
            if (!n.alt && n.version == node.version - 1)
                return n;
        }
        return std::nullopt;
    }
    bool after = false;
    for (const HistoryNode& n : timeline) {
        // Tested before the match below, so the node itself can't be returned as its own base.
        if (after && !n.alt)
            return n;
        if (!n.alt && n.version == node.version && n.time == node.time &&
            n.isCurrent == node.isCurrent)
            after = true;
    }
    return std::nullopt;
}

namespace {

// Fields by key, a later duplicate's value at the first one's place.
QList<HistoryField> indexed(const QList<HistoryField>& fields) {
    QList<HistoryField> out;
    for (const HistoryField& f : fields) {
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const HistoryField& o) { return o.key == f.key; });
        // Keys can repeat, since custom fields are keyed by label and two may share one. The value
        // of the later one replaces the first's, while the label and the flags of the first stay.
        if (it == out.end())
            out.push_back(f);
        else
            it->value = f.value;
    }
    return out;
}

const HistoryField* findKey(const QList<HistoryField>& fields, const QString& key) {
    for (const HistoryField& f : fields) {
        if (f.key == key)
            return &f;
    }
    return nullptr;
}

}  // namespace

// Added and changed fields come in the order of the newer item, then the removed ones in the order
// of the older. Values are compared exactly as stored, so a change of case or of outer spaces is a
// change.
QList<HistoryChange> diffHistory(const AppLocalizations& l, const VaultItem& from,
                                 const VaultItem& to) {
    const QList<HistoryField> a = indexed(historyFields(l, from));
    const QList<HistoryField> b = indexed(historyFields(l, to));
    QList<HistoryChange> out;
    for (const HistoryField& f : b) {
        const HistoryField* old = findKey(a, f.key);
        if (!old)
            out.push_back({HistoryChangeKind::added, f.key, f.label, std::nullopt, f.value,
                           f.secret, f.monospace});
        else if (old->value != f.value)
            out.push_back({HistoryChangeKind::changed, f.key, f.label, old->value, f.value,
                           f.secret, f.monospace});
    }
    for (const HistoryField& f : a) {
        if (!findKey(b, f.key))
            out.push_back({HistoryChangeKind::removed, f.key, f.label, f.value, std::nullopt,
                           f.secret, f.monospace});
    }
    return out;
}

// Groups neighbouring main-line versions with an equal value. Values b, b, a from versions 5, 4, 3
// give two runs: b with the item of version 5 and the time of version 4, and a from version 3. A
// stretch without the field is a run too, with an empty optional.
QList<FieldHistoryRun> fieldHistory(const AppLocalizations& l, const QList<HistoryNode>& timeline,
                                    const QString& key) {
    QList<FieldHistoryRun> runs;
    bool first = true;
    for (const HistoryNode& node : timeline) {
        if (node.alt)
            continue;
        std::optional<QString> value;
        for (const HistoryField& f : historyFields(l, node.item)) {
            if (f.key == key) {
                value = f.value;
                break;
            }
        }
        // The walk goes back in time, so moving `since` to this node leaves it at the earliest
        // version of the run.
        if (!runs.isEmpty() && runs.last().value == value)
            runs.last().since = node.time;
        else
            runs.push_back({value, node.time, node.item, first && node.isCurrent});
        first = false;
    }
    return runs;
}

// Returns a changed copy and leaves both arguments alone. For the optional fields an old version
// without a value gives an empty string, so putting it back clears the current one. A key of no
// known form returns the item unchanged.
VaultItem applyHistoryField(const VaultItem& current, const VaultItem& source, const QString& key) {
    const auto orEmpty = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    if (key == "title")
        return current.copyWith({.title = source.title});
    if (key == "username")
        return current.copyWith({.username = orEmpty(source.username)});
    if (key == "password")
        return current.copyWith({.password = orEmpty(source.password)});
    if (key == "totp")
        return current.copyWith({.totp = orEmpty(source.totp)});
    if (key == "notes")
        return current.copyWith({.notes = orEmpty(source.notes)});
    // The whole list of addresses is put back, although the history shows just the first.
    if (key == "url")
        return current.copyWith({.urls = source.urls});
    if (key.startsWith("extra:")) {
        const QString k = key.mid(6);
        ExtraFields extra = current.extra;
        // The expiry month carries the year along, as historyFields() shows the two as a single
        // value and restoring one half would mix two dates.
        const QStringList keys =
            k == "expiry_month" ? QStringList{"expiry_month", "expiry_year"} : QStringList{k};
        for (const QString& each : keys) {
            const std::optional<QString> v = source.extra.value(each);
            if (!blank(v))
                extra.insert(each, *v);
            else
                extra.remove(each);
        }
        return current.copyWith({.extra = extra});
    }
    if (key.startsWith("custom:")) {
        const QString label = key.mid(7);
        QList<CustomField> fields = current.customFields;
        // All current fields with this label go, then the first match from the old version is
        // added at the end. With three fields and one removed, the restored one is numbered 2. If
        // the old version had no such field, the result is just the removal.
        fields.removeIf([&](const CustomField& f) { return f.label == label; });
        for (const CustomField& f : source.customFields) {
            if (f.label == label) {
                fields.push_back(f.copyWith(static_cast<int>(fields.size())));
                break;
            }
        }
        return current.copyWith({.customFields = fields});
    }
    return current;
}

}  // namespace tessaro::ui
