/*
 * Runs one save of an editor draft as a coroutine, from local checks to the vault write and then
 * the reminder. The checks stop at the first failure in this order: blank title, a
 * one-time-password key that generates no code, number cells, and a draft whose detail has not
 * been loaded. A new draft is created and an existing one updated; the id that results is the one
 * the reminder is stored under, so the reminder has to come last. Failures travel back in the
 * outcome, with the draft kept for another try.
 */
#include "vault_ui/editor/editor_save.h"

#include "app_core/services/device_services.h"
#include "app_core/services/vault_service.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

QString titleEmptyError(const AppLocalizations& l10n) {
    return l10n.pick("Title cannot be empty", "标题不能为空");
}

QString totpKeyError(const AppLocalizations& l10n) {
    return l10n.pick("Couldn't read this key — check and paste it again, or scan the QR code",
                     "无法识别这个密钥 — 请检查后重新粘贴,或直接扫描二维码");
}

// The kind and the key decide together: "port" on a server is limited to 65535, while the same key
// on a login gives no limit and is treated as free text. The limits are inclusive.
std::optional<quint32> numericFieldLimit(ItemKind kind, const QString& key) {
    if (kind == ItemKind::creditCard && key == QLatin1String("expiry_month"))
        return 12;
    if (kind == ItemKind::creditCard && key == QLatin1String("expiry_year"))
        return 65535;
    if ((kind == ItemKind::database || kind == ItemKind::server) && key == QLatin1String("port"))
        return 65535;
    if (kind == ItemKind::emailAccount &&
        (key == QLatin1String("imap_port") || key == QLatin1String("smtp_port")))
        return 65535;
    if (kind == ItemKind::rewardProgram && key == QLatin1String("points"))
        return 4294967295u;
    return std::nullopt;
}

QMap<QString, QString> numericFieldErrors(const EditorDraft& draft, const AppLocalizations& l10n) {
    QMap<QString, QString> errors;
    for (const auto& [key, value] : draft.extras) {
        const std::optional<quint32> limit = numericFieldLimit(draft.kind(), key);
        const QString t = value.trimmed();
        if (!limit || t.isEmpty())
            continue;
        bool ok = false;
        // Parsed in 64 bits so that a number just past the largest limit still parses and is
        // refused by the comparison: 4294967296 points reads fine but exceeds 4294967295. A
        // leading plus sign parses as a number too, hence its own test. A blank cell was skipped
        // above and is no error.
        const qulonglong n = t.toULongLong(&ok);
        if (!ok || n > *limit || t.startsWith('+'))
            errors.insert(key, l10n.pick("Enter a whole number from 0 to ", "请输入 0 到 ") +
                                   QString::number(*limit) + l10n.pick("", " 之间的整数"));
    }
    return errors;
}

namespace {

QString conflictSentence(const AppLocalizations& l10n, const QString& error) {
    return error + "\n" +
           l10n.pick(
               "The item was changed elsewhere while you edited. Your changes are still here, "
               "and the other changes were taken in where you didn't edit. Review, then save "
               "again.",
               "编辑期间这个条目在别处被改过。你的修改都还在,你没动过的地方已换成最新内容。"
               "请核对后再保存一次。");
}

}  // namespace

QCoro::Task<EditorSaveOutcome> saveEditorDraft(EditorSaveDeps deps,
                                               std::shared_ptr<EditorDraft> draft) {
    EditorSaveOutcome out;
    const AppLocalizations& l10n = *deps.l10n;
    if (draft->title.trimmed().isEmpty()) {
        out.titleError = titleEmptyError(l10n);
        co_return out;
    }
    const QString totp = draft->totp.trimmed();
    if (!totp.isEmpty()) {
        bool usable = true;
        // The generated code is thrown away; the call only shows whether the key can produce one.
        // Any exception counts as an unusable key.
        try {
            auto check = deps.totp->generate(totp);
            co_await check;
        } catch (...) {
            usable = false;
        }
        if (!usable) {
            out.totpError = totpKeyError(l10n);
            co_return out;
        }
    }
    out.fieldErrors = numericFieldErrors(*draft, l10n);
    if (!out.fieldErrors.isEmpty())
        co_return out;
    if (!draft->detailLoaded()) {
        out.refusedNotLoaded = true;
        co_return out;
    }

    const FriendlyErrorOptions errorOptions{.ctx = deps.ctx};
    if (draft->isNew()) {
        try {
            auto create =
                deps.vault->createAndWait(draft->buildNew(provisionalItemId(deps.now), deps.now));
            out.itemId = co_await create;
        } catch (...) {
            out.error = friendlyError(std::current_exception(), errorOptions);
            co_return out;
        }
    } else {
        const QString id = draft->original().id;
        // The exception is carried out of the handler because C++ forbids co_await inside a catch
        // block, and the conflict path below has to await the stored item.
        std::exception_ptr failure;
        try {
            auto update = deps.vault->updateAndWait(draft->buildUpdate());
            co_await update;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString sentence = friendlyError(failure, errorOptions);
            if (isVersionConflict(failure)) {
                // Rebasing needs the stored item. When the fetch brings none, the draft stays as
                // it was and the plain error sentence is returned without the conflict flag.
                std::optional<VaultItem> stored;
                auto fetch = deps.vault->fetchDetail(id);
                stored = co_await fetch;
                if (stored) {
                    draft->rebaseOn(*stored);
                    out.conflict = true;
                    out.error = conflictSentence(l10n, sentence);
                    co_return out;
                }
            }
            out.error = sentence;
            co_return out;
        }
        out.itemId = id;
    }

    draft->syncReminderWithExpiry();
    const std::optional<ItemReminder> reminder =
        draft->reminder.build(localTzOffsetMinutes(deps.now));
    // A new item has no stored reminder, so there is something to write only when one was set. For
    // an existing item a removed reminder also counts as a difference and is written as an empty
    // optional; that case skips the prompt below.
    const bool write =
        draft->isNew() ? reminder.has_value() : draft->reminder.differsFromStored(reminder);
    if (write) {
        if (reminder && deps.beforeReminder) {
            auto ask = deps.beforeReminder();
            co_await ask;
        }
        deps.vault->setReminder(out.itemId, reminder);
    }
    out.saved = true;
    co_return out;
}

}  // namespace tessaro::ui
