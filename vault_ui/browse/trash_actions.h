#pragma once

// What may be done to the items that left the everyday list, shared by the desktop list's trash
// and the phone's manage page. Each takes the screen it runs on as `context`: its window shows
// the dialogs and toasts, and a wait that outlives the screen ends the action quietly.
//
//   restoreFromTrash(context, ref, id)        back to the list, toast "Restored from Trash"
//   unarchiveItem(context, ref, id)           out of the archive, toast "Unarchived"
//   deleteItemForGood(context, ref, item)     confirms, asks the owner, deletes for good
//   emptyTrash(context, ref, ids)             the same for every one of `ids`, in order

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

namespace tessaro::ui {

class AppLocalizations;

// "\"<title>\" will be permanently deleted and cannot be recovered." /
// "「<title>」将被永久删除,无法恢复。"
QString deleteForGoodMessage(const AppLocalizations& l10n, const QString& title);
// "This permanently deletes <n> item(s) in the trash. This cannot be undone." and its Chinese.
QString emptyTrashMessage(const AppLocalizations& l10n, int count);

void restoreFromTrash(QWidget* context, state::ProviderContainer& ref, const QString& id);
void unarchiveItem(QWidget* context, state::ProviderContainer& ref, const QString& id);
QCoro::Task<void> deleteItemForGood(QWidget* context, state::ProviderContainer& ref,
                                    VaultItem item);
// Deletes exactly `ids` (the items listed when the user pressed Empty), one after the other
// without waiting for each; an item that entered the trash since is kept.
QCoro::Task<void> emptyTrash(QWidget* context, state::ProviderContainer& ref, QStringList ids);

}  // namespace tessaro::ui
