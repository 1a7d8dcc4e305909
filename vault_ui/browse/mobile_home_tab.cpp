/*
 * Picks what a phone home tab lists out of the loaded item rows and draws its two cards.
 * homeSelections() passes once over the rows and returns pointers into them.
 * MobileTotpCard::setItem() takes the secret from its item or has loadSecret() fetch it, and
 * refresh() turns it into a code, at once for a new secret and again on timer ticks while the card
 * is visible. Loading and generating both suspend, so each checks afterwards that the card still
 * exists and still wants that answer.
 */
#include "vault_ui/browse/mobile_home_tab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_favicons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::ui {

// The bounds are tested in rising order, so hour 2 already counts as morning, 12 is the first
// afternoon hour and 18 the first of the evening.
QString mobileGreeting(const AppLocalizations& l10n, int hour) {
    if (hour < 12)
        return l10n.pick("Good morning", "早上好");
    if (hour < 18)
        return l10n.pick("Good afternoon", "下午好");
    return l10n.pick("Good evening", "晚上好");
}

// Chinese needs one form for any count; English splits off exactly 1, so an empty vault reads
// "Search 0 items…".
QString mobileSearchHint(const AppLocalizations& l10n, int total) {
    if (l10n.isChinese())
        return QString::fromUtf8("搜索 %1 个条目…").arg(total);
    return total == 1 ? QString::fromUtf8("Search 1 item…")
                      : QString::fromUtf8("Search %1 items…").arg(total);
}

QString formattedTotpCode(const std::optional<QString>& code) {
    if (!code || code->isEmpty())
        return QString::fromUtf8("••• •••");
    if (code->size() <= 4)
        return *code;
    // Rounding up gives the first group the extra digit of an odd length: 5 digits split after (5
    // + 1) / 2 = 3 as "123 45", 8 digits after 4 as "1234 5678".
    const qsizetype half = (code->size() + 1) / 2;
    return code->left(half) + QLatin1Char(' ') + code->mid(half);
}

HomeSelections homeSelections(const ItemRows& items) {
    HomeSelections s;
    QList<const VaultItem*> live;
    for (const VaultItem& item : items) {
        if (item.isInTrash())
            continue;
        // Being archived keeps an item out of the recent list alone; the two checks below still
        // see it.
        if (!item.isArchived())
            live.append(&item);
        // Favourites keep list order, so they can be capped during the pass. The recent items
        // cannot: which five are newest is known only after the sort.
        if (item.favorite && s.favorites.size() < kHomeFavoriteCount)
            s.favorites.append(&item);
        if (!s.codeItem && (item.totpStored || (item.totp && !item.totp->isEmpty())))
            s.codeItem = &item;
    }
    // An item never used ranks by its last change: one edited at 10:00 and never opened comes
    // before one last used at 09:00.
    const auto touched = [](const VaultItem* i) {
        return (i->lastUsedAt ? *i->lastUsedAt : i->updatedAt).toMSecsSinceEpoch();
    };
    // The stable sort leaves items with equal times in list order, so they do not swap places
    // between two calls on the same rows.
    std::stable_sort(live.begin(), live.end(), [&](const VaultItem* a, const VaultItem* b) {
        return touched(a) > touched(b);
    });
    s.recent = live.mid(0, kHomeRecentCount);
    return s;
}

// ---- the code card

namespace {
// The ring of the seconds left: the share of the period in the success colour on the border
// colour, the seconds in its centre.
class CodeRing final : public QWidget {
public:
    // Keeps no numbers of its own: each paint reads the card's seconds and period, so the card has
    // only to call update(). The ring is a child of the card it points to.
    explicit CodeRing(const MobileTotpCard* card, QWidget* parent) : QWidget(parent), _card(card) {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 3 px pen is centred on its path, so the circle is drawn in by half of that to stay
        // inside the 36 px square.
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(c.border, 3));
        p.drawEllipse(r);
        const int period = _card->period();
        // A period below 1 would divide by zero and shows an empty ring; the bounds keep odd
        // values within one full turn. 18 seconds of 30 give 0.6.
        const qreal value = period < 1 ? 0 : qBound(0.0, qreal(_card->remaining()) / period, 1.0);
        p.setPen(QPen(c.success, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, from three o'clock and anticlockwise. 90
        // * 16 therefore starts at the top and the minus sign runs clockwise; 0.6 becomes 3456
        // units, or 216 degrees.
        p.drawArc(r, 90 * 16, -int(std::lround(value * 360 * 16)));
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(c.success);
        p.drawText(rect(), Qt::AlignCenter, QString::number(_card->remaining()));
    }

private:
    const MobileTotpCard* _card;
};
}  // namespace

// Builds the card with placeholder dots and an icon without a site; setItem() fills it. The timer
// is created here but started by showEvent().
MobileTotpCard::MobileTotpCard(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("mobileTotpCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    _favicon = new BrandFavicon(std::nullopt, QString(), QByteArray(), 40, 8, this);
    row->addWidget(_favicon, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    _title = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.textSecondary);
    });
    _title->setMaxLines(1);
    _title->setWrap(false);
    // With its width hint ignored, a long title takes the room that is left and does not widen the
    // card.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(_title);
    _codeLabel = new VeltoLabel(formattedTotpCode(std::nullopt), [](const VeltoColorScheme& c) {
        return VeltoText::rowTitle(c)
            .withSize(22)
            .withWeight(QFont::DemiBold)
            .withLetterSpacing(4)
            .withMono(true);
    });
    _codeLabel->setObjectName(QStringLiteral("mobileTotpCode"));
    _codeLabel->setWrap(false);
    col->addWidget(_codeLabel);
    row->addLayout(col, 1);
    _ring = new CodeRing(this, this);
    row->addWidget(_ring, 0, Qt::AlignVCenter);
    _timer = _ref.read(clockProvider)->createTimer(platform::Timer::Kind::periodic, [this] {
        runDetached(refresh());
    });
}

MobileTotpCard::~MobileTotpCard() = default;

void MobileTotpCard::setItem(const VaultItem& item) {
    const QString secret = item.totp.value_or(QString());
    _title->setText(item.title);
    // Another item needs another icon widget; a newer version of the same item keeps the one in
    // place.
    if (_itemId != item.id) {
        _itemId = item.id;
        auto* favicon = new BrandFavicon(item.primaryUrl, item.title, QByteArray(), 40, 8, this);
        layout()->replaceWidget(_favicon, favicon);
        delete _favicon;
        _favicon = favicon;
        watchItemFavicon(_ref, item, _favicon);
    }
    setAccessibleName(item.title);
    if (secret.isEmpty() && item.totpStored) {
        // A list row carries no secret: the item's own record does.
        // Loaded again for each new version of the item.
        const QString key = item.id + QLatin1Char(':') + QString::number(item.version);
        // The same row can be set many times. With id "a" at version 7 the key is "a:7", and a
        // second call with it starts no second load.
        if (_loading == key)
            return;
        _loading = key;
        runDetached(loadSecret(item.id, key));
        return;
    }
    // Clearing the key also cancels a load still under way: its result no longer matches in
    // loadSecret() and is dropped.
    _loading.clear();
    if (secret == _secret)
        return;
    _secret = secret;
    runDetached(refresh());
}

// The id and key are taken by value because the coroutine goes on after setItem() has returned. An
// exception leaves `detail` empty, which counts as having no secret.
QCoro::Task<void> MobileTotpCard::loadSecret(QString id, QString key) {
    QPointer<MobileTotpCard> self(this);
    std::optional<VaultItem> detail;
    try {
        auto service = _ref.notifier(vaultServiceProvider);
        detail = co_await service->fetchDetail(id);
    } catch (...) {
    }
    // While the record was loading the card may have been deleted or given another item or
    // version. `self` is tested first, since reading _loading needs a living card.
    if (!self || _loading != key)
        co_return;
    const QString secret = detail ? detail->totp.value_or(QString()) : QString();
    if (secret == _secret)
        co_return;
    _secret = secret;
    // refresh() returns early without a secret, so the old code has to be taken off the label
    // here.
    if (secret.isEmpty()) {
        _code.reset();
        _codeLabel->setText(shownCode());
        co_return;
    }
    co_await refresh();
}

QString MobileTotpCard::shownCode() const {
    return formattedTotpCode(_code);
}

// Shared by the timer, setItem() and loadSecret(), so several runs can overlap; each publishes its
// result only if its secret is still the current one.
QCoro::Task<void> MobileTotpCard::refresh() {
    if (_secret.isEmpty())
        co_return;
    QPointer<MobileTotpCard> self(this);
    const QString secret = _secret;
    std::optional<TotpResult> result;
    try {
        auto service = _ref.read(totpServiceProvider);
        result = co_await service->generate(secret);
    } catch (...) {
    }
    if (!self || secret != _secret)
        co_return;
    if (result) {
        _code = result->code;
        _remaining = result->secondsRemaining;
        _period = result->period;
    } else {
        // A failed generation goes back to the dots and leaves the last seconds and period as they
        // were.
        _code.reset();
    }
    _codeLabel->setText(shownCode());
    _ring->update();
}

// Ticking only between show and hide means that a card on a tab out of sight asks for no codes.
void MobileTotpCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _timer->start(std::chrono::seconds(1));
}

void MobileTotpCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _timer->stop();
}

void MobileTotpCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(velto(this).surface);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

// ---- the empty-vault card

namespace {
// The plus tile over the card's title.
class PlusTile final : public QWidget {
public:
    explicit PlusTile(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(52, 52); }

protected:
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(veltoWithAlpha(c.accent, 0.10));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The icon is placed by its centre, half of the 52 px tile; a new tile size must move this
        // point too.
        paintVeltoIcon(&p, VeltoIcons::plus, QPointF(26, 26), 24, c.accent);
    }
};
}  // namespace

// The labels and buttons start without text, and retranslate() fills them last, once all four
// exist. A language change runs the same method, so the texts stand in one place.
EmptyVaultCard::EmptyVaultCard(std::function<void()> onCreate, std::function<void()> onImport,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyVaultCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 24, 16, 24);
    col->setSpacing(10);
    col->addWidget(new PlusTile(this), 0, Qt::AlignHCenter);
    _title = new VeltoLabel(QString(), &VeltoText::cardTitle);
    _title->setAlignment(Qt::AlignHCenter);
    _title->setBalanced(true);
    col->addWidget(_title);
    _text = new VeltoLabel(QString(), &VeltoText::rowSubtitle);
    _text->setAlignment(Qt::AlignHCenter);
    _text->setBalanced(true);
    col->addWidget(_text);
    col->addSpacing(6);
    _add = new VeltoButton(QString(), std::move(onCreate),
                           {.leadingIcon = VeltoIcons::plus, .fullWidth = true});
    _add->setObjectName(QStringLiteral("emptyVaultAdd"));
    col->addWidget(_add);
    _import = new VeltoButton(QString(), std::move(onImport),
                              {.variant = VeltoButtonVariant::secondary,
                               .leadingIcon = VeltoIcons::importIcon,
                               .fullWidth = true});
    _import->setObjectName(QStringLiteral("emptyVaultImport"));
    col->addWidget(_import);
    retranslate();
}

void EmptyVaultCard::retranslate() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _title->setText(l10n.pick("Nothing here yet", "还是空的"));
    _text->setText(
        l10n.pick("Save your first account — or just paste account details and let "
                  "Tessaro fill them in.",
                  "把第一个账号存进来 —— 也可以直接粘贴一段账号信息,自动识别填好。"));
    _add->setLabel(l10n.pick("Add your first item", "添加第一个条目"));
    _import->setLabel(l10n.pick("Import from another app", "从其他 App 导入"));
}

// The delayed call is bound to the card and is dropped if the card is deleted before it runs.
void EmptyVaultCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window's language is in force once the change has visited every widget.
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, [this] { retranslate(); });
}

void EmptyVaultCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(velto(this).surface);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

}  // namespace tessaro::ui
