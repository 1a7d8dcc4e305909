#pragma once

// The vault screen at "/": the item list beside a right pane that shows the embedded editor,
// the opened item or the empty-selection pane; the screen-wide shortcuts (Ctrl for the Mac's
// Command key), the quick actions handed over from elsewhere, and the new-item flow with
// Smart Paste.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/item_kind.h"
#include "app_core/platform/clock.h"
#include "app_core/state/state.h"
#include "vault_ui/browse/mobile_home_page.h"

class QStackedLayout;

namespace tessaro::ui {

class ItemListPanel;
class ItemDetailPanel;

// A pane with nothing selected: the AI section's explanation, the get-started invitation, or
// "Pick an item on the left".
class NoSelectionPane : public QWidget {
    Q_OBJECT
public:
    NoSelectionPane(state::ProviderContainer& ref, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    state::ProviderContainer& _ref;
    QWidget* _content = nullptr;
};

class VaultHomePage : public QWidget {
    Q_OBJECT
public:
    // `tabPages` builds the phone layout's generator, security and settings tabs.
    explicit VaultHomePage(state::ProviderContainer& ref, QWidget* parent = nullptr,
                           MobileTabPages tabPages = {});

    ItemListPanel* listPanel() const { return _list; }
    // "editor", "empty" or "detail".
    QString paneKey() const { return _paneKey; }
    QWidget* rightPane() const { return _pane; }
    // The phone layout's page, once the window has been phone-sized.
    MobileHomePage* mobilePage() const { return _mobile; }

    QCoro::Task<void> openNewItemMenu();
    QCoro::Task<void> consumeQuickAction(std::optional<QString> name);
    QCoro::Task<void> lockNow();
    QCoro::Task<void> copySelectedPassword();
    QCoro::Task<void> openItem(QString id);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateLayoutMode();
    void updatePane();
    // True while the pane waits for the whole record of the newly selected item.
    bool waitForDetail(const QString& id);
    void fadeInPane(QWidget* pane);
    void dropPane();
    QCoro::Task<bool> confirmEditorExit();
    QCoro::Task<void> startCreating(ItemKind kind);
    void setShortcuts();

    state::ProviderContainer& _ref;
    QStackedLayout* _modes;
    QWidget* _wide;
    MobileHomePage* _mobile = nullptr;
    MobileTabPages _tabPages;
    ItemListPanel* _list;
    QWidget* _right;
    QStackedLayout* _rightStack;
    QPointer<QWidget> _pane;
    QString _paneKey;
    std::optional<QString> _paneItemId;
    std::optional<ItemKind> _paneKind;
    std::function<QCoro::Task<bool>()> _editorConfirm;
    static constexpr std::chrono::milliseconds kDetailWait{150};
    std::optional<QString> _detailWaitedFor;
    std::unique_ptr<platform::Timer> _detailWait;
};

}  // namespace tessaro::ui
