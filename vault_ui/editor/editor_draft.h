#pragma once

// What the item editor edits, apart from its widgets: the texts of every cell, the tags, the
// custom-field rows and the reminder, the item they started from, the rule that says whether
// anything changed, and how the texts become the item that is stored (trimming, removed
// values, extra fields without a cell carried over, custom-field positions).

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app_core/models/smart_paste_models.h"
#include "app_core/models/vault_item.h"
#include "vault_ui/editor/reminder_draft.h"
#include "vault_ui/utils/item_kinds.h"

namespace tessaro::ui {

struct EditableCustomField {
    QString label;
    QString value;
    CustomFieldType type = CustomFieldType::text;
    bool obscured = false;  // matters only for password, concealed and otp

    static EditableCustomField fromModel(const CustomField& field);
    static EditableCustomField empty() { return {}; }
    bool operator==(const EditableCustomField&) const = default;
};

bool customFieldTypeHides(CustomFieldType type);

// The store treats an order below 1 as "no place yet" and moves such a field behind the others,
// so rows are numbered from 1: row i is stored with order i + 1 and keeps its place.
inline constexpr int kFirstCustomFieldOrder = 1;

// A new item's starting values: id "draft", the kind, nothing else set, created now.
VaultItem newItemTemplate(ItemKind kind, const QDateTime& now);
// "draft-" and the time in microseconds since the epoch in base 36.
QString provisionalItemId(const QDateTime& now);

// Adds .env variables to a project, in `stage` or (none) shared by all stages; a variable of the
// same name takes the value in that scope. Answers the number of variables taken.
int addVariablesFromEnv(ProjectData& data, const QList<SmartPasteEnvVar>& vars,
                        const std::optional<QString>& stage);

class EditorDraft {
public:
    static EditorDraft forNew(ItemKind kind, const QDateTime& now);
    // From the list entry (a summary: no secrets, notes, websites or fields yet).
    static EditorDraft forExisting(const VaultItem& summary);

    // Takes the fully loaded item: becomes the base, fills only the cells that are still empty
    // (the title never), adds loaded custom fields whose label no row has, and takes the stored
    // reminder when the draft has none. A detail of another kind than the summary gets a cell
    // for every key of that kind; values typed meanwhile under the same key stay.
    void takeDetail(const VaultItem& detail);
    // After a version conflict: the stored item becomes the base; every cell the user left as
    // it was takes the stored value, cells the user changed keep the user's text.
    void rebaseOn(const VaultItem& stored);

    bool isDirty() const;

    // The item to create (title trimmed, blank values absent, password as typed).
    VaultItem buildNew(const QString& id, const QDateTime& now) const;
    // The base with the form's values; emptied user name, notes and one-time password are
    // removed, an emptied password is stored empty.
    VaultItem buildUpdate() const;
    ExtraFields collectExtras() const;
    QList<CustomField> collectCustomFields() const;

    // Fills the form from pasted text recognised as one account: a Wi-Fi item takes the
    // network name and password, any other kind the website, user name and password; a title
    // or notes go in only where the form has none. Afterwards `noUrlHint` tells (for kinds
    // other than Wi-Fi) that no website was recognised.
    void applySmartPaste(const SmartPastePrefill& prefill);
    // A new custom item's prefill: the title and notes where blank, one text row per pair.
    void applyCustomPrefill(const CustomItemPrefill& prefill);
    // A new project's .env prefill: the variables, shared by all stages; answers how many.
    int addProjectVariables(const SmartPasteProjectPrefill& prefill);
    bool noUrlHint = false;

    // Tags: a blank or already present tag is not added.
    bool addTag(const QString& text);
    void removeTag(qsizetype index);
    // Custom-field rows.
    void addCustomField() { customFields.push_back(EditableCustomField::empty()); }
    void removeCustomField(qsizetype index);
    // Moves the row at `from` to stand before the row that was at `to` (to may be the count).
    void moveCustomField(qsizetype from, qsizetype to);

    // The item's expiry date from the form's texts: the last day of a card's expiry month, or
    // the "expires_at" date.
    std::optional<QDate> expiryDate() const;
    void syncReminderWithExpiry(bool force = false) {
        reminder.syncWithExpiry(expiryDate(), force);
    }

    const VaultItem& original() const { return _original; }
    ItemKind kind() const { return _original.kind; }
    bool isNew() const { return _isNew; }
    bool detailLoaded() const { return _detailLoaded; }
    std::optional<QString> extra(const QString& key) const { return extras.value(key); }
    void setExtra(const QString& key, const QString& value) { extras.insert(key, value); }

    QString title;
    QString username;
    QString password;
    QString website;
    QString notes;
    QString totp;
    QStringList tags;
    ExtraFields extras;  // one entry per storage key of the kind, in the kind's order
    QList<EditableCustomField> customFields;
    ReminderDraft reminder;
    // A new project's stages and variables (an existing item keeps what it has).
    std::optional<ProjectData> project;

private:
    void fillCells(const VaultItem& item);

    VaultItem _original;
    bool _isNew = false;
    bool _detailLoaded = false;
};

}  // namespace tessaro::ui
