/*
 * Builds the detail view of a project item: a top part with the repository and one chip per
 * environment, and below it a body for the selected stage. Tapping a chip leads to selectStage,
 * which takes the stage's values from the cache or asks the vault service for them in a coroutine,
 * then rebuilds both parts. The body is keyed by what it shows, so a rebuild that would change
 * nothing is skipped. Answers can arrive after the section or a card has been deleted, so the code
 * that waits for them checks a QPointer before touching either. The picked stage is also published
 * with its item id, so that it can be read back for the same item.
 */
#include "vault_ui/projects/project_detail_section.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app_core/services/providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/secure_field.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/projects/project_text.h"
#include "vault_ui/projects/stage_chip.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

namespace {

// Hiding takes the widget out of the layout at once, while deletion waits for the event loop. The
// wait matters because a chip or the show button can trigger the rebuild that drops it, and its
// own handler is then still running. Null is accepted, since the first build has nothing to drop.
void dropSectionWidget(QWidget* w) {
    if (!w)
        return;
    w->hide();
    w->deleteLater();
}

// A label above a small text; under the pointer it is highlighted and shows a copy icon, and a
// tap anywhere copies the text.
class QuietCopyRow final : public VeltoPressable {
public:
    QuietCopyRow(const QString& label, QString text, bool mono, std::function<void(QString)> copy,
                 const QString& copyTip, QWidget* parent)
        : VeltoPressable(parent), _text(std::move(text)), _copy(std::move(copy)) {
        auto* col = new QVBoxLayout(this);
        // The wide right margin keeps the text clear of the copy icon, which is painted near that
        // edge and is no child of the layout.
        col->setContentsMargins(10, 8, 34, 8);
        col->setSpacing(3);
        auto* l = new VeltoLabel(
            label, [](const VeltoColorScheme& c) { return VeltoFieldMetrics::labelStyle(c); },
            this);
        l->setWrap(true);
        col->addWidget(l);
        auto* t = new VeltoLabel(
            _text,
            [mono](const VeltoColorScheme& c) {
                VeltoTextStyle s;
                s.size = 12;
                s.height = 1.45;
                s.mono = mono;
                s.color = c.textSecondary;
                return s;
            },
            this);
        t->setWrap(true);
        t->setObjectName(QStringLiteral("quietCopyText"));
        col->addWidget(t);
        setToolTip(copyTip);
        setAccessibleName(label + QLatin1Char(',') + _text);
        // Called in this constructor because a virtual call made while the base class is being
        // built would not reach the isInteractive override below.
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    const QString& text() const { return _text; }

protected:
    void onTap() override {
        if (_copy)
            _copy(_text);
        VeltoPressable::onTap();
    }
    void paintEvent(QPaintEvent*) override {
        // Without the pointer over it the row paints no background and no icon, so it reads as
        // plain text.
        if (!isHovered())
            return;
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        paintVeltoIcon(&p, VeltoIcons::copy, QPointF(width() - 18, 18), 14, c.textSecondary);
    }

private:
    QString _text;
    std::function<void(QString)> _copy;
};

QWidget* card(QList<QWidget*> rows, QWidget* parent) {
    return new VeltoFieldGroup(std::move(rows), parent);
}

// Matches whole keys, apart from "connection", which may stand anywhere in the key:
// "connection_string" is monospace through the second test, while "host_name" is not, although
// "host" is in the list. The comparison is case-sensitive.
bool monospaceKey(const QString& key) {
    static const QStringList keys = {
        "number",         "license_key", "token",       "id_number",  "account_number",
        "routing_number", "iban",        "swift",       "pin",        "cvv",
        "member_id",      "host",        "ip",          "port",       "expiry_month",
        "expiry_year",    "expiry",      "private_key", "public_key", "fingerprint",
        "key_type"};
    return keys.contains(key) || key.contains(QLatin1String("connection"));
}

}  // namespace

// The shared provider holds one pick for all items, so the item id has to match before the stage
// is used. With a pick stored for item A, asking for item B gives nothing, and so does asking
// before any pick was made.
std::optional<QString> projectEditorInitialStage(state::ProviderContainer& ref,
                                                 const QString& itemId) {
    const auto picked = ref.read(projectViewStageProvider);
    if (picked && picked->itemId == itemId)
        return picked->stage;
    return std::nullopt;
}

// The parent must already sit in a localised window, because _rebuild reads its texts through
// AppLocalizations::of, which throws without a language. The first _rebuild also creates the
// holder that the body built by selectStage goes into. The first environment is selected; a
// project with none gets an empty selection.
ProjectDetailSection::ProjectDetailSection(state::ProviderContainer& ref, VaultItem item,
                                           QWidget* parent)
    : QWidget(parent), _ref(ref), _item(std::move(item)) {
    setObjectName(QStringLiteral("projectDetail"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    const ProjectData p = _p();
    _rebuild();
    selectStage(p.environments.isEmpty() ? std::nullopt
                                         : std::optional<QString>(p.environments.first().name));
}

// Gives null when nothing is selected, when the item has no project, or when the selected name no
// longer exists. With duplicate names the first one wins. The pointer leads into _item, so it must
// not be kept across setItem.
const ProjectEnvironment* ProjectDetailSection::_env() const {
    if (!_selected || !_item.project)
        return nullptr;
    for (const ProjectEnvironment& e : _item.project->environments)
        if (e.name == *_selected)
            return &e;
    return nullptr;
}

void ProjectDetailSection::setItem(const VaultItem& item) {
    // Has to be worked out before _item is overwritten on the next line, or the item would be
    // compared with itself.
    const bool sameVersion = item.id == _item.id && item.version == _item.version;
    _item = item;
    QStringList names;
    for (const ProjectEnvironment& e : _p().environments)
        names << e.name;
    // An empty selection counts as still valid only while the project has no environments. Once a
    // first one is added, the code below selects it.
    const bool stillThere = _selected ? names.contains(*_selected) : names.isEmpty();
    _rebuild();
    // Same item, same version and a valid selection: the resolved values are kept, and the body is
    // rebuilt only if its key has changed. Otherwise selectStage runs with refresh set. For
    // example, with "dev" selected and a new version that still has "dev", that stage is resolved
    // again; if "dev" was removed, the first remaining name is taken.
    if (stillThere && sameVersion) {
        _rebuildBody();
        return;
    }
    if (_selected && names.contains(*_selected))
        selectStage(_selected, true);
    else if (!names.isEmpty())
        selectStage(names.first(), true);
    else
        selectStage(std::nullopt, true);
}

// Each selection hides the values again, even when the stage is the one already shown, so revealed
// secrets do not carry over to the next stage.
void ProjectDetailSection::selectStage(std::optional<QString> stage, bool refresh) {
    _selected = stage;
    _showValues = false;
    if (stage) {
        // Publishing waits for the event loop, so whoever listens to the provider is not called in
        // the middle of a constructor or a rebuild. The id and the name are copied now, which
        // keeps them a matching pair even if setItem changes the item before the timer fires. An
        // empty selection publishes nothing and leaves the earlier pick in place.
        QPointer<ProjectDetailSection> self(this);
        const QString id = _item.id;
        const QString picked = *stage;
        QTimer::singleShot(0, this, [self, id, picked] {
            if (self)
                self->_ref.set(projectViewStageProvider,
                               std::optional<ProjectViewStage>(ProjectViewStage{id, picked}));
        });
    }
    // Must come before the cache lookup below, or a stage resolved for the earlier version of the
    // item would be found and shown again.
    if (refresh)
        _cache.clear();
    // With no stage there is nothing to wait for, so the state counts as loaded with no result.
    if (!stage) {
        _resolved.reset();
        _loaded = true;
    } else if (_cache.contains(*stage)) {
        // The cached entry may itself be empty, because _resolve also stores an answer of nothing.
        // That is why the test above asks whether the key is present and not whether there is a
        // value.
        _resolved = _cache.value(*stage);
        _loaded = true;
    } else {
        (void)_resolve(*stage);
    }
    // A chip receives its selected mark when it is built, so the top part is built anew to move
    // the mark.
    _rebuild();
    _rebuildBody();
    if (_loaded)
        emit stageShown();
}

// The stage is taken by value because the coroutine goes on after its caller has returned, when a
// reference to the caller's variable would point at nothing.
QCoro::Task<void> ProjectDetailSection::_resolve(QString stage) {
    QPointer<ProjectDetailSection> self(this);
    auto vault = _ref.notifier(vaultServiceProvider);
    std::optional<ResolvedStage> result;
    try {
        auto task = vault->resolveProjectStage(_item.id, stage);
        result = co_await task;
    } catch (...) {
        // The service reports failures by giving nothing.
    }
    // The section may have been deleted during the wait. From here on members are used, so this
    // check has to come first.
    if (!self)
        co_return;
    // The answer is stored even if the user has moved on, but only the selected stage changes the
    // view. Pick "dev" and then "prod" quickly: the answer for "dev" goes into the cache, and the
    // body is left alone until "dev" is picked again.
    _cache.insert(stage, result);
    if (_selected == stage) {
        _resolved = result;
        _loaded = true;
        _rebuildBody();
        emit stageShown();
    }
}

void ProjectDetailSection::toggleShowValues() {
    _showValues = !_showValues;
    // Clearing the stored key forces the rebuild. It also switches the cross-fade off, since
    // _rebuildBody fades only when a key was stored before, so the values appear or vanish at
    // once.
    _bodyBuiltFor.clear();
    _rebuildBody();
}

// Replaces the top part as a whole but leaves the body in place, so a caller that also needs new
// body content has to call _rebuildBody afterwards.
void ProjectDetailSection::_rebuild() {
    // The repository, the heading and the chips; the stage body below has a holder of its own.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    dropSectionWidget(_top);
    _top = new QWidget(this);
    auto* col = new QVBoxLayout(_top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const ProjectData p = _p();
    if (p.repo && !p.repo->isEmpty()) {
        SecureFieldArgs args;
        args.label = l10n.pick("Repository", "仓库");
        args.value = *p.repo;
        args.monospace = true;
        args.strings = secureFieldStrings(l10n);
        auto* repo = new SecureField(args);
        repo->setObjectName(QStringLiteral("projectDetailRepo"));
        col->addWidget(card({repo}, _top));
    }
    col->addWidget(new VeltoFieldSectionHeader(l10n.pick("Environments", "环境"), nullptr, _top));
    // Reset because the old chips are deleted along with the old top part, and a project without
    // environments creates no new ones.
    _chips = nullptr;
    if (p.environments.isEmpty()) {
        auto* none = new VeltoLabel(l10n.pick("No environments yet. Add at least one, e.g. "
                                              "development.",
                                              "还没有环境。至少添加一个,比如 development。"),
                                    &VeltoText::rowSubtitle, _top);
        none->setWrap(true);
        none->setObjectName(QStringLiteral("projectDetailNoEnvironments"));
        col->addWidget(none);
    } else {
        _chips = new ChipFlow(8, _top);
        for (int i = 0; i < p.environments.size(); ++i) {
            const QString name = p.environments[i].name;
            // The tap handler keeps a copy of the name, not the index, so it still means the same
            // stage if the order of the environments changes.
            auto* chip = new StageChip(name, _selected == name, std::nullopt,
                                       [this, name] { selectStage(name); });
            chip->setObjectName(QStringLiteral("projectStageChip:%1").arg(i));
            _chips->add(chip);
        }
        col->addWidget(_chips);
    }
    _column->insertWidget(0, _top);
    // The holder is made once and stays for the life of the section. The top part goes in at
    // position 0, so it lands above the holder each time it is replaced.
    if (!_bodyHolder) {
        auto* holder = new QWidget(this);
        _bodyHolder = new QVBoxLayout(holder);
        _bodyHolder->setContentsMargins(0, 0, 0, 0);
        _column->addWidget(holder);
    }
}

// Tells three states of a stage apart. For "dev" the key is "dev#loading" while there is no
// answer, "dev#-" when the answer was nothing, and "dev#dev" when the resolved stage bears the
// same name.
QString ProjectDetailSection::_bodyKey() const {
    QString key = _selected.value_or(QString()) + QLatin1Char('#');
    if (!_loaded)
        key += QStringLiteral("loading");
    else if (_resolved)
        key += _resolved->stage;
    else
        key += QLatin1Char('-');
    return key;
}

void ProjectDetailSection::_rebuildBody() {
    if (!_bodyHolder)
        return;
    // The full key adds what else changes the body. With values shown, version 7 and id "abc", a
    // resolved "dev" gives "dev#dev|shown7abc"; with values hidden it gives "dev#dev7abc". The
    // version has to be part of it, because the stage name stays the same when its variables are
    // edited.
    const QString key = _bodyKey() + (_showValues ? QStringLiteral("|shown") : QString()) +
                        QString::number(_item.version) + _item.id;
    const bool fade = !_bodyBuiltFor.isEmpty() && _bodyKey() != _bodyBuiltFor.section('|', 0, 0);
    if (key == _bodyBuiltFor)
        return;
    _bodyBuiltFor = key;
    dropSectionWidget(_body);
    _body = _stageBody(this);
    _bodyHolder->addWidget(_body);
    if (fade && VeltoMotion::enabled()) {
        // A short cross-fade whenever the stage or its resolution changes.
        auto* effect = new QGraphicsOpacityEffect(_body);
        // The effect starts fully transparent, so the new body does not flash at full strength
        // before the first animation step. OutCubic does most of the work early: after 75 of the
        // 150 ms the opacity is already 0.875.
        effect->setOpacity(0);
        _body->setGraphicsEffect(effect);
        // The animation is a child of the body, so a body dropped in the middle of its fade takes
        // the animation with it.
        auto* animation = new QVariantAnimation(_body);
        animation->setDuration(150);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        QPointer<QWidget> body(_body);
        connect(animation, &QVariantAnimation::valueChanged, _body,
                [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
        // Removing the effect lets the body paint directly again. Qt deletes the effect at this
        // point, so this has to wait until the animation has sent its last value, because the
        // handler above uses a plain pointer to it.
        connect(animation, &QVariantAnimation::finished, _body, [body] {
            if (body)
                body->setGraphicsEffect(nullptr);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Builds the stage's widgets from top to bottom and returns early with a shorter body when there
// is no environment or no answer yet. The caller owns nothing separately: everything hangs below
// the returned widget.
QWidget* ProjectDetailSection::_stageBody(QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("projectStageBody"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const ProjectEnvironment* env = _env();
    if (!env)
        return body;
    if (!_loaded) {
        auto* skeleton = new VeltoSkeleton(std::nullopt, 44, 10, body);
        skeleton->setObjectName(QStringLiteral("projectStageLoading"));
        col->addWidget(skeleton);
        return body;
    }
    const QString itemId = _item.id;
    state::ProviderContainer& ref = _ref;
    // The copy and open handlers below hold this pointer and test it before use, since a click
    // handler can outlive the section it was made for.
    QPointer<ProjectDetailSection> self(this);
    if (env->baseUrl && !env->baseUrl->isEmpty()) {
        const QString url = *env->baseUrl;
        auto* open = new VeltoIconButton(
            VeltoIcons::external,
            [self, url] {
                if (!self)
                    return;
                // Only web addresses open; anything else stays text.
                const QString t = url.trimmed();
                // An address that gives no target makes the click do nothing. An exception from
                // the opener is swallowed, so a failed launch does not end the program; the
                // address can still be copied from the field.
                if (const auto target = itemUrlTarget(t)) {
                    try {
                        self->_ref.read(itemUrlOpenerProvider)(*target);
                    } catch (const std::exception&) {
                    }
                }
            },
            l10n.pick("Open in browser", "在浏览器中打开"), 28);
        open->setObjectName(QStringLiteral("projectOpenBaseUrl"));
        SecureFieldArgs args;
        args.label = l10n.pick("Base URL", "入口地址");
        args.value = url;
        args.action = open;
        args.strings = secureFieldStrings(l10n);
        const QString label = args.label;
        args.onCopy = [self, &ref, label, itemId](const QString& v) {
            if (self)
                (void)copySensitiveWithToast(self, ref, label, v, itemId);
        };
        auto* row = new SecureField(args);
        row->setObjectName(QStringLiteral("projectBaseUrl"));
        col->addWidget(card({row}, body));
    }

    // The variables' heading, with the two buttons when something has a value.
    QList<ResolvedVariable> withValue;
    // Variables without a value are left out of the list altogether. The same filtered list
    // decides whether the two buttons appear, so they are not offered for a stage with nothing to
    // show or copy.
    if (_resolved)
        for (const ResolvedVariable& v : _resolved->variables)
            if (v.value)
                withValue << v;
    auto* header = new QWidget(body);
    auto* headerCol = new QVBoxLayout(header);
    headerCol->setContentsMargins(0, 6, 0, 0);
    headerCol->setSpacing(6);
    auto* title =
        new VeltoLabel(l10n.pick("Variables · ", "变量 · ") + _selected.value_or(QString()),
                       &VeltoText::section, header);
    title->setObjectName(QStringLiteral("projectDetailVarsTitle"));
    title->setMaxLines(1);
    title->setElide(true);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(title, 1);
    headerCol->addLayout(line);
    if (!withValue.isEmpty()) {
        auto* show = new VeltoButton(
            _showValues ? l10n.pick("Hide values", "隐藏值") : l10n.pick("Show values", "显示值"),
            [this] { toggleShowValues(); },
            {.variant = VeltoButtonVariant::ghost,
             .size = VeltoButtonSize::sm,
             .leadingIcon = _showValues ? VeltoIcons::eyeOff : VeltoIcons::eye},
            header);
        show->setObjectName(QStringLiteral("projectDetailShowValues"));
        auto* copy = new VeltoButton(
            l10n.pick("Copy as .env", "复制为 .env"), [this] { (void)copyDotenv(); },
            {.variant = VeltoButtonVariant::ghost,
             .size = VeltoButtonSize::sm,
             .leadingIcon = VeltoIcons::copy},
            header);
        copy->setObjectName(QStringLiteral("projectCopyDotenv"));
        // The section may not have been laid out yet when the body is built, so the parent's width
        // is accepted as well. At 480 or more the buttons share the line with the title; at 479
        // they get a line of their own. The choice is made once per build.
        if (width() >= 480 || (parentWidget() && parentWidget()->width() >= 480)) {
            line->addWidget(show);
            line->addWidget(copy);
        } else {
            auto* second = new QHBoxLayout;
            second->setSpacing(6);
            second->addWidget(show);
            second->addWidget(copy);
            second->addStretch(1);
            headerCol->addLayout(second);
        }
    }
    col->addWidget(header);
    if (withValue.isEmpty()) {
        auto* none =
            new VeltoLabel(l10n.pick("No variables yet. Add them one by one, or tap “Paste .env”.",
                                     "还没有变量。可以逐条添加,或点「粘贴 .env」。"),
                           &VeltoText::rowSubtitle, body);
        none->setWrap(true);
        none->setObjectName(QStringLiteral("projectDetailNoVariables"));
        col->addWidget(none);
    } else {
        QList<QWidget*> rows;
        for (const ResolvedVariable& v : withValue) {
            SecureFieldArgs args;
            args.label = v.key;
            args.value = *v.value;
            args.monospace = true;
            // Only secret variables are concealed, and only while values are hidden; plain ones
            // stay readable. The mask follows the same decision, so the two settings cannot
            // contradict each other.
            args.concealed = v.secret && !_showValues;
            args.mask = args.concealed ? SecureFieldMask::full : SecureFieldMask::none;
            args.footnote = v.description;
            args.strings = secureFieldStrings(l10n);
            const QString key = v.key;
            // The handler passes the variable's key as the label and the id of the project item,
            // so the copy is tied to this item. The id is a copy, because _item may be replaced
            // while the row exists.
            args.onCopy = [self, &ref, key, itemId](const QString& value) {
                if (self)
                    (void)copySensitiveWithToast(self, ref, key, value, itemId);
            };
            auto* row = new SecureField(args);
            row->setObjectName(QStringLiteral("projectVar:") + v.key);
            rows << row;
        }
        auto* vars = card(rows, body);
        vars->setObjectName(QStringLiteral("projectDetailVariables"));
        col->addWidget(vars);
    }
    if (_resolved && !_resolved->links.isEmpty()) {
        col->addWidget(new VeltoFieldSectionHeader(
            l10n.pick("Accounts used here", "这个环境用到的账号"), nullptr, body));
        for (const ResolvedLink& link : _resolved->links)
            col->addWidget(_linkedItemCard(link, body));
    }
    // Reading _selected without a check is allowed here: _env found an environment above, which it
    // can only do with a selection.
    col->addWidget(_usageRows(*_selected, body));
    return body;
}

// Returns the card at once with its heading and fills in the account's fields later. A link
// without a title counts as broken: it gets the badge, and the method returns before anything is
// fetched.
QWidget* ProjectDetailSection::_linkedItemCard(const ResolvedLink& link, QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // A link of unknown kind still needs an icon, so it takes the one for a secure note.
    head->addWidget(new CategoryIcon(link.kind.value_or(QStringLiteral("secure_note")), 22, 6));
    auto* name =
        new VeltoLabel(link.title ? link.label + QStringLiteral(" · ") + *link.title : link.label,
                       &VeltoText::rowTitle);
    name->setMaxLines(1);
    name->setElide(true);
    head->addWidget(name, 1);
    if (!link.title) {
        auto* broken = new VeltoBadge(l10n.pick("Broken link", "断链"), VeltoBadgeTone::danger);
        broken->setObjectName(QStringLiteral("projectBrokenLink"));
        head->addWidget(broken);
    }
    col->addLayout(head);
    auto* box = new VeltoCard(inner, QMargins(14, 12, 14, 12), false, 12, {}, parent);
    box->setObjectName(QStringLiteral("projectLink:") + link.itemId);
    if (!link.title)
        return box;
    auto* skeleton = new VeltoSkeleton(std::nullopt, 40, 8, inner);
    col->addWidget(skeleton);
    QPointer<QWidget> holder(inner);
    QPointer<ProjectDetailSection> self(this);
    // The state is fixed when the card is built. Toggling the values rebuilds the whole body and
    // so makes new cards, which is how the new state reaches them.
    const bool show = _showValues;
    // The lambda captures nothing and takes everything as by-value parameters. Parameters are kept
    // in the coroutine's frame, while captures would vanish with the lambda object when this
    // method returns, before the fetch is done.
    auto fill = [](QPointer<ProjectDetailSection> self, QPointer<QWidget> holder, QVBoxLayout* col,
                   QWidget* skeleton, QString itemId, bool show) -> QCoro::Task<void> {
        auto vault = self->_ref.notifier(vaultServiceProvider);
        std::optional<VaultItem> item;
        try {
            auto fetch = vault->fetchDetail(itemId);
            item = co_await fetch;
        } catch (...) {
        }
        // Both pointers are needed. The section can live on while a rebuild has replaced this
        // card, and the layout and the skeleton belong to the holder, so they may be touched only
        // while it exists.
        if (!self || !holder)
            co_return;
        // The skeleton goes before the result is tested, so a fetch that gave nothing leaves a
        // card with just its heading and not an endless loading sign.
        dropSectionWidget(skeleton);
        if (!item)
            co_return;
        const AppLocalizations& l10n = AppLocalizations::of(self);
        state::ProviderContainer& ref = self->_ref;
        QList<QWidget*> rows;
        // Runs only within this coroutine, so capturing by reference is fine for the helper
        // itself. The copy handler it creates lives longer and therefore takes its own copies of
        // the label and the item id.
        const auto row = [&](const QString& label, const QString& value, bool mono, bool masked) {
            SecureFieldArgs args;
            args.label = label;
            args.value = value;
            args.monospace = mono;
            args.concealed = masked && !show;
            args.mask = masked && !show ? SecureFieldMask::full : SecureFieldMask::none;
            args.strings = secureFieldStrings(l10n);
            args.onCopy = [at = self, &ref, label, itemId](const QString& v) {
                if (at)
                    (void)copySensitiveWithToast(at, ref, label, v, itemId);
            };
            rows << new SecureField(args);
        };
        if (!item->username.value_or(QString()).isEmpty())
            row(l10n.pick("Username", "用户名"), *item->username, false, false);
        if (!item->password.value_or(QString()).isEmpty())
            row(l10n.pick("Password", "密码"), *item->password, true, true);
        for (const auto& [key, value] : item->extra) {
            if (value.isEmpty())
                continue;
            // These keys are fully masked whatever maskForFieldKey would say, because a connection
            // string can carry a password inside it. "connection_string" and "db_password" both
            // match; other keys follow the general rule.
            const bool always = key.contains(QLatin1String("connection")) ||
                                key.contains(QLatin1String("password"));
            const SecureFieldMask mask = always ? SecureFieldMask::full : maskForFieldKey(key);
            SecureFieldArgs args;
            args.label = humanizeFieldKey(l10n, item->kind, key);
            args.value = value;
            args.monospace = monospaceKey(key);
            // Showing the values lifts both the concealment and the mask. While they are hidden, a
            // field whose mask is none stays readable.
            args.concealed = mask != SecureFieldMask::none && !show;
            args.mask = show ? SecureFieldMask::none : mask;
            args.strings = secureFieldStrings(l10n);
            const QString label = args.label;
            args.onCopy = [at = self, &ref, label, itemId](const QString& v) {
                if (at)
                    (void)copySensitiveWithToast(at, ref, label, v, itemId);
            };
            rows << new SecureField(args);
        }
        for (const QString& url : item->urls)
            if (!url.isEmpty())
                row(l10n.pick("Website", "网址"), url, false, false);
        // An account without any filled field adds no empty group below the heading.
        if (!rows.isEmpty())
            col->addWidget(new VeltoFieldGroup(rows, holder));
    };
    (void)fill(self, holder, col, skeleton, link.itemId, show);
    return box;
}

// Offers two texts that name the project by its title and the stage, and carry no values. They are
// therefore the same whether or not the values are shown.
QWidget* ProjectDetailSection::_usageRows(const QString& stage, QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(4);
    QPointer<ProjectDetailSection> self(this);
    const auto copyPlain = [self](const QString& text) {
        // Plain text on purpose: a command line or a sentence, no secret.
        QApplication::clipboard()->setText(text);
        if (self)
            ToastManager::show(self, AppLocalizations::of(self).pick("Copied", "已复制"));
    };
    // The command is set in monospace because it is meant for a terminal; the sentence below is
    // prose and is not. Both share one copy handler, which each row keeps as its own copy.
    auto* run = new QuietCopyRow(l10n.pick("Inject into a command in the terminal (values never "
                                           "enter the chat)",
                                           "终端里整套注入(值不进对话)"),
                                 projectRunCommand(_item.title, stage), true, copyPlain,
                                 l10n.pick("Copy", "复制"), box);
    run->setObjectName(QStringLiteral("projectRunCommand"));
    col->addWidget(run);
    auto* ai = new QuietCopyRow(l10n.pick("Tell your AI coding tool", "对 AI 编程工具说"),
                                projectAiSentence(l10n, _item.title, stage), false, copyPlain,
                                l10n.pick("Copy", "复制"), box);
    ai->setObjectName(QStringLiteral("projectAiSentence"));
    col->addWidget(ai);
    return box;
}

// Does nothing until a stage has been resolved. The text and the label are made before the wait
// and live in the coroutine's frame, and no member is read after it, so a change of stage in the
// meantime does not alter what is copied. For a resolved "dev" the label is ".env · dev".
QCoro::Task<void> ProjectDetailSection::copyDotenv() {
    if (!_resolved)
        co_return;
    const QString text = dotenvText(*_resolved);
    const QString label = QStringLiteral(".env · ") + _resolved->stage;
    auto copy = copySensitiveWithToast(this, _ref, label, text, _item.id);
    co_await copy;
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// One slot serves all project items and starts empty. Each published pick overwrites the last,
// even one for another item, which is why the item id is stored with the stage.
const state::StateProvider<std::optional<ProjectViewStage>> projectViewStageProvider{
    "projectViewStageProvider", std::nullopt};

}  // namespace tessaro::ui
