/*
 * Holds an item's editable texts beside the base item they are measured against, and turns them
 * back into a stored item. A draft starts from an empty template or from a list summary; in the
 * second case the full item is merged in later, and after a conflict the draft can be moved to a
 * newer base. Pastes, tag edits and row moves change only the editable side, so comparing it with
 * the base tells whether anything changed. Building an item reads the texts, trims most of them
 * and leaves the draft untouched.
 */
#include "vault_ui/editor/editor_draft.h"

#include <algorithm>

#include "vault_ui/items/item_field_spec.h"

namespace tessaro::ui {

namespace {

QString orEmpty(const std::optional<QString>& v) {
    return v.value_or(QString());
}

// Used when creating an item: blank text leaves the value absent, since there is no earlier value
// to remove.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The counterpart for updates. Blank text becomes an explicit clear instruction, so the update
// removes the stored value rather than just carrying none.
Update<QString> trimmedOrClear(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return kClear;
    return t;
}

QStringList websitesOf(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringList{} : QStringList{t};
}

QString firstUrl(const VaultItem& item) {
    return item.urls.isEmpty() ? QString() : item.urls.first();
}

}  // namespace

// Decides whether a row built from a stored field starts out obscured.
bool customFieldTypeHides(CustomFieldType type) {
    return type == CustomFieldType::password || type == CustomFieldType::concealed ||
           type == CustomFieldType::otp;
}

EditableCustomField EditableCustomField::fromModel(const CustomField& field) {
    return {field.label, field.value, field.type, customFieldTypeHides(field.type)};
}

VaultItem newItemTemplate(ItemKind kind, const QDateTime& now) {
    VaultItem item;
    item.id = QStringLiteral("draft");
    item.kind = kind;
    item.createdAt = now;
    item.updatedAt = now;
    item.version = 1;
    return item;
}

// The clock is read in milliseconds and scaled, so two calls within the same millisecond give the
// same id. For example, 1 ms after the epoch is 1000 microseconds, which gives "draft-rs".
QString provisionalItemId(const QDateTime& now) {
    const qint64 micros = now.toMSecsSinceEpoch() * 1000;
    return QStringLiteral("draft-") + QString::number(micros, 36).toLower();
}

EditorDraft EditorDraft::forNew(ItemKind kind, const QDateTime& now) {
    EditorDraft d;
    d._isNew = true;
    // There is nothing to load for a new item, so the draft counts as complete at once.
    d._detailLoaded = true;
    d._original = newItemTemplate(kind, now);
    if (kind == ItemKind::project) {
        // A new project starts with the three usual stages and no variables.
        ProjectData data;
        for (const char* stage : {"development", "staging", "production"})
            data.environments.push_back({QString::fromLatin1(stage), std::nullopt, {}, false});
        // The stages go into the base as well as the draft, so an untouched new project does not
        // count as changed.
        d._original.project = data;
    }
    d.fillCells(d._original);
    d.project = d._original.project;
    return d;
}

// The detail stays marked as not loaded until takeDetail runs; until then the base is only the
// summary.
EditorDraft EditorDraft::forExisting(const VaultItem& summary) {
    EditorDraft d;
    d._original = summary;
    d.fillCells(summary);
    d.title = summary.title;
    return d;
}

// Overwrites the cells without regard to what was typed, so it suits only a fresh draft. The
// project and the reminder are left alone.
void EditorDraft::fillCells(const VaultItem& item) {
    title = item.title;
    username = orEmpty(item.username);
    password = orEmpty(item.password);
    website = firstUrl(item);
    notes = orEmpty(item.notes);
    totp = orEmpty(item.totp);
    tags = item.tags;
    extras = {};
    // The kind decides which extra cells exist. A key missing from the item still gets an empty
    // cell.
    for (const QString& key : itemFieldStorageKeys(item.kind))
        extras.insert(key, item.extra.value(key).value_or(QString()));
    customFields.clear();
    for (const CustomField& f : item.customFields)
        customFields.push_back(EditableCustomField::fromModel(f));
}

void EditorDraft::takeDetail(const VaultItem& detail) {
    // From here on isDirty compares with the loaded item, so text typed before loading counts as a
    // change where it differs from the stored value.
    _original = detail;
    _detailLoaded = true;
    const auto fill = [](QString& cell, const std::optional<QString>& loaded) {
        if (cell.isEmpty())
            cell = orEmpty(loaded);
    };
    fill(username, detail.username);
    fill(password, detail.password);
    fill(notes, detail.notes);
    fill(totp, detail.totp);
    if (website.isEmpty() && !detail.urls.isEmpty())
        website = detail.urls.first();
    // One cell per key of the loaded kind, in its order; what was typed under a key stays.
    ExtraFields cells;
    for (const QString& key : itemFieldStorageKeys(detail.kind)) {
        QString typed = extras.value(key).value_or(QString());
        if (typed.isEmpty())
            typed = detail.extra.value(key).value_or(QString());
        cells.insert(key, typed);
    }
    extras = cells;
    // Rows already in the draft keep their place and value; loaded fields with new labels are
    // appended after them.
    for (const CustomField& f : detail.customFields) {
        const bool known =
            std::any_of(customFields.begin(), customFields.end(),
                        [&](const EditableCustomField& r) { return r.label == f.label; });
        if (!known)
            customFields.push_back(EditableCustomField::fromModel(f));
    }
    reminder.stored = detail.reminder;
    if (!reminder.reminder && detail.reminder)
        reminder.apply(*detail.reminder);
}

// A three-way merge of old base, form and stored item, done per cell. If the base said "a" and the
// stored item says "b", a cell still reading "a" becomes "b", while one reading "c" stays "c" and
// then counts as a change against the new base.
void EditorDraft::rebaseOn(const VaultItem& stored) {
    const VaultItem base = _original;
    const auto merge = [](QString& cell, const QString& before, const QString& now) {
        if (cell == before)
            cell = now;
    };
    merge(title, base.title, stored.title);
    merge(username, orEmpty(base.username), orEmpty(stored.username));
    merge(password, orEmpty(base.password), orEmpty(stored.password));
    merge(website, firstUrl(base), firstUrl(stored));
    merge(notes, orEmpty(base.notes), orEmpty(stored.notes));
    merge(totp, orEmpty(base.totp), orEmpty(stored.totp));
    // Tags are merged as one list: a single added, removed or reordered tag keeps the whole form
    // list.
    if (tags == base.tags)
        tags = stored.tags;
    for (const QString& key : itemFieldStorageKeys(stored.kind)) {
        QString cell = extras.value(key).value_or(QString());
        merge(cell, base.extra.value(key).value_or(QString()),
              stored.extra.value(key).value_or(QString()));
        extras.insert(key, cell);
    }
    QList<EditableCustomField> baseRows;
    for (const CustomField& f : base.customFields)
        baseRows.push_back(EditableCustomField::fromModel(f));
    // Ignores the obscured flag, so merely showing or hiding a value does not count as an edit.
    // Order matters, so a moved row does.
    const auto sameRows = [](const QList<EditableCustomField>& a,
                             const QList<EditableCustomField>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].label != b[i].label || a[i].value != b[i].value || a[i].type != b[i].type)
                return false;
        }
        return true;
    };
    // Custom fields are taken over all or nothing. Once any row differs from the old base, the
    // form's rows all stay and none of the stored ones are merged in.
    if (sameRows(customFields, baseRows)) {
        customFields.clear();
        for (const CustomField& f : stored.customFields)
            customFields.push_back(EditableCustomField::fromModel(f));
    }
    _original = stored;
    // Only the stored side is updated; the reminder chosen in the draft stays.
    reminder.stored = stored.reminder;
}

// Texts are compared as typed, so a trailing space in the title counts as a change even though
// saving would trim it. Reminder changes are not considered here.
bool EditorDraft::isDirty() const {
    const VaultItem& o = _original;
    if (title != o.title)
        return true;
    if (username != orEmpty(o.username) || password != orEmpty(o.password) ||
        notes != orEmpty(o.notes) || totp != orEmpty(o.totp))
        return true;
    if (website != firstUrl(o))
        return true;
    if (tags != o.tags)
        return true;
    // Only a new draft fills its project from the base; for an existing item the comparison would
    // be meaningless.
    if (_isNew && project != o.project)
        return true;
    for (const auto& [key, value] : extras) {
        if (value != o.extra.value(key).value_or(QString()))
            return true;
    }
    // An added row counts as a change even while blank, although collectCustomFields would drop
    // it. Checking the sizes first also keeps the index into the base's list within range below.
    if (customFields.size() != o.customFields.size())
        return true;
    for (qsizetype i = 0; i < customFields.size(); ++i) {
        const EditableCustomField& r = customFields.at(i);
        const CustomField& s = o.customFields.at(i);
        if (r.label.trimmed() != s.label || r.type != s.type || r.value != s.value)
            return true;
    }
    return false;
}

// For an existing item the result starts from the base's values and the cells are laid over them.
// With a base of x=1 and y=2 and a blank cell only for x, x is removed and y survives.
ExtraFields EditorDraft::collectExtras() const {
    ExtraFields out;
    if (!_isNew)
        out = _original.extra;  // keys without a cell (passkey data, derived SSH facts) stay
    for (const auto& [key, value] : extras) {
        const QString t = value.trimmed();
        if (t.isEmpty())
            out.remove(key);
        else
            out.insert(key, t);
    }
    return out;
}

QList<CustomField> EditorDraft::collectCustomFields() const {
    QList<CustomField> out;
    for (qsizetype i = 0; i < customFields.size(); ++i) {
        const EditableCustomField& r = customFields.at(i);
        // A row is dropped only if both label and value are blank; one with just a value is kept
        // with an empty label.
        if (r.label.trimmed().isEmpty() && r.value.trimmed().isEmpty())
            continue;
        // The position comes from the row index, skipped rows included, so a blank second row of
        // three leaves orders 1 and 3. The sequence still rises. The value is stored untrimmed.
        out.push_back(CustomField{r.label.trimmed(), r.type, r.value,
                                  static_cast<int>(i) + kFirstCustomFieldOrder});
    }
    return out;
}

VaultItem EditorDraft::buildNew(const QString& id, const QDateTime& now) const {
    VaultItem item = newItemTemplate(_original.kind, now);
    item.id = id;
    item.title = title.trimmed();
    item.username = trimmedOrNone(username);
    // Tested without trimming, because spaces can be part of a password.
    if (!password.isEmpty())
        item.password = password;
    item.totp = trimmedOrNone(totp);
    item.urls = websitesOf(website);
    item.notes = trimmedOrNone(notes);
    item.tags = tags;
    item.extra = collectExtras();
    item.customFields = collectCustomFields();
    item.project = project;
    return item;
}

// Call this after takeDetail. On a bare summary the notes and other unloaded cells are still empty
// and would be turned into removals.
VaultItem EditorDraft::buildUpdate() const {
    return _original.copyWith({
        .title = title.trimmed(),
        .username = trimmedOrClear(username),
        .password = password,
        .totp = trimmedOrClear(totp),
        .urls = websitesOf(website),
        .notes = trimmedOrClear(notes),
        .tags = tags,
        .extra = collectExtras(),
        .customFields = collectCustomFields(),
        .project = project,
    });
}

int addVariablesFromEnv(ProjectData& data, const QList<SmartPasteEnvVar>& vars,
                        const std::optional<QString>& stage) {
    int taken = 0;
    for (const SmartPasteEnvVar& v : vars) {
        if (v.key.isEmpty())
            continue;
        // An absent stage marks the shared scope. It compares equal only to another absent stage,
        // so shared and per-stage values never replace each other.
        const VariableValue value{stage, v.value, std::nullopt, std::nullopt};
        auto same = std::find_if(data.variables.begin(), data.variables.end(),
                                 [&](const ProjectVariable& p) { return p.key == v.key; });
        if (same == data.variables.end()) {
            data.variables.push_back({v.key, v.concealed, std::nullopt, {value}});
        } else {
            // The pasted value replaces the one of the same scope; other scopes stay.
            same->secret = same->secret || v.concealed;
            auto slot = std::find_if(same->values.begin(), same->values.end(),
                                     [&](const VariableValue& x) { return x.stage == stage; });
            if (slot == same->values.end())
                same->values.push_back(value);
            else
                *slot = value;
        }
        // Counts entries, not distinct names: pasting A=1 and then A=2 leaves one variable with
        // the value 2 but answers 2.
        ++taken;
    }
    return taken;
}

int EditorDraft::addProjectVariables(const SmartPasteProjectPrefill& prefill) {
    if (!project)
        project = ProjectData{};
    return addVariablesFromEnv(*project, prefill.vars, std::nullopt);
}

bool EditorDraft::addTag(const QString& text) {
    const QString t = text.trimmed();
    // The comparison is case-sensitive, so "Work" and "work" can both be present.
    if (t.isEmpty() || tags.contains(t))
        return false;
    tags.push_back(t);
    return true;
}

// Recognised credentials overwrite what the form holds, while empty or absent ones leave it as it
// was.
void EditorDraft::applySmartPaste(const SmartPastePrefill& prefill) {
    const auto given = [](const std::optional<QString>& v) { return v && !v->isEmpty(); };
    if (kind() == ItemKind::wifi) {
        if (given(prefill.ssid))
            extras.insert(QStringLiteral("ssid"), *prefill.ssid);
        if (given(prefill.password))
            password = *prefill.password;
    } else {
        if (given(prefill.url))
            website = *prefill.url;
        if (given(prefill.username))
            username = *prefill.username;
        if (given(prefill.password))
            password = *prefill.password;
    }
    if (given(prefill.title) && title.trimmed().isEmpty())
        title = *prefill.title;
    if (given(prefill.notes) && notes.trimmed().isEmpty())
        notes = *prefill.notes;
    if (kind() != ItemKind::wifi)
        noUrlHint = website.trimmed().isEmpty();
}

void EditorDraft::applyCustomPrefill(const CustomItemPrefill& prefill) {
    if (prefill.title && !prefill.title->isEmpty() && title.trimmed().isEmpty())
        title = *prefill.title;
    if (prefill.notes && !prefill.notes->isEmpty() && notes.trimmed().isEmpty())
        notes = *prefill.notes;
    // Rows are appended without looking for equal labels, so applying the same prefill twice
    // doubles them.
    for (const LabeledPair& pair : prefill.fields)
        customFields.push_back({pair.label, pair.value, CustomFieldType::text, false});
}

void EditorDraft::removeTag(qsizetype index) {
    if (index >= 0 && index < tags.size())
        tags.removeAt(index);
}

void EditorDraft::removeCustomField(qsizetype index) {
    if (index >= 0 && index < customFields.size())
        customFields.removeAt(index);
}

void EditorDraft::moveCustomField(qsizetype from, qsizetype to) {
    if (from < 0 || from >= customFields.size() || to < 0 || to > customFields.size())
        return;
    // Taking the row out shifts the later ones up by one, so a target behind it must shift too.
    // With A, B, C, moving 0 to 2 gives B, A, C, and moving 0 to 3 gives B, C, A.
    if (from < to)
        --to;
    const EditableCustomField row = customFields.takeAt(from);
    customFields.insert(to, row);
}

std::optional<QDate> EditorDraft::expiryDate() const {
    if (_original.kind == ItemKind::creditCard) {
        bool okM = false;
        bool okY = false;
        const int m = extras.value("expiry_month").value_or(QString()).trimmed().toInt(&okM);
        const int y = extras.value("expiry_year").value_or(QString()).trimmed().toInt(&okY);
        // A missing or blank cell fails the number conversion and ends here, so a half-filled card
        // has no expiry date.
        if (!okM || !okY || m < 1 || m > 12)
            return std::nullopt;
        const QDate first(y, m, 1);
        if (!first.isValid())
            return std::nullopt;
        // The length is taken from the actual month: month 2 of 2028 gives 29 February 2028.
        return QDate(y, m, first.daysInMonth());
    }
    const std::optional<QString> text = extras.value("expires_at");
    if (!text)
        return std::nullopt;
    return parseIsoDay(*text);
}

}  // namespace tessaro::ui
