/*
 * Shows the slider captcha as a card on a dimmed overlay and turns its outcome into an optional
 * text. showQuorvel() builds the overlay, card, header and view, then suspends on the overlay's
 * result. An accepted answer reaches it through the view's onSuccess, a delayed finish() and a
 * QVariant holding the validate text; the close cross calls dismiss() instead, which leaves the
 * result empty. solveWithQuorvel() picks the language and colours from the window and passes on
 * just the text.
 */
#include "vault_ui/captcha/quorvel_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/captcha/quorvel_view.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

using namespace std::chrono_literals;

QColor dialogBackground(const QuorvelTheme& theme) {
    return theme.isLight() ? QColor(Qt::white) : QColor::fromRgba(0xFF15181D);
}

// Takes keyboard focus as well as clicks, so the dialog can be closed with Return or Space. Other
// keys go to QWidget, which ignores them and so lets them travel on to the parent.
class CloseCross final : public QWidget {
public:
    CloseCross(QColor color, QString tooltip, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), _color(color), _onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("quorvelClose"));
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintVeltoIcon(&p, VeltoIcons::close, QRectF(rect()).center(), 18, _color);
    }
    void mouseReleaseEvent(QMouseEvent*) override { _onClick(); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Space)
            _onClick();
        else
            QWidget::keyPressEvent(event);
    }

private:
    QColor _color;
    std::function<void()> _onClick;
};

class QuorvelCard final : public QWidget {
public:
    explicit QuorvelCard(QColor background, QWidget* parent = nullptr)
        : QWidget(parent), _background(background) {}
    // 320 of content and 16 on each side; narrower windows make the view narrower.
    QSize sizeHint() const override { return {352, heightForWidth(352)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_background);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    QColor _background;
};

class QuorvelOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;

protected:
    // 20 from the window's sides and 24 from its top and bottom.
    void placeCard() override {
        QWidget* c = card();
        if (!c)
            return;
        // A window of 360 by 640 gives a limit of 320 by 592, so a card that prefers 352 becomes
        // 320 wide and starts at x = 20.
        const QSize limit = size() - QSize(40, 48);
        QSize s = c->sizeHint().boundedTo(limit);
        // The size hint's height belongs to the preferred width. Once the width has been cut, the
        // height has to be asked for again, and it may still not exceed the limit.
        if (c->hasHeightForWidth())
            s.setHeight(std::min(c->heightForWidth(s.width()), limit.height()));
        c->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    }
};

}  // namespace

QCoro::Task<std::optional<QuorvelResult>> showQuorvel(QWidget* context, QString lang,
                                                      QuorvelTheme theme,
                                                      std::optional<QuorvelConfig> config,
                                                      std::shared_ptr<platform::Clock> clock) {
    // One clock drives both the view's timers and the delayed close, so a caller that passes its
    // own controls the whole dialog's timing.
    if (!clock)
        clock = platform::systemClock();
    const QuorvelStrings t = QuorvelStrings::resolve(lang, QLocale::system().name());
    auto* overlay = new QuorvelOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    overlay->setObjectName(QStringLiteral("quorvelDialog"));
    // The callbacks below can run after the overlay has been deleted. The QPointer is null by
    // then, where a plain pointer would dangle.
    QPointer<QuorvelOverlay> guard(overlay);

    auto* card = new QuorvelCard(dialogBackground(theme));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    const QColor titleColor = theme.text;
    auto* title = new VeltoLabel(
        t["title"],
        [titleColor](const VeltoColorScheme&) {
            VeltoTextStyle s;
            s.size = 14;
            s.weight = 500;
            s.color = titleColor;
            return s;
        },
        card);
    title->setMaxLines(1);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setAccessibleName(t["title"]);
    header->addWidget(title, 1);
    header->addWidget(new CloseCross(
        theme.text, t["close"],
        [guard] {
            if (guard)
                guard->dismiss();
        },
        card));
    column->addLayout(header);

    // Cancelled with the dialog: a close 700 ms after success does nothing once it has gone.
    std::shared_ptr<std::unique_ptr<platform::Timer>> closing =
        std::make_shared<std::unique_ptr<platform::Timer>>();
    QuorvelOptions options;
    options.config = config ? *config : quorvelConfig();
    options.width = 320;
    options.minWidth = 280;
    options.maxWidth = 400;
    options.lang = lang;
    options.theme = theme;
    options.maxFailures = 5;
    options.clock = clock;
    // The timer handle cannot be copied, while a std::function needs copyable captures. The shared
    // slot `closing` solves this: the callback stores the timer there and the code after the wait
    // can still reset it.
    options.onSuccess = [guard, closing, clock](QuorvelResult result) {
        *closing = clock->singleShot(700ms, [guard, result] {
            if (guard)
                guard->finish(QVariant::fromValue(result.validate));
        });
    };
    auto* view = new Quorvel(std::move(options), card);
    column->addWidget(view);
    overlay->setCard(card);
    overlay->show();
    overlay->raise();
    // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    auto pending = overlay->result();
    const std::optional<QVariant> value = co_await pending;
    // If the user closes the dialog 300 ms after an accepted answer, the pending finish() is
    // cancelled here and the caller gets none.
    closing->reset();
    if (!value)
        co_return std::nullopt;
    co_return QuorvelResult{value->toString()};
}

QCoro::Task<std::optional<QString>> solveWithQuorvel(QWidget* context) {
    const bool dark = velto(context).isDark();
    const QString lang =
        AppLocalizations::of(context).isChinese() ? QStringLiteral("zh-CN") : QStringLiteral("en");
    const QuorvelTheme theme = dark ? QuorvelTheme::dark() : QuorvelTheme::light();
    // Kept in a named variable for the same reason as `pending` above. Language and theme are read
    // once, so a change while the dialog is open does not reach it.
    auto showing = showQuorvel(context, lang, theme);
    const std::optional<QuorvelResult> result = co_await showing;
    if (!result)
        co_return std::nullopt;
    co_return result->validate;
}

}  // namespace tessaro::ui
