/*
 * Shows the generator panel and the history of copied values in one column, and moves that column
 * between two frames: a large-title page on a phone, a header bar over a scroll area otherwise.
 * The column is built once, and a change of layout replaces only the frame around it, so the panel
 * and the history survive a resize. Copies from the panel and from the history rows all go through
 * copy(), which updates the list and rebuilds the rows.
 */
#include "vault_ui/generator/password_generator_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "design_system/controls/password_display.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/editor/password_generator_panel.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

// Removing the value before prepending it turns a repeated copy into a move to the front, with
// nothing pushed out. From [a, b, c, d, e], copying d gives [d, a, b, c, e], while copying f gives
// [f, a, b, c, d].
QStringList withCopied(QStringList history, const QString& value) {
    history.removeAll(value);
    history.prepend(value);
    while (history.size() > kCopiedHistorySize)
        history.removeLast();
    return history;
}

namespace {

// A rounded surface box; what it holds paints no background of its own.
class RoundedBox final : public QWidget {
public:
    RoundedBox(qreal radius, QWidget* parent) : QWidget(parent), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is looked up at each paint instead of being stored, so a repaint is enough to
        // show a changed theme.
        p.setBrush(velto(this).surface);
        p.drawRoundedRect(QRectF(rect()), _radius, _radius);
    }

private:
    qreal _radius;
};

class Background final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).background);
    }
};

// The desktop header: a 50-high bar with a hairline at its bottom.
class HeaderBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, height() - 1, width(), 1), velto(this).hairline);
    }
};

QString pageTitle(const AppLocalizations& l) {
    return l.pick("Password generator", "密码生成器");
}

// All three modes, random first, no starting value, Copy through the page.
PasswordGeneratorPanel::Options panelOptions(PasswordGeneratorPage* page) {
    PasswordGeneratorPanel::Options options;
    options.modes = {GeneratorMode::random, GeneratorMode::passphrase, GeneratorMode::pin};
    options.initialMode = GeneratorMode::random;
    options.compact = false;
    // The panel keeps this callback, so it holds the page through a QPointer and does nothing once
    // the page is gone. It is a plain function that cannot await, hence runDetached.
    options.onCopy = [self = QPointer<PasswordGeneratorPage>(page)](const QString& value) {
        if (self)
            runDetached(self->copy(value));
    };
    return options;
}

}  // namespace

PasswordGeneratorPage::PasswordGeneratorPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.PasswordGeneratorPage"));
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);

    // Built inside the page, so that they find the window's language.
    _column = new QWidget(this);
    _column->setObjectName(QStringLiteral("generatorColumn"));
    auto* col = new QVBoxLayout(_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* card = new RoundedBox(14, _column);
    card->setObjectName(QStringLiteral("generatorCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    // The page is still under construction here; panelOptions only stores a guarded pointer to it
    // and calls nothing on it.
    _panel = new PasswordGeneratorPanel(ref, panelOptions(this), card);
    cardLayout->addWidget(_panel);
    col->addWidget(card);
    col->addSpacing(24);
    const AppLocalizations& l = AppLocalizations::of(this);
    _historyTitle =
        new VeltoLabel(l.pick("Recently copied", "最近复制"), &VeltoText::section, _column);
    col->addWidget(_historyTitle);
    col->addSpacing(8);
    _historyBox = new QWidget(_column);
    _historyBox->setObjectName(QStringLiteral("generatorHistory"));
    auto* hv = new QVBoxLayout(_historyBox);
    hv->setContentsMargins(0, 0, 0, 0);
    hv->setSpacing(8);
    col->addWidget(_historyBox);
    rebuildHistory();
    // _framed is still false, so this first call builds a frame whatever the layout mode is.
    chooseLayout();
}

// Puts the column into the frame that suits the current layout mode. It runs on every resize, so
// it returns at once when a frame exists and the mode is unchanged; clearing _framed forces a
// rebuild.
void PasswordGeneratorPage::chooseLayout() {
    const bool phone = layoutModeOf(this) == LayoutMode::mobile;
    if (_framed && phone == _phone)
        return;
    _framed = true;
    _phone = phone;
    // The column moves to the new frame; the old frame goes.
    _column->setParent(this);
    _column->hide();
    // The column has already been taken out of the old frame, so deleting the frame does not take
    // the panel and the history with it. Hiding comes first because deleteLater leaves the frame
    // alive until the event loop gets to it.
    if (_frame) {
        _frame->hide();
        _frame->deleteLater();
    }
    // Both point into the old frame. They stay null in the phone layout, which is how headerBar()
    // and changeEvent tell that there is no header.
    _header = nullptr;
    _title = nullptr;
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* frame = new Background(this);
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    if (phone) {
        auto* content = new QWidget;
        auto* cv = new QVBoxLayout(content);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->addWidget(_column);
        cv->addStretch(1);
        v->addWidget(
            new MobileLargeTitlePage(pageTitle(l), content, QMargins(20, 8, 20, 110), frame));
    } else {
        auto* header = new HeaderBar(frame);
        header->setObjectName(QStringLiteral("generatorHeader"));
        header->setFixedHeight(50);
        auto* hh = new QHBoxLayout(header);
        // The bottom margin of 1 keeps the contents off the hairline that HeaderBar paints.
        hh->setContentsMargins(20, 0, 20, 1);
        hh->setSpacing(10);
        auto* icon = new VeltoIcon(VeltoIcons::password, 15, {}, header);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
        hh->addWidget(icon, 0, Qt::AlignVCenter);
        _title = new VeltoLabel(pageTitle(l), &VeltoText::navTitle, header);
        hh->addWidget(_title, 1, Qt::AlignVCenter);
        v->addWidget(header);
        _header = header;
        auto* content = new QWidget;
        auto* outer = new QHBoxLayout(content);
        outer->setContentsMargins(24, 32, 24, 32);
        // The spacers on both sides take only what the inner widget cannot use, which centres it
        // once it reaches its maximum of 560. In a content 1000 wide, the margins leave 952, the
        // inner widget takes 560, and 196 remain on each side.
        outer->addStretch(0);
        auto* inner = new QWidget(content);
        auto* iv = new QVBoxLayout(inner);
        iv->setContentsMargins(0, 0, 0, 0);
        iv->addWidget(_column);
        iv->addStretch(1);
        inner->setMaximumWidth(560);
        inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        outer->addWidget(inner, 1);
        outer->addStretch(0);
        auto* scroll = new QScrollArea(frame);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useVeltoScrollBar(scroll);
        scroll->setWidget(content);
        // setWidget turns on background filling for the content, so it is switched off after that
        // call, not before. The frame's own background then shows through.
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        v->addWidget(scroll, 1);
    }
    // Changing a widget's parent hides it, and it was hidden explicitly above, so the column has
    // to be shown again in its new place.
    _column->show();
    layout()->addWidget(frame);
    _frame = frame;
}

void PasswordGeneratorPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

void PasswordGeneratorPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // _historyTitle is null until the constructor has created it, and an event that comes earlier
    // has nothing to relabel.
    if (event->type() != QEvent::LanguageChange || !_historyTitle)
        return;
    // The texts are refreshed on a later turn of the event loop, not inside the event. With the
    // page as the timer's context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        const AppLocalizations* l = AppLocalizations::maybeOf(this);
        if (!l)
            return;
        // The panel follows the language itself, keeping its value and options.
        _historyTitle->setText(l->pick("Recently copied", "最近复制"));
        if (_title)
            _title->setText(pageTitle(*l));
        // The hint and the rows' copy buttons take their texts when they are built, so they are
        // built anew.
        rebuildHistory();
        if (_phone) {
            _framed = false;  // the large title is built again in the new language
            chooseLayout();
        }
    });
}

// The value is taken by copy because the coroutine may outlive the caller's string. The page may
// also be destroyed while the copy is awaited, so its members are touched afterwards only if the
// guarded pointer still holds.
QCoro::Task<void> PasswordGeneratorPage::copy(QString value) {
    if (value.isEmpty())
        co_return;
    QPointer<PasswordGeneratorPage> self(this);
    const QString label = AppLocalizations::of(this).pick("Password", "密码");
    const std::optional<QString> noItem;
    auto copying = copySensitiveWithToast(this, _ref, label, value, noItem);
    co_await copying;
    if (!self)
        co_return;
    self->_history = withCopied(self->_history, value);
    self->rebuildHistory();
}

// Empties the box and fills it from _history, newest first, or with a hint when there is nothing
// to show.
void PasswordGeneratorPage::rebuildHistory() {
    QLayout* box = _historyBox->layout();
    while (QLayoutItem* it = box->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            // The old row may hold the very button whose click led here, so it is hidden now and
            // deleted later instead of being destroyed under its own handler.
            w->hide();
            w->deleteLater();
        }
        // takeAt passes ownership of the layout item to the caller, and deleting the item leaves
        // its widget alone.
        delete it;
    }
    const AppLocalizations& l = AppLocalizations::of(this);
    if (_history.isEmpty()) {
        auto* empty = new VeltoLabel(
            l.pick("Passwords you copy will appear here", "复制过的密码会出现在这里"),
            &VeltoText::rowSubtitle, _historyBox);
        empty->setObjectName(QStringLiteral("generatorHistoryEmpty"));
        box->addWidget(empty);
        return;
    }
    for (qsizetype i = 0; i < _history.size(); ++i) {
        const QString value = _history[i];
        auto* row = new RoundedBox(10, _historyBox);
        row->setObjectName(QStringLiteral("generatorHistoryRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(14, 10, 8, 10);
        h->setSpacing(8);
        auto* text = new ColoredPasswordText(value, 13, 500, 0.3, std::nullopt, false, row);
        text->setObjectName(QStringLiteral("generatorHistoryValue"));
        h->addWidget(text, 1, Qt::AlignVCenter);
        QPointer<PasswordGeneratorPage> self(this);
        // The handler holds its own copy of the value, so it does not depend on the row's position
        // in a list that may change before the click has been dealt with.
        auto* copy = new VeltoIconButton(
            VeltoIcons::copy,
            [self, value] {
                if (self)
                    runDetached(self->copy(value));
            },
            l.pick("Copy password", "复制密码"), 28, row);
        // The number is the position in the history, 0 being the newest, and is given afresh on
        // every rebuild.
        copy->setObjectName(QStringLiteral("generatorHistoryCopy%1").arg(i));
        copy->setAccessibleName(l.pick("Copy password", "复制密码"));
        h->addWidget(copy, 0, Qt::AlignVCenter);
        box->addWidget(row);
    }
}

}  // namespace tessaro::ui
