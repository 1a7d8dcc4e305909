/*
 * Turns a vault item into labelled rows the user can reveal, copy, open in a browser or trace
 * through their history. ItemFieldsView builds the rows in display order in its constructor; a
 * one-time code gets a TotpField, which regenerates itself on a timer, and a passkey item gets a
 * PasskeyFields block, which swaps between a locked card and the details. Services, the clock and
 * the address opener come from the provider container, and copies go through
 * copySensitiveWithToast. The coroutines that wait on a service hold a QPointer to their widget
 * and test it after resuming, since the widget may be gone by then.
 */
#include "vault_ui/items/item_fields_view.h"

#include <QDesktopServices>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/password_display.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

// Does no scheme check of its own: itemUrlTarget decides which addresses may get this far. The
// result is false when the system could not open the address, which openItemUrl turns into a
// toast.
bool openUrlInBrowser(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

SecureFieldStrings secureFieldStrings(const AppLocalizations& l10n) {
    const auto p = [&](const char* en, const char* zh) {
        // The literals hold Chinese text, so they are decoded as UTF-8 before the language is
        // picked.
        return l10n.pick(QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    SecureFieldStrings s;
    s.copy = p("Copy", "复制");
    s.show = p("Show", "显示");
    s.hide = p("Hide", "隐藏");
    s.largeType = p("Large Type", "放大显示");
    s.checkCompromised = p("Check if compromised", "检查易受攻击的密码");
    s.viewHistory = p("View history", "查看历史记录");
    s.largeTypeHint =
        p("Tap the copy icon to copy the password without the grouping spaces. "
          "Press Esc or click outside to close.",
          "点击右上角复制图标可复制密码(已去掉分组空格)。按 Esc 或点击外部关闭。");
    s.copied = p("Copied", "已复制");
    s.showMore = p("Show more", "展开");
    s.showLess = p("Show less", "收起");
    return s;
}

std::optional<QUrl> itemUrlTarget(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (!t.contains(QLatin1String("://")))
        t = QStringLiteral("https://") + t;
    // Strict parsing makes a malformed address invalid instead of letting Qt repair it, so the
    // validity test below can refuse it.
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Item data comes from imports, browsers, the command line and AI writes: only web
    // addresses go to the system's handler.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// Opens an item's address and reports failure in a toast. Blank text does nothing, without a
// message. `text` is taken by value so the coroutine owns its copy.
QCoro::Task<void> openItemUrl(QWidget* context, state::ProviderContainer& ref, QString text) {
    QPointer<QWidget> guard(context);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    const QString shown =
        trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed;
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const auto target = itemUrlTarget(trimmed);
    bool opened = false;
    try {
        // With no target the opener is not called and `opened` stays false, so a refused address
        // ends in the same "Could not open" toast as one the system rejects.
        opened = target && ref.read(itemUrlOpenerProvider)(*target);
    } catch (const std::exception& e) {
        // The toast needs a living widget; if `context` went away during the call, the error is
        // dropped.
        if (guard)
            ToastManager::show(guard,
                               friendlyError(e, {.context = l10n.pick(QStringLiteral("Open"),
                                                                      QStringLiteral("打开")),
                                                 .ctx = guard}),
                               {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
        co_return;
    }
    if (!opened && guard)
        ToastManager::show(
            guard,
            l10n.pick(QStringLiteral("Could not open: "), QStringLiteral("无法打开:")) + shown,
            {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
}

// Groups a code for reading: "123456" becomes "123 456" and "12345678" becomes "1234 5678". Other
// lengths come back unchanged. The result is for display; copying uses the ungrouped code.
QString formatTotpCode(const QString& code) {
    if (code.size() == 6)
        return code.left(3) + QLatin1Char(' ') + code.mid(3);
    if (code.size() == 8)
        return code.left(4) + QLatin1Char(' ') + code.mid(4);
    return code;
}

namespace {

// The countdown pill beside a live code: a ring of the seconds left and "17s".
class TotpTimerPill final : public QWidget {
public:
    // `seconds` points at the owner's counter and is read at paint time, so the counter must
    // outlive the pill, and the owner calls update() after changing it. The period is raised to at
    // least 1 because paintEvent divides by it.
    TotpTimerPill(int* seconds, int period, QWidget* parent)
        : QWidget(parent), _seconds(seconds), _period(std::max(1, period)) {
        setFixedSize(46, 20);
        setObjectName(QStringLiteral("totpTimer"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.successSoft);
        p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        const QRectF ring(6, 5, 10, 10);
        p.setPen(QPen(c.success, 1.6));
        p.setBrush(Qt::NoBrush);
        const qreal fraction = std::clamp(qreal(*_seconds) / _period, 0.0, 1.0);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 90 * 16 puts the ring's start at the top, and the negative span runs
        // clockwise: 15 of 30 seconds gives -2880, half the circle.
        p.drawArc(ring, 90 * 16, int(-360 * 16 * fraction));
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.drawText(QRectF(19, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::number(*_seconds) + QLatin1Char('s'));
    }

private:
    int* _seconds;
    int _period;
};

}  // namespace

// Shows the placeholder at once, then starts the first generation, so the row has content while
// the service works.
TotpField::TotpField(state::ProviderContainer& ref, QString secret, QString itemId,
                     std::optional<QString> label, QWidget* parent)
    : QWidget(parent),
      _ref(ref),
      _secret(std::move(secret)),
      _itemId(std::move(itemId)),
      _label(std::move(label)),
      _field(new SecureField({}, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_field);
    setObjectName(QStringLiteral("totp"));
    show();
    generate();
}

TotpField::~TotpField() = default;

// Swaps the secret in place. The old result, error and timers are cleared first, so the row
// returns to the placeholder and no code of the old secret stays on display. An unchanged secret
// returns early and leaves the running countdown alone.
void TotpField::setSecret(const QString& secret) {
    if (secret == _secret)
        return;
    _secret = secret;
    _result.reset();
    _failed = false;
    _refresh.reset();
    _tick.reset();
    show();
    generate();
}

// Asks the service for a code, shows it and schedules its own next run for when the code expires,
// so one call keeps the row live.
QCoro::Task<void> TotpField::generate() {
    QPointer<TotpField> self(this);
    // Numbers this run. If setSecret starts run 2 while run 1 is still waiting, run 1 resumes,
    // sees the counter at 2 and drops its result instead of showing a code for the old secret.
    const int generation = ++_generation;
    auto service = _ref.read(totpServiceProvider);
    const QString secret = _secret;
    std::optional<TotpResult> result;
    try {
        // An exception leaves `result` empty, which is handled below as a failed key.
        result = co_await service->generate(secret);
    } catch (...) {
    }
    // `self` must be tested first: reading _generation on a destroyed widget would be invalid.
    if (!self || generation != _generation)
        co_return;
    if (!result) {
        _failed = true;
        show();
        co_return;
    }
    _failed = false;
    _result = *result;
    _secondsShown = result->secondsRemaining;
    auto clock = _ref.read(clockProvider);
    // The lower bound stops a result with 0 seconds left from causing an immediate loop of
    // regenerations; the upper bound retries after at most a minute.
    const int wait = std::clamp(result->secondsRemaining, 1, 60);
    _refresh = clock->singleShot(std::chrono::seconds(wait), [this] { generate(); });
    // Counts down the number the pill reads and repaints just the pill, without rebuilding the
    // field each second. It stops at 0 rather than going negative; the next successful generate()
    // installs a new ticker.
    _tick = clock->periodic(std::chrono::seconds(1), [this] {
        _secondsShown = _secondsShown > 1 ? _secondsShown - 1 : 0;
        if (_secondsShown == 0 && _tick)
            _tick->stop();
        if (_pill)
            _pill->update();
    });
    show();
}

// Hides QWidget::show: this one refills the field from the current state and does not change the
// widget's visibility. Call it after changing _failed, _result or the label.
void TotpField::show() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    SecureFieldArgs args;
    args.label = _label.value_or(
        l10n.pick(QStringLiteral("One-Time Password"), QStringLiteral("一次性密码")));
    args.monospace = true;
    args.strings = secureFieldStrings(l10n);
    // The failure is tested before the result because a failed refresh leaves the previous _result
    // in place, and that older code must not be shown as current.
    if (_failed) {
        args.value = l10n.pick(QStringLiteral("Invalid key — rescan or paste it again"),
                               QStringLiteral("密钥无效 — 请重新扫描或粘贴"));
        args.copyable = false;
    } else if (!_result) {
        args.value = QStringLiteral("——————");
        args.copyable = false;
    } else {
        args.value = formatTotpCode(_result->code);
        // The handler captures the bare code and ignores the value the field passes in, which
        // holds the grouping space: the row shows "123 456" but "123456" is copied.
        const QString code = _result->code;
        const QString label = args.label;
        args.onCopy = [this, label, code](const QString&) {
            copySensitiveWithToast(this, _ref, label, code, _itemId);
        };
        // The pill is kept across refreshes, as it reads the seconds through its pointer. The
        // period is fixed at construction, so a change from 30 to 60 needs a new pill.
        if (_pill && _pillPeriod != _result->period)
            _pill->deleteLater();
        if (!_pill || _pillPeriod != _result->period) {
            _pill = new TotpTimerPill(&_secondsShown, _result->period, nullptr);
            _pillPeriod = _result->period;
        }
        args.badge = _pill;
    }
    _field->setArgs(std::move(args));
}

// Starts empty; the meter is added when the asynchronous score arrives.
PasswordStrengthBadge::PasswordStrengthBadge(state::ProviderContainer& ref, QString password,
                                             QWidget* parent)
    : QWidget(parent), _ref(ref), _password(std::move(password)) {
    setObjectName(QStringLiteral("strengthBadge"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    evaluate();
}

// Reports no size until there is a meter, so the badge asks for no room while the score is pending
// or after the evaluation failed.
QSize PasswordStrengthBadge::sizeHint() const {
    return _meter ? _meter->sizeHint() : QSize(0, 0);
}

QCoro::Task<void> PasswordStrengthBadge::evaluate() {
    QPointer<PasswordStrengthBadge> self(this);
    const QString password = _password;
    auto service = _ref.read(passwordGeneratorServiceProvider);
    int score = 0;
    try {
        score = co_await service->evaluateScore(password);
    } catch (...) {
        // Without a score the badge stays empty; the password row works as before.
        co_return;
    }
    if (!self || password != _password)
        co_return;
    // The score indexes the two five-entry label tables below, so it is held to 0 to 4: a 7 would
    // read as 4, "Very strong".
    _score = std::clamp(score, 0, 4);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    static const char* const en[] = {"Very weak", "Weak", "Fair", "Strong", "Very strong"};
    static const char* const zh[] = {"极弱", "弱", "一般", "强", "极强"};
    _meter = new PasswordStrengthMeter(
        *_score, l10n.pick(QString::fromUtf8(en[*_score]), QString::fromUtf8(zh[*_score])),
        strengthHint(l10n, *_score), true, this);
    layout()->addWidget(_meter);
    // sizeHint has just changed from zero to the meter's size, and the surrounding layout has to
    // be told to ask again.
    updateGeometry();
}

// The history model's name of a detail row (none for rows without a history).
static QString itemFieldHistoryKey(const QString& rowKey) {
    if (rowKey == QLatin1String("detailFieldUsername"))
        return QStringLiteral("username");
    if (rowKey == QLatin1String("detailFieldPassword"))
        return QStringLiteral("password");
    if (rowKey == QLatin1String("detailFieldUrl"))
        return QStringLiteral("url");
    // These prefixes match the keys the ItemFieldsView constructor builds, and the whole key is
    // handed on: "custom:PIN" stays "custom:PIN". Changing a prefix there without changing it here
    // would remove the history action from those rows.
    if (rowKey.startsWith(QLatin1String("extra:")) || rowKey.startsWith(QLatin1String("custom:")))
        return rowKey;
    return {};
}

// Adds rows in display order: username, password, one-time code, website, then the passkey block
// or the kind's own fields, then custom fields. Empty values get no row.
ItemFieldsView::ItemFieldsView(state::ProviderContainer& ref, VaultItem item, QWidget* parent)
    : QWidget(parent), _ref(ref), _item(std::move(item)) {
    setObjectName(QStringLiteral("itemFieldsView"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const SecureFieldStrings strings = secureFieldStrings(l10n);
    QList<QWidget*> cells;
    // Records a row twice: `cell` goes into the layout, `field` into _rows for lookup. They differ
    // for a one-time code, where the cell is the TotpField around the field. Both lists grow
    // together, so an index into one fits the other, which _passkeyAt relies on.
    const auto add = [&](QWidget* cell, SecureField* field, const QString& label,
                         const QString& key) {
        field->setProperty("rowLabel", label);
        field->setObjectName(key);
        field->setAccessibleName(label);
        _rows.append(field);
        cells.append(cell);
    };
    const auto row = [&](const QString& key, const QString& label, const QString& value,
                         SecureFieldArgs args) {
        args.label = label;
        args.value = value;
        args.strings = strings;
        if (args.copyable)
            args.onCopy = [this, label](const QString& v) { copy(label, v); };
        // The field's history, once the item has been saved more than once.
        const QString historyKey = itemFieldHistoryKey(key);
        if (_item.version > 1 && !historyKey.isEmpty())
            args.onHistory = [this, historyKey, label, mono = args.monospace,
                              secret = args.concealed || args.mask != SecureFieldMask::none] {
                (void)showFieldHistory(window(), _ref, historyKey, _item, label, mono, secret);
            };
        auto* field = new SecureField(std::move(args));
        add(field, field, label, key);
    };
    const auto openAction = [&](const QString& url) {
        auto* button = new VeltoIconButton(
            VeltoIcons::external, [this, url] { openItemUrl(this, _ref, url); },
            l10n.pick(QStringLiteral("Open in browser"), QStringLiteral("在浏览器中打开")), 28);
        return button;
    };
    // Goes to add() directly, not through row(), because TotpField sets the value and copy handler
    // itself. Such rows therefore get no history action.
    const auto totpRow = [&](const QString& key, const QString& secret,
                             std::optional<QString> label) {
        auto* totp = new TotpField(_ref, secret, _item.id, label, this);
        // The fallback label has to stay the same as the one in TotpField::show, or the visible
        // label and the one used for lookup would differ.
        add(totp, totp->field(),
            label.value_or(
                l10n.pick(QStringLiteral("One-Time Password"), QStringLiteral("一次性密码"))),
            key);
    };

    if (const QString u = _item.username.value_or(QString()); !u.isEmpty())
        row(QStringLiteral("detailFieldUsername"), itemUsernameLabel(l10n, _item.kind), u, {});
    if (const QString pw = _item.password.value_or(QString()); !pw.isEmpty()) {
        SecureFieldArgs args;
        args.concealed = true;
        args.monospace = true;
        args.badge = new PasswordStrengthBadge(_ref, pw, this);
        row(QStringLiteral("detailFieldPassword"), itemPasswordLabel(l10n, _item.kind), pw,
            std::move(args));
    }
    if (const QString t = _item.totp.value_or(QString()); !t.isEmpty())
        totpRow(QStringLiteral("totp"), t, std::nullopt);
    // The first address alone gets a row; when it is blank the website row is left out.
    if (!_item.urls.isEmpty() && !_item.urls.first().trimmed().isEmpty()) {
        SecureFieldArgs args;
        args.overflow = SecureFieldOverflow::singleLine;
        args.action = openAction(_item.urls.first());
        row(QStringLiteral("detailFieldUrl"),
            l10n.pick(QStringLiteral("Website"), QStringLiteral("网址")), _item.urls.first(),
            std::move(args));
    }
    // A passkey's details are a block of their own (behind a card while locked); the rows
    // before it close their group there.
    if (_item.isPasskey()) {
        _passkey = new PasskeyFields(_ref, _item, this);
        // Remembers how many rows come before the passkey block. With a username and a website
        // this is 2, and custom fields added later start at index 2.
        _passkeyAt = cells.size();
    }
    // PasskeyFields reads a passkey's extra values itself, so listing them here would show them
    // outside its locked card.
    if (!_item.isPasskey()) {
        for (const ItemFieldView& view : itemFieldViews(this, _item)) {
            SecureFieldArgs args;
            args.mask = view.mask;
            args.monospace = view.monospace;
            row(QStringLiteral("extra:") + view.key, view.label, view.value, std::move(args));
        }
    }
    for (const CustomField& f : sortedCustomFields(_item)) {
        if (f.value.trimmed().isEmpty())
            continue;
        const QString key = QStringLiteral("custom:") + f.label;
        if (f.type == CustomFieldType::otp ||
            f.value.trimmed().startsWith(QLatin1String("otpauth://"))) {
            totpRow(key, f.value, f.label);
            continue;
        }
        SecureFieldArgs args;
        if (f.type == CustomFieldType::password || f.type == CustomFieldType::concealed) {
            args.concealed = true;
            args.monospace = true;
        } else if (f.type == CustomFieldType::url) {
            args.overflow = SecureFieldOverflow::singleLine;
            args.action = openAction(f.value);
        }
        row(key, f.label, f.value, std::move(args));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Without a passkey the rows form one group; an item with no rows gets no group.
    if (!_passkey) {
        if (!cells.isEmpty())
            layout->addWidget(new VeltoFieldGroup(cells, this));
        return;
    }
    // The fixed rows, the passkey's block, then the custom fields.
    const qsizetype fixed = _passkeyAt;
    // Splits the rows around the block. For Username, Website, PIN and a _passkeyAt of 2, the
    // first group holds Username and Website, the second PIN. Either group is left out when empty.
    const QList<QWidget*> before = cells.mid(0, fixed);
    const QList<QWidget*> after = cells.mid(fixed);
    if (!before.isEmpty())
        layout->addWidget(new VeltoFieldGroup(before, this));
    layout->addWidget(_passkey);
    if (!after.isEmpty())
        layout->addWidget(new VeltoFieldGroup(after, this));
}

QStringList ItemFieldsView::rowLabels() const {
    QStringList labels;
    for (auto* row : _rows)
        labels << row->property("rowLabel").toString();
    // Inserts the passkey's labels at the position they have on screen. While the block is locked
    // its list is empty, so nothing of it appears here.
    if (_passkey)
        labels = labels.mid(0, _passkeyAt) + _passkey->rowLabels() + labels.mid(_passkeyAt);
    return labels;
}

// Compares the exact label and returns the first match when two rows share one. Rows inside the
// passkey block are not searched; null means no match.
SecureField* ItemFieldsView::rowByLabel(const QString& label) const {
    for (auto* row : _rows) {
        if (row->property("rowLabel").toString() == label)
            return row;
    }
    return nullptr;
}

void ItemFieldsView::copy(const QString& label, const QString& value) {
    copySensitiveWithToast(this, _ref, label, value, _item.id);
}

// ---- passkey details

namespace {

// The card that stands for a passkey's details until the user has confirmed it is them.
class PasskeyLockedCard final : public QWidget {
public:
    // `busy` is fixed for the card's lifetime. PasskeyFields::rebuild makes a new card when the
    // state changes.
    PasskeyLockedCard(bool busy, std::function<void()> onUnlock, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("passkeyLockedCard"));
        const AppLocalizations& l = AppLocalizations::of(parent ? parent : this);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(20, 20, 20, 20);
        col->setSpacing(8);
        col->addWidget(new VeltoIcon(VeltoIcons::biometric, 28, {}, this), 0, Qt::AlignHCenter);
        // Relies on the icon being the layout's first item: a widget added ahead of it would make
        // this cast wrong.
        static_cast<VeltoIcon*>(col->itemAt(0)->widget())
            ->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
        auto* title = new VeltoLabel(
            l.pick(QStringLiteral("Passkey details are protected"),
                   QStringLiteral("通行密钥详情已保护")),
            [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); }, this);
        title->setAlignment(Qt::AlignHCenter);
        col->addWidget(title);
        auto* text = new VeltoBalancedText(
            l.pick(QStringLiteral("Verify with Touch ID to see the relying party and credential "
                                  "details"),
                   QStringLiteral("使用 Touch ID 验证后查看依赖方与凭据信息")),
            [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }, Qt::AlignHCenter,
            std::nullopt, this);
        col->addWidget(text);
        VeltoButtonOptions o;
        o.variant = VeltoButtonVariant::secondary;
        o.leadingIcon = VeltoIcons::biometric;
        o.disabled = busy;
        auto* button = new VeltoButton(
            busy ? l.pick(QStringLiteral("Verifying…"), QStringLiteral("验证中…"))
                 : l.pick(QStringLiteral("View with Touch ID"), QStringLiteral("用 Touch ID 查看")),
            std::move(onUnlock), o, this);
        button->setObjectName(QStringLiteral("passkeyUnlockButton"));
        button->setAccessibleName(button->label());
        col->addWidget(button, 0, Qt::AlignHCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).surfaceMuted);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

}  // namespace

// Takes the capability's present value, subscribes to later ones, then builds, so the first build
// already reflects a capability that is known.
PasskeyFields::PasskeyFields(state::ProviderContainer& ref, VaultItem item, QWidget* parent)
    : QWidget(parent), _ref(ref), _item(std::move(item)) {
    setObjectName(QStringLiteral("passkeyFields"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // While the capability loads or when it failed the details are not locked.
    const auto current = _ref.read(biometricCapabilityProvider);
    if (const auto value = current.valueIfData())
        _capability = *value;
    _ref.listen(biometricCapabilityProvider, this, [this](const auto&, const auto& next) {
        const auto value = next.valueIfData();
        // A reload or error clears the stored capability, so locked() is worked out again from the
        // current state and not from an old value.
        _capability = value ? std::optional(*value) : std::nullopt;
        rebuild();
    });
    rebuild();
}

// Locked needs four things together: no confirmation yet, a known capability, hardware present and
// biometrics enabled for the vault. If one is missing, the details are shown.
bool PasskeyFields::locked() const {
    return !_unlocked && _capability && _capability->hardwareAvailable &&
           _capability->enabledForVault;
}

// Asks for the biometric confirmation and rebuilds on both sides of the wait: first to show
// "Verifying…" with a disabled button, then to show the details or the card again.
QCoro::Task<void> PasskeyFields::unlock() {
    // One prompt at a time: a second call while the first is waiting returns at once.
    if (_busy)
        co_return;
    QPointer<PasskeyFields> self(this);
    _busy = true;
    rebuild();
    const AppLocalizations& l = AppLocalizations::of(this);
    const QString reason =
        l.pick(QStringLiteral("View passkey details"), QStringLiteral("查看通行密钥详情"));
    auto confirming = requireBiometricConfirm(this, _ref, reason);
    const bool ok = co_await confirming;
    // The prompt can stay open for a while, and the widget may be destroyed meanwhile; no member
    // may be touched before this test.
    if (!self)
        co_return;
    // Both flags are set before rebuild(), which reads them to choose between card and details and
    // to enable the button.
    _busy = false;
    _unlocked = ok;
    rebuild();
    if (!ok)
        ToastManager::show(this,
                           l.pick(QStringLiteral("Authentication cancelled — action not performed"),
                                  QStringLiteral("已取消身份验证 — 操作未执行")),
                           {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
}

QStringList PasskeyFields::rowLabels() const {
    QStringList labels;
    for (auto* row : _rows)
        labels << row->property("rowLabel").toString();
    return labels;
}

// Replaces the whole content from the current state. The old fields die with _content, so _rows is
// cleared with it; otherwise rowLabels would read deleted widgets. While locked, _rows stays
// empty.
void PasskeyFields::rebuild() {
    delete _content;
    _rows.clear();
    if (locked()) {
        _content = new PasskeyLockedCard(
            _busy, [this] { (void)unlock(); }, this);
        layout()->addWidget(_content);
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const SecureFieldStrings strings = secureFieldStrings(l10n);
    QList<QWidget*> cells;
    const auto extra = [&](const char* key) {
        return _item.extra.value(QString::fromLatin1(key)).value_or(QString());
    };
    const auto row = [&](const QString& key, const QString& label, const QString& value,
                         SecureFieldArgs args, std::optional<QString> copyLabel) {
        args.label = label;
        args.value = value;
        args.strings = strings;
        // A row can be copied when it has a copy label. That label names the value in the copy
        // toast and may differ from the row's: "Relying party (RP)" is copied as "Relying party".
        args.copyable = copyLabel.has_value();
        if (copyLabel)
            args.onCopy = [this, name = *copyLabel](const QString& v) {
                copySensitiveWithToast(this, _ref, name, v, _item.id);
            };
        auto* field = new SecureField(std::move(args));
        field->setObjectName(key);
        field->setAccessibleName(label);
        field->setProperty("rowLabel", label);
        _rows.append(field);
        cells.append(field);
    };
    const QString dash = QStringLiteral("—");
    // The extra value is used when the item has no relying party id at all; an id that is present
    // but empty shows the dash.
    const QString rp = _item.passkeyRpId().value_or(extra("passkey_rp_id"));
    row(QStringLiteral("passkeyRp"),
        l10n.pick(QStringLiteral("Relying party (RP)"), QStringLiteral("依赖方 (RP)")),
        rp.isEmpty() ? dash : rp, {},
        l10n.pick(QStringLiteral("Relying party"), QStringLiteral("依赖方")));
    QString alg = extra("passkey_algorithm");
    // The stored value is a COSE algorithm number: "-7" and "-8" get readable names, another value
    // such as "-257" is shown as it is, and an empty one becomes a dash.
    alg = alg == QLatin1String("-7")   ? QStringLiteral("ES256(ECDSA P-256)")
          : alg == QLatin1String("-8") ? QStringLiteral("EdDSA(Ed25519)")
          : alg.isEmpty()              ? dash
                                       : alg;
    row(QStringLiteral("passkeyAlgorithm"),
        l10n.pick(QStringLiteral("Algorithm"), QStringLiteral("算法")), alg, {}, std::nullopt);
    const QString cred = extra("passkey_credential_id");
    SecureFieldArgs credArgs;
    credArgs.mask = SecureFieldMask::firstAndLast;
    credArgs.monospace = true;
    row(QStringLiteral("passkeyCredential"),
        l10n.pick(QStringLiteral("Credential ID"), QStringLiteral("凭据 ID")),
        cred.isEmpty() ? dash : cred, std::move(credArgs),
        l10n.pick(QStringLiteral("Credential ID"), QStringLiteral("凭据 ID")));
    // Unlike the rows above, which show a dash when empty, this row is left out when there is no
    // handle.
    if (const QString handle = extra("passkey_user_handle"); !handle.isEmpty()) {
        SecureFieldArgs a;
        a.mask = SecureFieldMask::firstAndLast;
        a.monospace = true;
        row(QStringLiteral("passkeyUserHandle"),
            l10n.pick(QStringLiteral("User handle"), QStringLiteral("用户标识")), handle,
            std::move(a), std::nullopt);
    }
    _content = new VeltoFieldGroup(cells, this);
    layout()->addWidget(_content);
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// openItemUrl reaches the browser through this provider, so a container that supplies another
// function changes what opening does without touching the rows. A replacement returns false to get
// the "Could not open" toast; a std::exception it throws is shown as an error.
const state::Provider<std::function<bool(const QUrl&)>> itemUrlOpenerProvider{
    "itemUrlOpenerProvider",
    [](state::Ref) -> std::function<bool(const QUrl&)> { return &openUrlInBrowser; }};

}  // namespace tessaro::ui
