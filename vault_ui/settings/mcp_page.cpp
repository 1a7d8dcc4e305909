/*
 * Draws the settings page for AI assistants and runs its actions: connecting and disconnecting
 * clients, copying the server config and opening the logs. Nothing is updated in place: provider
 * changes, toggles and finished operations lead to rebuildBody, which swaps the body for a new one
 * from buildBody, while _state keeps the choices that must survive the swap. The free functions
 * turn detection results into texts, groups and counts, which buildBody only lays out. The client
 * buttons start coroutines that wait for the setup service and end in finishOperation, which
 * redraws the page and reports the outcome in a toast.
 */
#include "vault_ui/settings/mcp_page.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/ai_access_log_dialog.h"
#include "vault_ui/ai/ai_rules_card.h"
#include "vault_ui/ai/ai_rules_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/mcp_neighbours.h"
#include "vault_ui/settings/settings_blocks.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

namespace {

// Lays a row's texts and its buttons side by side, or the buttons under the texts (at their
// left) while the row is narrower than both need side by side.
class NarrowStacker : public QObject {
public:
    // The row owns the filter as its QObject parent. The layouts are held as plain pointers, so
    // both have to belong to that same row and live as long as it does.
    NarrowStacker(QWidget* row, QBoxLayout* line, QBoxLayout* actions)
        : QObject(row), _line(line), _actions(actions) {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            // The limit itself counts as wide: a row 459 wide stacks, one 460 wide stays side by
            // side.
            const bool narrow = static_cast<QWidget*>(watched)->width() < kNarrowRow;
            const auto direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
            // Setting the direction makes the layout work again, so it is done only when the limit
            // has been crossed and not on every resize.
            if (_line->direction() != direction) {
                _line->setDirection(direction);
                // Stacked buttons keep their own width at the left edge; side by side, the empty
                // alignment lets them fill their cell again.
                _line->setAlignment(_actions, narrow ? Qt::AlignLeft : Qt::Alignment());
            }
        }
        // The event is only observed. Returning true would keep it from the row itself.
        return false;
    }

private:
    static constexpr int kNarrowRow = 460;
    QBoxLayout* _line;
    QBoxLayout* _actions;
};

// The new object is not lost: it makes itself a child of the row and goes with it.
void stackWhenNarrow(QWidget* row, QBoxLayout* line, QBoxLayout* actions) {
    new NarrowStacker(row, line, actions);
}

VeltoLabel* sectionTitle(const QString& text) {
    auto* label =
        new VeltoLabel(text, [](const VeltoColorScheme& c) { return VeltoText::section(c); });
    label->setObjectName(QStringLiteral("mcpSectionTitle"));
    label->setContentsMargins(4, 0, 0, 0);
    return label;
}

VeltoLabel* paragraph(const QString& text) {
    return new VeltoLabel(
        text, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.5); });
}

// A rounded surface box of rows with a line under every row but the last.
class RoundedList final : public QWidget {
public:
    RoundedList() {
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _column->setSpacing(0);
    }
    // Adding a row to the layout also makes it a child of this box, which then deletes it along
    // with itself.
    void add(QWidget* row) { _column->addWidget(row); }

protected:
    // The lines are worked out at each paint from the rows then showing, so hiding a row needs no
    // bookkeeping: of three rows with the middle one hidden, only the first gets a line.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        QList<QWidget*> shown;
        for (int i = 0; i < _column->count(); ++i)
            if (QWidget* w = _column->itemAt(i)->widget(); w && !w->isHidden())
                shown << w;
        // The line lies on the row's own last pixel line, because QRect's bottom is top + height -
        // 1: a row at 0 that is 60 high gets it at 59. Rows are painted after this box, so a row
        // with an opaque background would cover its line. It is inset by 14 at both ends, hence
        // width - 28.
        for (int i = 0; i + 1 < shown.size(); ++i)
            p.fillRect(QRect(14, shown[i]->geometry().bottom(), width() - 28, 1), c.separator);
    }

private:
    QVBoxLayout* _column;
};

// The 36-point tile of the access summary; success tint once a client is connected.
class SummaryTile final : public QWidget {
public:
    // The state is fixed here; a changed connection shows because the page's rebuild makes a new
    // tile.
    explicit SummaryTile(bool connected) : _connected(connected) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        QColor fill = _connected ? c.success : c.surfaceMuted;
        // Only the success colour is thinned, to 14 percent, so that the icon drawn in the same
        // colour at full strength stands out on it. The muted surface is used as it is.
        if (_connected)
            fill.setAlphaF(0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        paintVeltoIcon(&p, VeltoIcons::eye, QRectF(rect()).center(), 18,
                       _connected ? c.success : c.textSecondary);
    }

private:
    bool _connected;
};

class MutedTile final : public QWidget {
public:
    explicit MutedTile(VeltoIcons icon) : _icon(icon) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).surfaceMuted);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        paintVeltoIcon(&p, _icon, QRectF(rect()).center(), 15, velto(this).textPrimary);
    }

private:
    VeltoIcons _icon;
};

// The "Learn more" expander: one tap target announced with its expanded state.
class DisclosureRow final : public VeltoPressable {
public:
    // `expanded` is fixed for the life of the row and sets only the chevron and what is announced.
    // A tap does not change this widget: it calls onTap, and the page then rebuilds itself with a
    // new row in the other state.
    DisclosureRow(VeltoIcons icon, const QString& title, const QString& subtitle, bool expanded,
                  std::function<void()> onTap)
        : _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("mcpLearnMore"));
        // With this attribute Qt repaints the widget when the mouse enters or leaves it.
        // paintEvent depends on that to show the hover fill and to take it away again.
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        row->addWidget(new MutedTile(icon), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new VeltoLabel(
            title, [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); }));
        texts->addWidget(new VeltoLabel(
            subtitle, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }));
        row->addLayout(texts, 1);
        auto* chevron =
            new VeltoIcon(expanded ? VeltoIcons::chevronUp : VeltoIcons::chevronDown, 14);
        chevron->setColorFn([](const VeltoColorScheme& c) { return c.textTertiary; });
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        veltoSetAccessibleRole(this, QAccessible::Button);
        veltoSetAccessibleChecked(this, expanded);
        // The labels inside are separate widgets, so the whole row carries both texts as its one
        // name.
        setAccessibleName(title + QLatin1Char(',') + subtitle);
        setAccessibleDescription(expanded ? QStringLiteral("expanded")
                                          : QStringLiteral("collapsed"));
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }

protected:
    // Calling an empty std::function throws, so it is tested first.
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        // Without hover nothing is painted, and the surface of the surrounding RoundedList shows
        // through.
        if (!isHovered())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).hover);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    std::function<void()> _onTap;
};

class SoftAccentBox final : public QWidget {
public:
    // The layout reparents the child to this box, so the caller gives up its ownership.
    explicit SoftAccentBox(QWidget* child) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(14, 14, 14, 14);
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).accentSoft);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

class StepCircle final : public QWidget {
public:
    explicit StepCircle(int n) : _n(n) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).accentSoft);
        p.drawEllipse(QRectF(rect()));
        p.setFont(VeltoTextStyle{.size = 11, .weight = 600}.font());
        // The disc was drawn without a pen, and text is drawn with the pen, so one has to be set
        // again before the number.
        p.setPen(velto(this).accent);
        p.drawText(rect(), Qt::AlignCenter, QString::number(_n));
    }

private:
    int _n;
};

QWidget* learnStep(int n, const QString& text) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // Top alignment keeps the number beside the first line when a long text wraps; centred, it
    // would drift to the middle of the paragraph.
    line->addWidget(new StepCircle(n), 0, Qt::AlignTop);
    line->addWidget(
        new VeltoLabel(
            text,
            [](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withColor(c.textPrimary).withHeight(1.5);
            }),
        1);
    return row;
}

QWidget* scopeLine(const QString& label, const QString& text) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* l = new VeltoLabel(label, [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.textPrimary).withWeight(600);
    });
    // The fixed width puts the texts of all these lines in one column, starting at 48: 40 for the
    // label and 8 of spacing. A longer label has to fit in that width in both languages.
    l->setFixedWidth(40);
    line->addWidget(l, 0, Qt::AlignTop);
    line->addWidget(paragraph(text), 1);
    return row;
}

// Made only while the expander is open, and made again at each rebuild. The texts state how access
// behaves, for example that locking cuts it off, so a change of that behaviour has to be repeated
// here in both languages.
QWidget* learnMoreBody(const AppLocalizations& l10n) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("mcpLearnMoreBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 4, 14, 16);
    column->setSpacing(12);
    column->addWidget(sectionTitle(l10n.pick("About AI access", "关于「AI 可用」")));
    column->addWidget(paragraph(l10n.pick(
        "When an AI assistant (such as Claude Desktop) connects, it can only see, edit or delete "
        "items you've opened AI access to. Keep your bank and primary email accounts closed and "
        "the AI cannot see or touch them at all — this is enforced by the app, not by "
        "convention. Items set to \"Use, hidden\" can be used to run commands and fill logins, "
        "but the AI never gets the secret itself.",
        "AI 助手(如 Claude Desktop)连接密码库时,只能看到、修改、删除你开放了 AI 权限的条目。"
        "银行、主邮箱等核心账号只要不开放,AI 就完全看不到、动不了 —— 这是应用底层强制的,不是靠"
        "自觉。设为「可用不可见」的条目,AI 能用它跑命令、代填登录,但拿不到密码本身。")));
    column->addWidget(scopeLine(
        l10n.pick("Grant", "授权"),
        l10n.pick(
            "Open access from an item's ⋯ More → AI access by choosing Use, hidden or Use "
            "& view; choose No access to revoke.",
            "在条目「⋯ 更多 → AI 权限」里选「可用不可见」或「可用可见」开放;选「无权限」收回。")));
    column->addWidget(
        scopeLine(l10n.pick("Connect", "连接"),
                  l10n.pick("Connect the AI client you use from Settings → AI assistants.",
                            "在「设置 → AI 助手」里连接你在用的 AI 客户端。")));
    column->addWidget(scopeLine(
        l10n.pick("Limits", "限制"),
        l10n.pick("The AI cannot change AI access itself (no self-granting); items the AI creates "
                  "default to Use & view.",
                  "AI 不能自己改 AI 权限(防自我授权);AI 新建的条目默认「可用可见」。")));
    column->addWidget(new HintCard(
        VeltoIcons::shield, HintTone::neutral, std::nullopt,
        l10n.pick("Locking the vault cuts off AI access. Passwords read this way enter the AI "
                  "conversation context — use it only when you need to.",
                  "锁定密码库即断开 AI 读取;读取密码明文会进入 AI 对话上下文,按需使用。")));
    column->addWidget(sectionTitle(l10n.pick("Grant access, then verify", "开放条目并验证")));
    column->addWidget(learnStep(
        1,
        l10n.pick("On each item you want to expose, choose \"⋯ More → AI access\" — pick "
                  "\"Use, hidden\" to let the AI use it without seeing it. The \"AI access\" "
                  "view in the sidebar lists everything you've opened up.",
                  "在要开放的条目上点「⋯ 更多 → AI 权限」,只让 AI 用、不让它看就选「可用不可见」;"
                  "侧栏「AI 可用」可查看已开放的全部条目。")));
    column->addWidget(learnStep(
        2, l10n.pick("Keep this app running and unlocked — locking it cuts off AI access.",
                     "保持本应用运行且已解锁 — 锁定即断开 AI 读取。")));
    column->addWidget(learnStep(
        3,
        l10n.pick(
            "Ask the assistant \"is Tessaro connected?\" — it will report whether the "
            "vault is running and unlocked.",
            "在 AI 对话里问一句「Tessaro 连上了吗」验证 — 它会回报密码库是否在跑、是否已解锁。")));
    auto* security = new VeltoLabel(
        l10n.pick(
            "About security: the connection is local only and no network port is opened. An "
            "assistant can only touch items you've opened AI access to — that boundary is "
            "enforced by the app itself, so a forged identity still cannot reach past it, and an "
            "assistant cannot change AI access on its own. So its workflow is not interrupted, "
            "creates / edits / deletes inside that scope do not prompt for confirmation each time "
            "(the tessaro command in your terminal does); to revoke, set AI access to No access "
            "or lock the vault. When an assistant reads a Use & view item, the password enters "
            "its conversation context and may be retained there — for items it only needs to "
            "use, choose Use, hidden.",
            "安全说明:仅本机连接,不监听任何网络端口。AI 能碰到的只有你开放了 AI 权限的条目 —— 这条"
            "边界由应用底层强制,即使对方伪造身份也越不出去;AI 也不能自己改 AI 权限。为了不打断 AI "
            "的"
            "工作流,它在这个范围内的新建 / 修改 / 删除不会逐次弹框确认(终端里的 tessaro 命令会弹);"
            "要收回,把 AI 权限改成「无权限」或锁上密码库即可。「可用可见」的条目被 AI 读取时,密码会"
            "进入 AI 的对话上下文,可能被对方留存 —— 只让它用的条目请选「可用不可见」。"),
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.accent).withHeight(1.5);
        });
    // The box takes over the label as its child; the label's accent text colour is meant for the
    // soft accent fill behind it.
    column->addWidget(new SoftAccentBox(security));
    column->addWidget(new VeltoLabel(
        l10n.pick("Advanced: running tessaro install-mcp-host in the terminal does the same thing "
                  "as the button above. For reading passwords from the shell, see \"Command-line "
                  "tool\" in Settings.",
                  "进阶:终端里 tessaro install-mcp-host 与「一键配置」等价;命令行取密码见设置里的"
                  "「命令行工具」。"),
        [](const VeltoColorScheme& c) { return VeltoText::caption(c); }));
    return body;
}

}  // namespace

// ---- texts and choices

McpClientRowSpec mcpClientRow(const AppLocalizations& l10n, const AiClientState& state,
                              const McpSetupService& setup, const QString& block) {
    // The flags are worked out first, then the status, the action and the subtitle are chosen from
    // them. `block` is the rules text as it should be now and serves only to tell whether the
    // installed one is outdated.
    McpClientRowSpec s;
    s.client = state.client;
    s.label = aiClientLabel(state.client);
    const std::optional<QString> rulesPath = setup.rulesFilePath(state.client);
    const bool rulesInstalled = setup.rulesInstalled(state.client);
    // Rules count as missing only for a client that has a rules file at all. A configured client
    // without such a path is healthy and reads "Connected", since there is nothing to add.
    s.rulesMissing = state.configured && rulesPath && !rulesInstalled;
    // claudeDesktop is never marked outdated: its row shows nothing about rules and returns early
    // below.
    s.outdated =
        state.client != AiClient::claudeDesktop && setup.rulesOutdated(state.client, block);
    // Outdated rules do not count against health, so such a client keeps the success badge and
    // only its action and subtitle ask for the update.
    s.healthy = state.configured && !s.rulesMissing;
    // The order matters. Missing rules imply a configured client, so they come before the plain
    // "Connected"; the two branches for unconfigured clients then differ only by whether the
    // program was found. A configured client that was not found still reads "Connected".
    if (s.rulesMissing)
        s.status = l10n.pick("Connected · rules missing", "只连上了,缺规则");
    else if (!state.configured && !state.installed)
        s.status = l10n.pick("Not detected", "未检测到");
    else if (!state.configured)
        s.status = l10n.pick("Installed · not connected", "已安装 · 未连接");
    else
        s.status = l10n.pick("Connected", "已连接");
    // The prominent button is kept for rows that lack something. An update of the rules alone
    // leaves it secondary.
    s.primaryAction = !state.configured || s.rulesMissing;
    // This client has its own texts and its own set-up path, so none of the rules wording below
    // applies, and the config entry alone decides whether Disconnect is offered.
    if (state.client == AiClient::claudeDesktop) {
        s.actionLabel = state.configured ? l10n.pick("Set it up again", "重新配置")
                                         : l10n.pick("Set it up", "一键配置");
        s.subtitle = l10n.pick("Writes the Claude Desktop config — restart it to apply",
                               "写入 Claude Desktop 配置,重启后生效");
        s.showDisconnect = state.configured;
        return s;
    }
    // The first match wins: outdated rules decide the label before anything else, then missing
    // ones. "Reconnect" is left for a configured client whose rules are in place and current.
    if (s.outdated)
        s.actionLabel = l10n.pick("Update rules", "更新规则");
    else if (s.rulesMissing)
        s.actionLabel = l10n.pick("Add rules", "补上规则");
    else if (!state.configured || !rulesInstalled)
        s.actionLabel = l10n.pick("Connect", "接入");
    else
        s.actionLabel = l10n.pick("Reconnect", "重新接入");
    // Tested in the same order as the label, so that the button and the sentence beside it speak
    // of the same problem.
    if (s.outdated) {
        s.subtitle = l10n.pick("The rules have been updated - sync them locally",
                               "规则有更新,点一下同步到本地");
    } else if (s.rulesMissing) {
        s.subtitle = l10n.pick(
            "The MCP server is configured, but its rules file has no Tessaro rules, so the AI "
            "won't know when to look things up or store them. Add them in one click",
            "MCP 已配置,但它的规则文件里没有泰萨罗的规则 —— AI 不知道什么时候该来查、该来存。点一下"
            "补上");
    } else if (rulesInstalled) {
        s.subtitle = l10n.pick("MCP configured, rules written to ", "MCP 已配置,规则已写入 ") +
                     rulesPath.value_or(QString());
    } else {
        s.subtitle = l10n.pick("Writes the MCP config and adds the rules to its global rules file",
                               "写入 MCP 配置,并把规则写进它的全局规则文件");
    }
    // Appended after the choice above, on a line of its own, so the advice shows whatever state
    // the client is in.
    if (state.client == AiClient::claudeCode) {
        s.subtitle += QLatin1Char('\n') +
                      l10n.pick(
                          "Use Sonnet or above — with many MCP servers installed, smaller "
                          "models often fail to use Tessaro",
                          "模型建议选 Sonnet 及以上:装的 MCP 多时,更小的模型常用不好泰萨罗");
    }
    // Either trace of a connection is enough, so a client whose rules are still there without a
    // config entry can be disconnected too.
    s.showDisconnect = state.configured || rulesInstalled;
    return s;
}

// Clients named A and B with one shared item give "Connected to A / B · 1 item shared"; no client
// and no item give "Not connected · 0 items shared". The singular matters only in English, so the
// Chinese texts use the bare number.
QString mcpAccessSummary(const AppLocalizations& l10n, const QStringList& connected, int shared) {
    const QString count =
        shared == 1 ? QStringLiteral("1 item") : QString::number(shared) + QStringLiteral(" items");
    if (connected.isEmpty())
        return l10n.isChinese()
                   ? QStringLiteral("未连接 · 开放 ") + QString::number(shared) +
                         QStringLiteral(" 个条目")
                   : QStringLiteral("Not connected · ") + count + QStringLiteral(" shared");
    const QString names = connected.join(QStringLiteral(" / "));
    return l10n.isChinese() ? QStringLiteral("已连接 ") + names + QStringLiteral(" · 开放 ") +
                                  QString::number(shared) + QStringLiteral(" 个条目")
                            : QStringLiteral("Connected to ") + names + QStringLiteral(" · ") +
                                  count + QStringLiteral(" shared");
}

int mcpRecentReads(const QList<AiAccessEntry>& log, const QDateTime& now) {
    // 604800 seconds are 7 × 24 × 3600. Counting seconds and not calendar days keeps the span at
    // 168 hours across a clock change. The comparison is strict: an entry exactly seven days old
    // no longer counts.
    const QDateTime since = now.addSecs(-604800);
    return int(std::count_if(log.begin(), log.end(),
                             [&](const AiAccessEntry& e) { return e.at > since; }));
}

// Shows the installed clients, or all of them when the user asks for that or when none is
// installed, so that a computer without any known client still gets a list to choose from.
QList<McpClientGroup> mcpVisibleGroups(const QList<AiClientState>& all, bool showAll) {
    QList<AiClientState> installed;
    for (const auto& s : all)
        if (s.installed)
            installed << s;
    // The reference binds to one of two lists that both outlive it, so nothing is copied.
    const QList<AiClientState>& visible = (!showAll && !installed.isEmpty()) ? installed : all;
    QList<McpClientGroup> out;
    for (const AiClientGroup g : {AiClientGroup::assistant, AiClientGroup::china,
                                  AiClientGroup::editor, AiClientGroup::other}) {
        McpClientGroup group{g, {}};
        for (const auto& s : visible)
            if (aiClientGroup(s.client) == g)
                group.clients << s;
        // Groups without clients are dropped, except `other`: buildBody hangs the row with the
        // config to copy on it, and that row has to be there even when the group has no client.
        if (group.clients.isEmpty() && g != AiClientGroup::other)
            continue;
        out << group;
    }
    return out;
}

// The number behind the "More clients" button. With 9 clients of which 2 are installed it is 7.
// With none or all installed it is 0, because mcpVisibleGroups then gives the same list either way
// and a toggle would change nothing.
int mcpHiddenClientCount(const QList<AiClientState>& all) {
    const auto installed =
        std::count_if(all.begin(), all.end(), [](const AiClientState& s) { return s.installed; });
    if (installed == 0 || installed == all.size())
        return 0;
    return int(all.size() - installed);
}

// A new group needs its heading here and a place in the list that mcpVisibleGroups walks through;
// without the latter its clients would not be shown.
QString mcpGroupHeading(const AppLocalizations& l10n, AiClientGroup group) {
    switch (group) {
        case AiClientGroup::assistant:
            return l10n.pick("Coding assistants", "编程助手");
        case AiClientGroup::china:
            return l10n.pick("China coding assistants", "国内编程助手");
        case AiClientGroup::editor:
            return l10n.pick("Editors", "编辑器");
        case AiClientGroup::other:
            return l10n.pick("Other", "其他");
    }
    // Reached only by a value outside the cases above.
    return {};
}

// The path put into the config snippet: the tool if it is found, otherwise a derived one that is
// not checked for existence. A program at /opt/app/bin/gui gives /opt/app/bin/tessaro. buildBody
// shows a warning in that second case.
QString mcpSnippetPath(const McpSetupService& setup) {
    if (const auto cli = setup.locateCli())
        return *cli;
    // Where the installed application keeps the tool: beside its own program.
    return QFileInfo(setup.environment().executablePath).absolutePath() +
           QStringLiteral("/tessaro");
}

// ---- page

McpPage::McpPage(state::ProviderContainer& ref, QWidget* parent) : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.McpPage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    // The holder stays for the page's whole life and only the body inside it is replaced, so a
    // rebuild leaves the scroll area around it alone.
    _holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(_holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    auto* scroll = settingsScrollArea(_holder, 640, QMargins(24, 24, 24, 24));
    scroll->setObjectName(QStringLiteral("mcpScroll"));
    buildSettingsSubPage(this, ref, l10n.pick("AI assistants", "AI 助手"), scroll);
    // Generic, so that one handler fits providers of different value types. The value passed is
    // ignored, because the rebuild reads everything afresh.
    const auto again = [this](const auto&) { scheduleRebuild(); };
    ref.listen(vaultServiceProvider, this, again);
    ref.listen(aiAccessLogProvider, this, again);
    ref.listen(remoteApprovalHistoryProvider, this, again);
    // Called directly and not scheduled, so the body is already there when the constructor
    // returns, provided a language can be found.
    rebuildBody();
}

// The tap comes from a button inside the body that is about to be replaced, so the rebuild is
// scheduled and runs after the button's own handler has returned.
void McpPage::setShowAll(bool showAll) {
    _state.showAll = showAll;
    scheduleRebuild();
}

void McpPage::setLearnMoreOpen(bool open) {
    _state.learnMoreOpen = open;
    scheduleRebuild();
}

// Gathers the changes of one event into one rebuild: if three providers report in a row, the first
// call starts the timer and the other two return. The page is the timer's context, so nothing runs
// once it is destroyed.
void McpPage::scheduleRebuild() {
    if (_rebuildPending)
        return;
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild and not after it, so that a change reported while the body is
        // being built schedules another one and is not lost.
        _rebuildPending = false;
        rebuildBody();
    });
}

void McpPage::rebuildBody() {
    // buildBody cannot make its texts without a language. Until the page or its parent has one,
    // the page is left exactly as it is.
    if (!AppLocalizations::maybeOf(this) &&
        !(parentWidget() && AppLocalizations::maybeOf(parentWidget())))
        return;
    if (_body) {
        // Hidden at once so that the old and the new body never show together, but deleted later,
        // because code of a widget inside it may still be on the call stack.
        _body->hide();
        _body->deleteLater();
    }
    _body = buildBody();
    _holder->layout()->addWidget(_body);
    markEntrySeen();
}

// Sets the seen flag once: in the provider for the running program and through the preferences for
// later starts. It is called from rebuildBody and from showEvent, so it has to be harmless when
// repeated.
void McpPage::markEntrySeen() {
    if (_ref.read(aiEntrySeenProvider))
        return;
    // Not while drawing: once the current event is done.
    QPointer<McpPage> self(this);
    state::ProviderContainer* ref = &_ref;
    QTimer::singleShot(0, this, [self, ref] {
        // The flag is tested again because several of these calls can be queued before the first
        // one runs; that one sets it and the others stop here.
        if (!self || ref->read(aiEntrySeenProvider))
            return;
        ref->set(aiEntrySeenProvider, true);
        // Without a preferences service the flag still holds for this run; it is just not saved.
        if (auto prefs = ref->read(preferencesServiceProvider))
            runDetached(prefs->setAiEntrySeen());
    });
}

QWidget* McpPage::buildBody() {
    // The same two sources in the same order as in rebuildBody's test, so past that test one of
    // them is sure to answer.
    const AppLocalizations& l10n = AppLocalizations::maybeOf(this)
                                       ? AppLocalizations::of(this)
                                       : AppLocalizations::of(parentWidget());
    auto setup = _ref.read(mcpSetupServiceProvider);
    auto vault = _ref.notifier(vaultServiceProvider);
    // One rules text in the page's language for all rows; mcpClientRow compares each client's
    // installed rules with it.
    const QString block = aiRulesBlock(l10n.isChinese());
    // One detection per drawing: every row reads the same answer.
    const QList<AiClientState> all = setup->detectClients();
    // Used only to decide on the warning further down; mcpSnippetPath looks the tool up again by
    // itself.
    const std::optional<QString> cli = setup->locateCli();

    // Inside the page from the start: what it holds reads the window's language as it is made.
    auto* body = new QWidget(_holder);
    body->setObjectName(QStringLiteral("mcpBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The handlers below may run when the page is already gone, so they hold this guarded pointer
    // and test it before use. The container is captured by reference and has to outlive the page.
    QPointer<McpPage> self(this);
    state::ProviderContainer& ref = _ref;

    // 1. the access summary
    QList<VaultItem> shared;
    // The vault service decides what counts as readable, so the number shown follows its rule and
    // not a second one kept here.
    for (const VaultItem& item : _ref.read(vaultServiceProvider))
        if (vault->isAiReadable(item))
            shared << item;
    QStringList connected;
    for (const auto& s : all)
        if (s.configured)
            connected << aiClientLabel(s.client);
    {
        auto* inner = new QWidget;
        auto* cardColumn = new QVBoxLayout(inner);
        cardColumn->setContentsMargins(0, 0, 0, 0);
        cardColumn->setSpacing(14);
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        top->addWidget(new SummaryTile(!connected.isEmpty()), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new VeltoLabel(
            l10n.pick("AI assistant access", "AI 助手访问"),
            [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c).withWeight(600); }));
        auto* status =
            new VeltoLabel(mcpAccessSummary(l10n, connected, int(shared.size())),
                           [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
        status->setObjectName(QStringLiteral("mcpAccessSummary"));
        status->setMaxLines(2);
        texts->addWidget(status);
        top->addLayout(texts, 1);
        // With nothing shared there is nothing to revoke, so the button is left out.
        if (!shared.isEmpty()) {
            // The handler keeps its own copy of the list and revokes exactly the items counted at
            // this drawing. A change in the vault rebuilds the page and with it the list.
            auto* revoke =
                new VeltoButton(l10n.pick("Revoke all", "全部收回"),
                                [self, &ref, shared] {
                                    if (self)
                                        runDetached(revokeAllAiAccess(self, ref, shared));
                                },
                                {.variant = VeltoButtonVariant::ghost,
                                 .size = VeltoButtonSize::sm,
                                 .destructive = true});
            revoke->setObjectName(QStringLiteral("mcpRevokeAll"));
            top->addWidget(revoke, 0, Qt::AlignVCenter);
        }
        cardColumn->addLayout(top);
        auto* stats = new QHBoxLayout;
        stats->setSpacing(10);
        // A log that has no value yet counts as empty and shows 0. The constructor listens to this
        // provider, so the number is drawn again when the entries arrive.
        const auto log = _ref.read(aiAccessLogProvider).value().value_or(QList<AiAccessEntry>{});
        const int reads = mcpRecentReads(log, QDateTime::currentDateTime());
        const int remote = int(visibleRemoteRecords(_ref.read(remoteApprovalHistoryProvider)
                                                        .value()
                                                        .value_or(QList<RemoteApprovalRecord>{}))
                                   .size());
        auto* sharedCard = new StatCard(
            l10n.pick("Shared with AI", "开放给 AI"), QString::number(shared.size()),
            VeltoIcons::eye, StatTone::primary, l10n.pick("View items", "查看条目"), {}, [&ref] {
                // The section is chosen before the navigation, so that the page at "/" finds the
                // selection already in place.
                ref.set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::aiReadable));
                ref.read(navigationProvider)->go(QStringLiteral("/"));
            });
        sharedCard->setObjectName(QStringLiteral("mcpStatShared"));
        auto* readsCard = new StatCard(l10n.pick("7-day reads", "7 天读取"), QString::number(reads),
                                       VeltoIcons::clock, StatTone::neutral,
                                       l10n.pick("Access log", "访问记录"), {}, [self, &ref] {
                                           // The cached log is dropped before the dialog opens, so
                                           // that the dialog does not settle for the entries
                                           // loaded for an earlier drawing of this page.
                                           ref.invalidate(aiAccessLogProvider);
                                           if (self)
                                               runDetached(showAiAccessLogDialog(self, ref));
                                       });
        readsCard->setObjectName(QStringLiteral("mcpStatReads"));
        auto* remoteCard = new StatCard(
            l10n.pick("Remote approvals", "远程确认"), QString::number(remote), VeltoIcons::device,
            StatTone::neutral, l10n.pick("View log", "查看记录"), {}, [self, &ref] {
                if (self)
                    openRemoteApprovalLogDialog(self, ref);
            });
        remoteCard->setObjectName(QStringLiteral("mcpStatRemote"));
        // An equal stretch gives the cards the same share of the width, whatever the length of
        // their texts.
        for (auto* card : {sharedCard, readsCard, remoteCard})
            stats->addWidget(card, 1);
        cardColumn->addLayout(stats);
        auto* card = new VeltoCard(inner);
        card->setObjectName(QStringLiteral("mcpSummaryCard"));
        column->addWidget(card);
    }
    column->addSpacing(16);
    // 2.
    column->addWidget(paragraph(l10n.pick(
        "Let AI assistants use your vault within limits you set: only items you've opened AI "
        "access to are visible to them, every read is logged, and locking the vault cuts them "
        "off.",
        "让 AI 助手在你划定的范围内读取密码库:只有标记为「AI 可用」的条目对它可见,每次读取都记入"
        "访问记录,锁定密码库即断开。")));
    column->addSpacing(20);
    // 3. and 4.
    column->addWidget(sectionTitle(l10n.pick("Connect your AI assistant", "连接你的 AI 助手")));
    column->addSpacing(8);
    // Only a warning: the clients and the snippet stay usable, the snippet then carrying the path
    // derived by mcpSnippetPath.
    if (!cli) {
        auto* hint = new HintCard(
            VeltoIcons::info, HintTone::warning, std::nullopt,
            l10n.pick(
                "The bundled command-line tool wasn't found. The path below is derived from "
                "where this app currently sits — check that it exists before using the "
                "snippet.",
                "没找到内嵌的命令行工具 —— 下面这条路径是按本 App 当前所在位置推算的,复制前请先"
                "确认它存在。"));
        hint->setObjectName(QStringLiteral("mcpNoCliHint"));
        column->addWidget(hint);
        column->addSpacing(10);
    }
    // 5. the clients
    for (const McpClientGroup& group : mcpVisibleGroups(all, _state.showAll)) {
        auto* heading =
            new VeltoLabel(mcpGroupHeading(l10n, group.group), [](const VeltoColorScheme& c) {
                return VeltoText::caption(c).withColor(c.textTertiary);
            });
        heading->setObjectName(QStringLiteral("mcpGroupHeading"));
        heading->setContentsMargins(4, 6, 0, 6);
        column->addWidget(heading);
        auto* list = new RoundedList;
        list->setObjectName(QStringLiteral("mcpClientList"));
        for (const AiClientState& state : group.clients) {
            // Every choice of wording and emphasis is in the spec; from here on the row is only
            // laid out.
            const McpClientRowSpec spec = mcpClientRow(l10n, state, *setup, block);
            auto* row = new QWidget;
            // The object name is the client's label without its spaces, so a label "Some Client"
            // gives "mcpClient:SomeClient". Renaming a label therefore renames its row.
            row->setObjectName(QStringLiteral("mcpClient:") +
                               QString(aiClientLabel(state.client)).remove(QLatin1Char(' ')));
            // The buttons go under the texts where the row is too narrow for both side by side.
            auto* line = new QBoxLayout(QBoxLayout::LeftToRight, row);
            line->setContentsMargins(14, 12, 14, 12);
            line->setSpacing(10);
            auto* actions = new QHBoxLayout;
            actions->setSpacing(10);
            // The buttons' layout joins the line only further down. That is no problem, because
            // the filter arranges nothing until the row gets its first resize.
            stackWhenNarrow(row, line, actions);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(3);
            auto* titleLine = new QHBoxLayout;
            titleLine->setSpacing(8);
            auto* title = new VeltoLabel(spec.label, [](const VeltoColorScheme& c) {
                return VeltoText::rowTitle(c).withWeight(600);
            });
            // The name stays on one line so that the badge can sit right beside it; the stretch
            // after the badge takes up the remaining width.
            title->setWrap(false);
            titleLine->addWidget(title);
            auto* badge = new VeltoBadge(
                spec.status, spec.healthy ? VeltoBadgeTone::success : VeltoBadgeTone::neutral,
                std::nullopt, true);
            badge->setObjectName(QStringLiteral("mcpClientStatus"));
            badge->setAccessibleName(spec.status);
            titleLine->addWidget(badge, 0, Qt::AlignVCenter);
            titleLine->addStretch(1);
            texts->addLayout(titleLine);
            auto* sub = new VeltoLabel(spec.subtitle, [](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withHeight(1.4);
            });
            sub->setObjectName(QStringLiteral("mcpClientSubtitle"));
            texts->addWidget(sub);
            line->addLayout(texts, 1);
            // A copy for the handlers, which run long after the loop variable and the list it
            // refers to are gone.
            const AiClient client = state.client;
            auto* action =
                new VeltoButton(spec.actionLabel,
                                [self, client] {
                                    if (!self)
                                        return;
                                    // claudeDesktop is set up by installing the host, without a
                                    // rules text; the other clients go through connect, which is
                                    // given the rules as well.
                                    if (client == AiClient::claudeDesktop)
                                        runDetached(self->setUpClaudeDesktop());
                                    else
                                        runDetached(self->connectClient(client));
                                },
                                {.variant = spec.primaryAction ? VeltoButtonVariant::primary
                                                               : VeltoButtonVariant::secondary,
                                 .size = VeltoButtonSize::sm});
            action->setObjectName(QStringLiteral("mcpClientAction"));
            // The same button text appears in many rows, so the spoken name adds the client, as in
            // "Connect: Some Client".
            action->setAccessibleName(spec.actionLabel + QStringLiteral(": ") + spec.label);
            actions->addWidget(action, 0, Qt::AlignVCenter);
            if (spec.showDisconnect) {
                auto* off = new VeltoButton(
                    l10n.pick("Disconnect", "断开"),
                    [self, client] {
                        if (self)
                            runDetached(self->disconnectClient(client));
                    },
                    {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
                off->setObjectName(QStringLiteral("mcpClientDisconnect"));
                off->setAccessibleName(l10n.pick("Disconnect", "断开") + QStringLiteral(": ") +
                                       spec.label);
                actions->addWidget(off, 0, Qt::AlignVCenter);
            }
            line->addLayout(actions);
            list->add(row);
        }
        if (group.group == AiClientGroup::other) {
            // Any other client: the server entry to merge by hand.
            auto* row = new QWidget;
            // This row is not a detected client: it has no status and no disconnect, only the
            // snippet and its copy button.
            row->setObjectName(QStringLiteral("mcpOtherClients"));
            auto* rowColumn = new QVBoxLayout(row);
            rowColumn->setContentsMargins(14, 12, 14, 12);
            rowColumn->setSpacing(10);
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(3);
            texts->addWidget(new VeltoLabel(
                l10n.pick("Other clients", "其他客户端"),
                [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c).withWeight(600); }));
            texts->addWidget(new VeltoLabel(
                l10n.pick("Any MCP-capable client — merge the config into its config file",
                          "任何支持 MCP 的客户端,把配置合并进它的配置文件"),
                [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }));
            line->addLayout(texts, 1);
            auto* copy = new VeltoButton(l10n.pick("Copy config", "复制配置"),
                                         [self] {
                                             if (self)
                                                 self->copyServerJson();
                                         },
                                         {.variant = VeltoButtonVariant::secondary,
                                          .size = VeltoButtonSize::sm,
                                          .leadingIcon = VeltoIcons::copy});
            copy->setObjectName(QStringLiteral("mcpCopyConfig"));
            line->addWidget(copy, 0, Qt::AlignVCenter);
            rowColumn->addLayout(line);
            // Made by the same calls as the text in copyServerJson, so what is shown and what is
            // copied agree as long as the tool stays where it is.
            auto* json = new QLabel(McpSetupService::serverJson(mcpSnippetPath(*setup)));
            json->setObjectName(QStringLiteral("mcpServerJson"));
            // By default a QLabel guesses whether its text is rich text. The snippet contains a
            // path and must appear character for character.
            json->setTextFormat(Qt::PlainText);
            json->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            QFont mono;
            mono.setFamilies(veltoMonoFamilies());
            mono.setPixelSize(12);
            json->setFont(mono);
            json->setContentsMargins(12, 10, 12, 10);
            auto* box = new QScrollArea;
            box->setFrameShape(QFrame::NoFrame);
            box->setWidgetResizable(true);
            // The box is as high as its content, so only sideways scrolling is needed, for a path
            // longer than the row is wide.
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            useVeltoScrollBar(box);
            box->setWidget(json);
            // Read after the font and the margins are set, because both go into the size hint. A
            // hint of 100 gives a box 112 high; with no vertical bar, a lower box would cut off
            // the last lines.
            box->setFixedHeight(json->sizeHint().height() + 12);
            auto* muted = new VeltoSurface(&VeltoColorScheme::surfaceMuted, 8);
            auto* mutedColumn = new QVBoxLayout(muted);
            mutedColumn->setContentsMargins(0, 0, 0, 0);
            box->viewport()->setAutoFillBackground(false);
            // setWidget switches this fill on by itself, so it has to be switched off after that
            // call. With the viewport's fill off too, the muted surface behind shows through.
            json->setAutoFillBackground(false);
            mutedColumn->addWidget(box);
            rowColumn->addWidget(muted);
            list->add(row);
        }
        column->addWidget(list);
        column->addSpacing(6);
    }
    // The count does not depend on showAll, so the button stays after the list is opened and can
    // close it again. At zero there is no button. With 7 hidden clients it reads "More clients
    // (7)".
    if (const int hidden = mcpHiddenClientCount(all)) {
        const QString label = _state.showAll ? l10n.pick("Show less", "收起")
                                             : l10n.pick("More clients (", "更多客户端(") +
                                                   QString::number(hidden) + l10n.pick(")", ")");
        auto* more = new VeltoButton(
            label,
            [self] {
                // The state is read at the tap and not at the drawing, so the toggle turns round
                // whatever holds at that moment.
                if (self)
                    self->setShowAll(!self->_state.showAll);
            },
            {.variant = VeltoButtonVariant::ghost,
             .size = VeltoButtonSize::sm,
             .trailingIcon = _state.showAll ? VeltoIcons::chevronUp : VeltoIcons::chevronDown});
        more->setObjectName(QStringLiteral("mcpMoreClients"));
        column->addWidget(more, 0, Qt::AlignLeft);
    }
    column->addSpacing(20);
    // 6. the rules
    column->addWidget(
        sectionTitle(l10n.pick("Make AI use Tessaro by default", "让 AI 默认走 Tessaro")));
    column->addSpacing(8);
    column->addWidget(new AiRulesCard(_ref, false, body));
    column->addSpacing(20);
    // 7. learn more
    auto* learn = new RoundedList;
    // Closed, the list holds a single row and draws no line; open, the body is its second row and
    // RoundedList separates the two.
    learn->add(new DisclosureRow(VeltoIcons::info, l10n.pick("Learn more", "了解更多"),
                                 l10n.pick("What the AI can see · security · how to verify",
                                           "AI 能看到什么 · 安全说明 · 如何验证"),
                                 _state.learnMoreOpen, [self] {
                                     if (self)
                                         self->setLearnMoreOpen(!self->_state.learnMoreOpen);
                                 }));
    if (_state.learnMoreOpen)
        learn->add(learnMoreBody(l10n));
    column->addWidget(learn);
    return body;
}

// The common end of connecting, disconnecting and setting up. The page is redrawn before the toast
// is chosen, so the rows already show the new state when the message appears.
void McpPage::finishOperation(const McpSetupResult& result, const QString& okText) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    ++_state.tick;
    // Done after a failure as well: buildBody detects the clients anew, so the rows show what is
    // configured now and not what the operation was meant to achieve.
    rebuildBody();
    // The cached answer dates from before the operation, so it is dropped and has to be worked out
    // again by whoever reads it next.
    _ref.invalidate(aiConfiguredProvider);
    // Its role depends on the status: configUnreadable puts it where the name of the unreadable
    // config belongs, while failed takes it as the error's own words. A missing message becomes an
    // empty string.
    const QString message = result.message.value_or(QString());
    switch (result.status) {
        case McpSetupStatus::ok:
            ToastManager::show(this, okText, {});
            return;
        case McpSetupStatus::cliNotFound:
            // The config this toast points to is the snippet in the `other` group, which
            // mcpVisibleGroups keeps in every case.
            ToastManager::show(this,
                               l10n.pick("This build has no bundled command-line tool — copy the "
                                         "config below and set it up by hand",
                                         "当前构建未内嵌命令行工具,请复制下方配置手动接入"),
                               {});
            return;
        case McpSetupStatus::configUnreadable: {
            // The user has to act by hand here and needs the name of the file, so this message
            // gets the danger tone, an alert icon and a duration of four seconds.
            ToastOptions danger;
            danger.tone = ToastTone::danger;
            danger.icon = VeltoIcons::alert;
            danger.durationMs = 4000;
            ToastManager::show(
                this,
                l10n.isChinese()
                    ? QStringLiteral("读不懂 ") + message +
                          QStringLiteral("(格式不对或带注释),为了不弄坏它没有改动,请手动编辑")
                    : QStringLiteral("Couldn't read ") + message +
                          QStringLiteral(" (invalid format or contains comments). Left it "
                                         "untouched; please edit it by hand."),
                danger);
            return;
        }
        case McpSetupStatus::failed:
            // The service reports a failure as a value, while friendlyError is handed an
            // exception, so the message is wrapped in one just for this call.
            ToastManager::show(
                // The tool's or the file system's own words, under the operation's label.
                this,
                friendlyError(std::runtime_error(message.toStdString()),
                              {.context = QStringLiteral("mcp-setup"), .ctx = this}),
                {});
            return;
    }
}

// Runs detached from the button's handler. What it needs from the page for the call, the rules
// text and the service, is fetched before the wait, during which the page may be closed.
QCoro::Task<void> McpPage::connectClient(AiClient client) {
    QPointer<McpPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString block = aiRulesBlock(l10n.isChinese());
    auto setup = _ref.read(mcpSetupServiceProvider);
    auto connecting = setup->connect(client, block);
    const McpSetupResult result = co_await connecting;
    // The operation itself is complete at this point; if the page has gone, only the redraw and
    // the toast are dropped. Members must not be touched before this test.
    if (!self)
        co_return;
    const QString label = aiClientLabel(client);
    finishOperation(result, l10n.isChinese()
                                ? QStringLiteral("已接入,重启 ") + label + QStringLiteral(" 后生效")
                                : QStringLiteral("Connected. Restart ") + label +
                                      QStringLiteral(" to take effect."));
}

QCoro::Task<void> McpPage::disconnectClient(AiClient client) {
    QPointer<McpPage> self(this);
    auto setup = _ref.read(mcpSetupServiceProvider);
    auto disconnecting = setup->disconnect(client);
    // Not const, unlike in the other operations, because the status may be rewritten below before
    // finishOperation sees it.
    McpSetupResult result = co_await disconnecting;
    if (!self)
        co_return;
    // There is no tool to miss when removing an entry: any such answer is a failure.
    if (result.status == McpSetupStatus::cliNotFound)
        result.status = McpSetupStatus::failed;
    // Fetched after the wait, so the toast is in the language in use when the operation ends.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString label = aiClientLabel(client);
    finishOperation(result, l10n.isChinese() ? QStringLiteral("已断开 ") + label +
                                                   QStringLiteral(",重启它后生效")
                                             : QStringLiteral("Disconnected from ") + label +
                                                   QStringLiteral(". Restart it to take effect."));
}

// The same pattern as connectClient: guard, start, wait, then test the guard before using the
// page. No rules text is passed, which fits the row of this client, where rules are not mentioned.
QCoro::Task<void> McpPage::setUpClaudeDesktop() {
    QPointer<McpPage> self(this);
    auto setup = _ref.read(mcpSetupServiceProvider);
    auto installing = setup->installHost();
    const McpSetupResult result = co_await installing;
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    finishOperation(result, l10n.pick("Config written — restart Claude Desktop to apply",
                                      "已写入配置 — 重启 Claude Desktop 后生效"));
}

// The tool is looked up again at the tap, so the copied path is the current one even if the page
// was drawn some time ago.
void McpPage::copyServerJson() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QApplication::clipboard()->setText(
        McpSetupService::serverJson(mcpSnippetPath(*_ref.read(mcpSetupServiceProvider))));
    ToastManager::show(this, l10n.pick("Config copied", "已复制配置"), {});
}

void McpPage::paintEvent(QPaintEvent*) {
    // The colour is read at each paint, so any repaint after a change of theme already uses the
    // new background.
    QPainter(this).fillRect(rect(), velto(this).background);
}

void McpPage::changeEvent(QEvent* event) {
    // The base class handles the event first, whatever its type; only a change of language needs
    // more here.
    QWidget::changeEvent(event);
    // The bar and the body in the new language, once the change has reached every widget.
    if (event->type() == QEvent::LanguageChange) {
        QPointer<McpPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            // The bar's title is fixed when the bar is made, so a new language needs a new bar.
            // The body's texts are renewed by the rebuild below.
            if (auto* bar = self->findChild<SettingsSubPageBar*>()) {
                const QString title = AppLocalizations::of(self).pick("AI assistants", "AI 助手");
                // The cast is unchecked: it relies on the page's own layout being a QVBoxLayout,
                // set up when the constructor called buildSettingsSubPage.
                auto* column = static_cast<QVBoxLayout*>(self->layout());
                auto* next = new SettingsSubPageBar(self->_ref, title);
                // Swapping in place keeps the new bar at the old one's position, above the scroll
                // area; removing and adding would put it at the end.
                column->replaceWidget(bar, next);
                bar->deleteLater();
            }
            // Direct and not scheduled, since this already runs from a timer after the event has
            // been handled.
            self->rebuildBody();
        });
    }
}

void McpPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Covers a page whose constructor found no language: rebuildBody returned early there and did
    // not get as far as marking the entry.
    markEntrySeen();
}

}  // namespace tessaro::ui
