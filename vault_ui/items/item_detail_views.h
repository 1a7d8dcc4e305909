#pragma once

// Pieces of an item's detail that the desktop panel and the phone detail share:
//
//   ItemNotesView    the notes, rendered as Markdown (GitHub flavour, raw HTML off): selectable,
//                    a single line break stays a line break, http(s) links open in the browser,
//                    images are never loaded (their alt text, or their address, stands there)
//   ItemReminderRow  the reminder: what it is (its rule), when it is due with its state ("Due
//                    today", "2 days overdue", "In 3 days") and its note, the clock in the
//                    state's colour, and the reminder's action while it is due
//   ItemTagPill      a tag of the header: the neutral badge's shape and text on the control fill,
//                    so that the pill stands out from the page (the neutral badge's own fill is
//                    the page's colour)

#include <QDateTime>
#include <QString>
#include <QTextBrowser>
#include <QWidget>
#include <optional>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "design_system/controls/status_elements.h"
#include "design_system/icons/velto_icons.h"

namespace tessaro::ui {

class AppLocalizations;

// The Markdown text of notes as the view hands it to the renderer: every single line break
// outside a fenced code block becomes a hard break.
QString notesMarkdownSource(const QString& notes);

class ItemNotesView : public QWidget {
    Q_OBJECT
public:
    ItemNotesView(state::ProviderContainer& ref, QString notes, QWidget* parent = nullptr);
    QTextBrowser* body() const { return _body; }

private:
    state::ProviderContainer& _ref;
    QString _notes;
    QTextBrowser* _body = nullptr;
};

// The reminder row's facts, for the view and its tests.
struct ReminderRowFacts {
    bool shown = false;    // the item has a reminder or a due time
    QString text;          // what, when and the note, joined with " · "
    bool due = false;      // the lead time has begun
    bool pastDue = false;  // overdue and the day has passed
    bool action = false;   // the reminder's action closes the row
};
ReminderRowFacts reminderRowFacts(const QWidget* ctx, const VaultItem& item, const QDateTime& now);

class ItemReminderRow : public QWidget {
    Q_OBJECT
public:
    ItemReminderRow(state::ProviderContainer& ref, VaultItem item, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

class ItemTagPill final : public VeltoBadge {
public:
    ItemTagPill(QString label, std::optional<VeltoIcons> icon, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _text;
    std::optional<VeltoIcons> _icon;
};

}  // namespace tessaro::ui
