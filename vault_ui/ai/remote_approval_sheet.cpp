/*
 * Shows a request from the locked computer on the phone, collects the user's answer and sends it
 * through the remote approval service. `remoteSheetButtons` alone decides which answers exist and
 * can be pressed; the sheet draws from it and `_run` checks it again before sending. The sheet's
 * state is the request, the preview, `_loadFailed` and `_busy`, and each change to it is followed
 * by `_rebuild`, which replaces the whole content. All four answers pass through `_run`, which
 * emits `closeRequested` once the request is settled, and `showRemoteApprovalSheet` turns that
 * signal into dismissing the overlay. A second sheet lists what was read during a grant that has
 * ended.
 */
#include "vault_ui/ai/remote_approval_sheet.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/service_errors.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/mobile_sheet.h"

namespace tessaro::ui {

namespace {

// Makes a widget with a vertical layout and no margins. Callers cast `layout()` to `QVBoxLayout`
// with `static_cast`, so the layout type here must not change without them.
QWidget* columnOf(QWidget* parent, int spacing = 8) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return w;
}

VeltoLabel* wrapped(const QString& text, VeltoLabel::StyleFn style, QWidget* parent) {
    auto* l = new VeltoLabel(text, std::move(style), parent);
    l->setWrap(true);
    return l;
}

}  // namespace

// The client's name is used only when the computer verified it; an unverified name is left out
// altogether, so the title can't present it as known. An empty `itemRef` counts as absent: client
// "A" with reference "B" gives "A · B", and without a reference just "A".
QString remoteWho(const AppLocalizations& l10n, const RemoteApprovalRequest& request) {
    if (!request.clientVerified)
        return l10n.pick("Unrecognized program", "未识别的程序");
    const QString detail = request.itemRef.value_or(QString());
    if (!detail.isEmpty())
        return request.client + QStringLiteral(" · ") + detail;
    return request.client;
}

// Each known action has its own sentence, and whatever is left, "get" included, is worded as
// reading an item. An action added elsewhere therefore needs a branch here, or the user is told it
// reads something.
QString remoteWhat(const AppLocalizations& l10n, const RemoteApprovalRequest& request,
                   std::optional<QString> itemTitle) {
    const QString& a = request.action;
    const QString& t = request.target;
    const QString sub = request.field.value_or(QString());
    if (a == QLatin1String("search"))
        return l10n.pick(
            QStringLiteral("wants to search “") + t + QStringLiteral("” (item names only)"),
            QStringLiteral("想搜索「") + t + QStringLiteral("」,只返回条目名称"));
    if (a == QLatin1String("list"))
        return l10n.pick("wants to see the items open to AI", "想查看开放给 AI 的条目清单");
    if (a == QLatin1String("projects"))
        return l10n.pick("wants to see the projects open to AI", "想查看开放给 AI 的项目清单");
    if (a == QLatin1String("project")) {
        // Only the scope "values" is described as reading the variables themselves; every other
        // scope is worded as names only.
        if (request.scope == QStringLiteral("values"))
            return l10n.pick(
                QStringLiteral("wants to read all variables in ") + t + QStringLiteral(" · ") + sub,
                QStringLiteral("想读取 ") + t + QStringLiteral(" · ") + sub +
                    QStringLiteral(" 的全部变量"));
        return l10n.pick(
            QStringLiteral("wants to see variable names in ") + t + QStringLiteral(" · ") + sub,
            QStringLiteral("想查看 ") + t + QStringLiteral(" · ") + sub +
                QStringLiteral(" 的变量名"));
    }
    if (a == QLatin1String("ref"))
        return l10n.pick(
            QStringLiteral("wants to use “") + t + QStringLiteral("” in a command it's running"),
            QStringLiteral("想把「") + t + QStringLiteral("」用在要运行的命令里"));
    if (a == QLatin1String("fill"))
        return l10n.pick(
            QStringLiteral("wants to sign you in with “") + t + QStringLiteral("” in the browser"),
            QStringLiteral("想用「") + t + QStringLiteral("」替你在浏览器里登录"));
    // The title comes from the preview, so until that has loaded the sentence shows the raw
    // target. With the title "Mail" and the field "password" it reads: wants to read the password
    // of “Mail”. Without a field it reads: wants to read “Mail”.
    const QString title = itemTitle.value_or(t);
    if (!request.field)
        return l10n.pick(QStringLiteral("wants to read “") + title + QStringLiteral("”"),
                         QStringLiteral("想读取「") + title + QStringLiteral("」"));
    return l10n.pick(QStringLiteral("wants to read the ") + sub + QStringLiteral(" of “") + title +
                         QStringLiteral("”"),
                     QStringLiteral("想读取「") + title + QStringLiteral("」的") + sub);
}

// A code without a branch falls through to "Time's up", so a new end code needs its own branch to
// be explained correctly. "merged" has none because `showRemoteSummarySheet` returns before it
// gets here.
QString remoteSummaryReason(const AppLocalizations& l10n, const QString& endCode) {
    if (endCode == QLatin1String("revoked"))
        return l10n.pick("You locked your computer.", "你已立即锁定电脑。");
    if (endCode == QLatin1String("once"))
        return l10n.pick("Used once — your computer is locked.", "用完这一次,电脑已锁定。");
    if (endCode == QLatin1String("locked_here"))
        return l10n.pick("Locked on the computer.", "已在电脑上锁定。");
    if (endCode == QLatin1String("replaced"))
        return l10n.pick("Replaced by a newer session for another program.",
                         "被新的放行替换,电脑已换给另一个程序。");
    if (endCode == QLatin1String("unlocked_here"))
        return l10n.pick("You unlocked the computer, so the session ended.",
                         "你已在电脑上解锁,放行到此结束。");
    return l10n.pick("Time's up — your computer locked itself.", "到时间,电脑已自动锁定。");
}

// A stored 45 becomes 30 and a stored 0 becomes 1. If reading the preference throws a
// `std::exception`, the answer is 10, so the sheet can still be built. The result is never 0,
// which `_run` relies on.
int remoteGrantMinutes(state::ProviderContainer& ref) {
    try {
        return std::clamp(ref.read(preferencesServiceProvider)->remoteGrantMinutes(), 1, 30);
    } catch (const std::exception&) {
        return 10;
    }
}

// For a "get" with no preview yet, `pending` holds back every way to allow: neither "item only"
// nor "once" is shown, the timed button is disabled, and only "deny" can be pressed. When the
// preview arrives, "item only" appears; when it fails, "once" takes its place. The two are never
// shown together. Other actions have no preview and offer "once" from the start.
RemoteSheetButtons remoteSheetButtons(const RemoteApprovalRequest& request, bool hasPreview,
                                      bool previewFailed, bool busy, const QDateTime& now) {
    const bool isGet = request.action == QLatin1String("get");
    const bool getReady = isGet && hasPreview;
    const bool pending = isGet && !hasPreview && !previewFailed;
    // An expired request or an answer under way disables all the buttons, "deny" too, but leaves
    // them in place.
    const bool open = !request.expired(now) && !busy;
    RemoteSheetButtons b;
    b.itemOnly = {getReady, open};
    b.once = {!getReady && !pending, open};
    // An unverified client is never offered a timed grant, in any state.
    b.timed = {request.clientVerified, open && !pending};
    b.deny = {true, open};
    return b;
}

// The first `_rebuild` draws the sheet before any preview exists, and needs the layout set just
// above it. `_ref` is a reference, so the container has to outlive the sheet.
RemoteApprovalSheet::RemoteApprovalSheet(state::ProviderContainer& ref,
                                         RemoteApprovalRequest request, QWidget* toastContext,
                                         QWidget* parent)
    : QWidget(parent), _ref(ref), _request(std::move(request)), _toastContext(toastContext) {
    setObjectName(QStringLiteral("remoteApprovalSheet"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _rebuild();
    // Only a "get" loads a preview. The load starts from the event loop, after construction is
    // complete, and is dropped if the sheet is destroyed before then.
    if (_request.action == QLatin1String("get"))
        QTimer::singleShot(0, this, [this] { runDetached(loadPreview()); });
}

// The clock is read on every call, so the same sheet can give enabled buttons now and disabled
// ones once the request has expired.
RemoteSheetButtons RemoteApprovalSheet::buttons() const {
    return remoteSheetButtons(_request, _preview.has_value(), _loadFailed, _busy,
                              _ref.read(clockProvider)->now());
}

QCoro::Task<void> RemoteApprovalSheet::loadPreview() {
    // The sheet can be closed while the preview is on its way; after the await, no member may be
    // touched until `self` has been checked.
    QPointer<RemoteApprovalSheet> self(this);
    std::optional<RemoteApprovalPreview> got;
    bool failed = false;
    try {
        auto service = _ref.read(remoteApprovalServiceProvider);
        auto task = service->preview(_request);
        got = co_await task;
    } catch (...) {
        // Any failure counts, and the cause isn't kept: the sheet then offers "once" instead of
        // "item only".
        failed = true;
    }
    if (!self)
        co_return;
    // Both members are replaced together, so a second load that fails also drops the earlier
    // preview. That keeps "item only" from being offered next to a failed load.
    _preview = got;
    _loadFailed = failed;
    _rebuild();
}

// Draws everything anew from the current state, so no label or button has to be updated on its
// own. It runs at the start, after the preview, when an answer begins, and when an answer fails in
// a way that can be tried again.
void RemoteApprovalSheet::_rebuild() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (_content) {
        _content->hide();
        // Deletion has to wait for the event loop: `_run` rebuilds while the press of a button in
        // this old content is still being handled. Hiding it first keeps the old and new content
        // from being seen together until then.
        _content->deleteLater();
    }
    _content = columnOf(this, 12);
    auto* col = static_cast<QVBoxLayout*>(_content->layout());
    const QDateTime now = _ref.read(clockProvider)->now();
    auto* what = wrapped(
        remoteWhat(l10n, _request,
                   _preview ? std::optional<QString>(_preview->itemTitle) : std::nullopt),
        [](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c).withSize(17).withWeight(600).withColor(c.textPrimary);
        },
        _content);
    what->setObjectName(QStringLiteral("remoteWhat"));
    col->addWidget(what);
    col->addWidget(
        wrapped(l10n.pick("The request comes from Tessaro on your computer, which is "
                          "locked. If you allow, this item is sent to it encrypted — "
                          "once.",
                          "请求来自你电脑上的泰萨罗,它现在锁着。允许后这条会加密发给电脑,"
                          "只有这一次。"),
                &VeltoText::rowSubtitle, _content));
    if (!_request.clientVerified) {
        auto* card = new HintCard(
            VeltoIcons::alert, HintTone::warning, std::nullopt,
            l10n.pick("Your computer couldn't tell which AI client is asking, so it can only be "
                      "allowed once. Deny if you don't recognize it.",
                      "电脑没能确认这是哪个 AI 客户端在请求,只能放行这一次。不认识就拒绝。"),
            false, _content);
        card->setObjectName(QStringLiteral("remoteUnverified"));
        col->addWidget(card);
    }
    // Depends on the preview, so this warning can't appear before it has loaded or when it failed.
    if (_preview && _preview->revealsValue) {
        auto* card = new HintCard(
            VeltoIcons::alert, HintTone::warning, std::nullopt,
            l10n.pick("This item is “Use and view”: the value will enter the AI conversation",
                      "这一条是「可用可见」,明文会进入 AI 对话"),
            false, _content);
        card->setObjectName(QStringLiteral("remoteReveals"));
        col->addWidget(card);
    }
    if (_request.expired(now)) {
        auto* card =
            new HintCard(VeltoIcons::alert, HintTone::warning, std::nullopt,
                         l10n.pick("This request has expired", "这条请求已过期"), false, _content);
        card->setObjectName(QStringLiteral("remoteExpired"));
        col->addWidget(card);
    }
    const RemoteSheetButtons b = buttons();
    const int minutes = remoteGrantMinutes(_ref);
    const QString client = _request.client;
    auto* answers = columnOf(_content, 8);
    auto* answersCol = static_cast<QVBoxLayout*>(answers->layout());
    // An answer that isn't shown gets no widget at all, so a search by object name doesn't find
    // it. The lambda captures locals by reference and must not be kept beyond this function.
    const auto add = [&](const QString& name, const QString& label, VeltoButtonVariant variant,
                         std::optional<VeltoIcons> icon, RemoteButton state,
                         std::function<void()> press) {
        if (!state.shown)
            return;
        auto* button = new VeltoButton(label, std::move(press),
                                       {.variant = variant,
                                        .leadingIcon = icon,
                                        .fullWidth = true,
                                        .loading = _busy && variant == VeltoButtonVariant::primary,
                                        .disabled = !state.enabled},
                                       answers);
        button->setObjectName(name);
        answersCol->addWidget(button);
    };
    add(QStringLiteral("remoteAllowItem"), l10n.pick("Allow this item only", "只放行这一条"),
        VeltoButtonVariant::primary, VeltoIcons::shield, b.itemOnly,
        [this] { runDetached(answerItem()); });
    add(QStringLiteral("remoteAllowOnce"), l10n.pick("Allow just this once", "只放行这一次"),
        VeltoButtonVariant::primary, VeltoIcons::shield, b.once,
        [this] { runDetached(allowOnce()); });
    add(QStringLiteral("remoteAllowFor"),
        l10n.pick(QStringLiteral("Allow ") + client + QStringLiteral(" for ") +
                      QString::number(minutes) + QStringLiteral(" min"),
                  QStringLiteral("放行 ") + client + QLatin1Char(' ') + QString::number(minutes) +
                      QStringLiteral(" 分钟")),
        VeltoButtonVariant::secondary, std::nullopt, b.timed, [this] { runDetached(allowFor()); });
    add(QStringLiteral("remoteDeny"), l10n.pick("Deny", "拒绝"), VeltoButtonVariant::ghost,
        std::nullopt, b.deny, [this] { runDetached(deny()); });
    col->addWidget(answers);
    if (_request.clientVerified)
        col->addWidget(wrapped(
            l10n.pick("It can use the items you've opened to AI, under each item's settings. "
                      "Lock it anytime from the home screen.",
                      "期间它能用你已开放给 AI 的条目,权限照每条的设置;可随时在首页立即锁定。"),
            &VeltoText::caption, _content));
    // Adding the content to the layout also makes it visible when the sheet is already on screen,
    // so no `show` is needed.
    layout()->addWidget(_content);
}

// The success text is chosen before the answer is sent, because the sheet, whose language it uses,
// may be gone when the reply arrives. The other answers do the same.
QCoro::Task<void> RemoteApprovalSheet::answerItem() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    return _run(Answer::item, l10n.pick("Sent to your computer", "已交给电脑"));
}

QCoro::Task<void> RemoteApprovalSheet::allowOnce() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    return _run(Answer::once, l10n.pick("Allowed once", "已放行这一次"));
}

QCoro::Task<void> RemoteApprovalSheet::allowFor() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The toast's number matches the length granted: `_run` reads the preference again before its
    // first suspension, in the same pass of the event loop.
    const QString n = QString::number(remoteGrantMinutes(_ref));
    return _run(Answer::timed, l10n.pick(QStringLiteral("Allowed ") + _request.client +
                                             QStringLiteral(" for ") + n + QStringLiteral(" min"),
                                         QStringLiteral("已放行 ") + _request.client +
                                             QLatin1Char(' ') + n + QStringLiteral(" 分钟")));
}

QCoro::Task<void> RemoteApprovalSheet::deny() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    return _run(Answer::deny, l10n.pick("Denied", "已拒绝"));
}

// Clears the shared incoming request only if it is still the one this sheet shows. A newer request
// that arrived while this one was being answered has another id and stays.
void RemoteApprovalSheet::_clearIncoming() {
    const auto incoming = _ref.read(incomingRemoteRequestProvider);
    if (incoming && incoming->id == _request.id)
        _ref.set(incomingRemoteRequestProvider, std::optional<RemoteApprovalRequest>());
}

// Sends one answer and settles or restores the sheet. `success` is taken by value because the
// coroutine still needs it after the caller has returned.
QCoro::Task<void> RemoteApprovalSheet::_run(Answer answer, QString success) {
    // Checked again here because the answer methods are public and the drawn buttons may be out of
    // date. A request that expired since the last `_rebuild`, or a second press while busy, ends
    // here with nothing sent.
    const RemoteSheetButtons b = buttons();
    const RemoteButton state = answer == Answer::item    ? b.itemOnly
                               : answer == Answer::once  ? b.once
                               : answer == Answer::timed ? b.timed
                                                         : b.deny;
    if (!state.shown || !state.enabled)
        co_return;
    QPointer<RemoteApprovalSheet> self(this);
    // Copied out of the sheet, since the success toast is shown even when the sheet was closed
    // during the wait and its members can no longer be read.
    QPointer<QWidget> toastAt = _toastContext;
    // Set before the first await, so no other answer can pass the check above while this one is
    // under way.
    _busy = true;
    _rebuild();
    std::exception_ptr failure;
    try {
        auto service = _ref.read(remoteApprovalServiceProvider);
        const RemoteApprovalRequest request = _request;
        if (answer == Answer::item) {
            auto t = service->answerItem(request);
            co_await t;
        } else if (answer == Answer::deny) {
            auto t = service->deny(request);
            co_await t;
        } else {
            // 0 minutes means a single use. It can't be confused with a timed grant, whose length
            // is at least 1.
            auto t = service->grant(request, answer == Answer::once ? 0 : remoteGrantMinutes(_ref));
            co_await t;
        }
    } catch (...) {
        // The exception is only stored here; it is sorted out after the handler, once it is known
        // whether the sheet still exists.
        failure = std::current_exception();
    }
    if (!failure) {
        // A sheet the user already closed has nothing to dismiss, and its shared request is then
        // left as it is.
        if (self) {
            _clearIncoming();
            emit closeRequested();
        }
        if (toastAt)
            ToastManager::show(toastAt, success);
        co_return;
    }
    // A failure is reported only while the sheet is open; its language and the error text both
    // need the live widget.
    if (!self)
        co_return;
    _busy = false;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Answered elsewhere (409) or gone (410) is told by the reply's status alone.
    int status = 0;
    try {
        // Thrown again only to find its type. Anything but an `HttpStatusError` leaves the status
        // at 0 and is worded by `friendlyError`.
        std::rethrow_exception(failure);
    } catch (const HttpStatusError& e) {
        status = e.status();
    } catch (...) {
    }
    QString message;
    if (status == 409)
        message = l10n.pick("Another device already answered", "别的设备已经确认过了");
    else if (status == 410)
        message = l10n.pick("This request has expired", "这条请求已过期");
    else
        message = friendlyError(failure, {.context = l10n.pick("Approve", "确认"), .ctx = this});
    if (toastAt)
        ToastManager::show(toastAt, message,
                           {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
    // Here the request is settled although this answer failed, so the sheet closes as after a
    // success. For other failures it stays open, and the rebuild below enables the buttons again,
    // as `_busy` is already false, so the user can retry.
    if (status == 409 || status == 410) {
        _clearIncoming();
        emit closeRequested();
        co_return;
    }
    _rebuild();
}

// Finishes when the overlay gives its result, not when the answer is sent. The container behind
// `ref` has to live at least that long.
QCoro::Task<void> showRemoteApprovalSheet(QWidget* context, state::ProviderContainer& ref,
                                          RemoteApprovalRequest request) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    QPointer<QWidget> at(context->window());
    // Parented at once: it reads the window's language while it is built.
    auto* content = new RemoteApprovalSheet(ref, request, at, at);
    MobileSheetOverlay* overlay = openMobileSheet(
        context, content, {.title = remoteWho(l10n, request), .maxHeightFactor = 0.8});
    QPointer<MobileSheetOverlay> guard(overlay);
    // With `overlay` as the receiver, Qt drops the connection when the overlay is destroyed, so a
    // late `closeRequested` does nothing.
    QObject::connect(content, &RemoteApprovalSheet::closeRequested, overlay, [guard] {
        if (guard)
            guard->dismiss();
    });
    auto pending = overlay->result();
    co_await pending;
}

QCoro::Task<void> showRemoteSummarySheet(QWidget* context, RemoteApprovalSummary summary) {
    // A grant that ended by being merged shows no sheet, and the caller's await finishes at once.
    if (summary.endReason == QLatin1String("merged"))
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* content = columnOf(nullptr, 10);
    content->setObjectName(QStringLiteral("remoteSummarySheet"));
    auto* col = static_cast<QVBoxLayout*>(content->layout());
    // An empty list gets a full sentence of its own; otherwise the head is a lead-in to the rows
    // below, one for each item in the order given.
    auto* head = wrapped(
        summary.items.isEmpty()
            ? summary.client + l10n.pick(" didn't read any items.", " 这段时间没有读取任何条目。")
            : summary.client + l10n.pick(" read:", " 这段时间读取了:"),
        &VeltoText::rowTitle, content);
    head->setObjectName(QStringLiteral("remoteSummaryHead"));
    col->addWidget(head);
    for (const QString& item : summary.items) {
        auto* line = new QWidget(content);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new VeltoIcon(VeltoIcons::password, 14, {}, line), 0, Qt::AlignVCenter);
        auto* text = new VeltoLabel(item, &VeltoText::rowSubtitle, line);
        text->setObjectName(QStringLiteral("remoteSummaryItem"));
        row->addWidget(text, 1);
        col->addWidget(line);
    }
    auto* reason =
        wrapped(remoteSummaryReason(l10n, summary.endReason), &VeltoText::rowSubtitle, content);
    reason->setObjectName(QStringLiteral("remoteSummaryReason"));
    col->addWidget(reason);
    // The button's handler is made before the overlay exists, because the overlay needs the
    // finished content. The shared holder bridges that gap: it is empty now and filled right after
    // the sheet opens, and as a `QPointer` it turns null again if the overlay is destroyed, so a
    // press then does nothing.
    auto holder = std::make_shared<QPointer<MobileSheetOverlay>>();
    auto* ok = new VeltoButton(
        l10n.pick("Got it", "知道了"),
        [holder] {
            if (*holder)
                (*holder)->dismiss();
        },
        {.fullWidth = true}, content);
    ok->setObjectName(QStringLiteral("remoteSummaryDone"));
    col->addWidget(ok);
    MobileSheetOverlay* overlay = openMobileSheet(
        context, content,
        {.title = l10n.pick("AI access ended", "AI 放行已结束"), .maxHeightFactor = 0.85});
    *holder = overlay;
    auto pending = overlay->result();
    co_await pending;
}

}  // namespace tessaro::ui
