#pragma once

// What the quick access panel does with an item, each ending the panel's opening when it is
// done: copy a value (the password, or what stands for the item's kind), fill the page of the
// browser in front (only a login of that site; any other is copied instead), open the item's
// website and fill it there, and the slash commands (copy the user name, password, code or
// website; edit in the main window; favourite; move to the trash with an undo; share). Also the
// search bar's "generate and copy" and "open the main window".
//
//     auto* commands = new QaCommands(container, view,
//                                     [view](bool keepWindow) { view->dismiss(keepWindow); },
//                                     [view] { return QaCommands::Shown{...}; });
//     commands->run(qa::QaCmd::copyUser, item);

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "vault_ui/quick_access/qa_search.h"

namespace tessaro {

namespace ui {
class AppLocalizations;
}

class QaCommands : public QObject {
public:
    // The whole record the panel shows now, with its live code (none while it loads).
    struct Shown {
        std::optional<VaultItem> record;
        std::optional<TotpResult> totp;
    };
    // `dismiss(keepWindow)` ends the opening; `keepWindow` when what the command shows next (the
    // Undo of a move to the trash, the share dialog) needs the panel's window to stay.
    QaCommands(state::ProviderContainer& ref, QWidget* view, std::function<void(bool)> dismiss,
               std::function<Shown()> shown);

    QCoro::Task<void> copyPasswordAndClose(VaultItem item);
    // Fills `field` ("all", "username" or "password") of the page in front with `item`.
    QCoro::Task<void> fillIntoPageAndClose(VaultItem item, QString field);
    QCoro::Task<void> copyValueAndClose(QString value, QString label, std::optional<QString> id);
    // Opens the website of the record shown for the row `row` and has the browser fill it
    // there; nothing until that record has arrived.
    QCoro::Task<void> openAndFill(std::optional<VaultItem> row);
    QCoro::Task<void> run(qa::QaCmd cmd, VaultItem item);
    QCoro::Task<void> generateAndCopy();
    void openFullApp();
    void toast(const QString& message);

private:
    QCoro::Task<void> moveToTrash(VaultItem item);
    // The whole record of `item`: the one shown when it is, else fetched.
    QCoro::Task<std::optional<VaultItem>> record(VaultItem item);
    const ui::AppLocalizations& l10n() const;

    state::ProviderContainer& _ref;
    QPointer<QWidget> _view;
    std::function<void(bool)> _dismiss;
    std::function<Shown()> _shown;
};

}  // namespace tessaro
