#pragma once

// One-off sharing of one item: the core seals it into an envelope valid for the chosen time,
// and the dialog hands over two separate things, the envelope (copied, or saved as a .tqshare
// file) and the key that opens it (copied). The two must travel by different channels.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "design_system/controls/velto_button.h"

class QVBoxLayout;
class VeltoLabel;

namespace tessaro::ui {

enum class ShareTtl { min15, h1, h24, d7 };
quint64 shareTtlSeconds(ShareTtl ttl);
// The suggested file name: the title with every run of characters other than ASCII letters,
// digits, "_" and "-" made one "_", then "-", the epoch milliseconds and ".tqshare".
QString shareEnvelopeFileName(const QString& title, qint64 epochMs);

class ShareItemDialog : public QWidget {
    Q_OBJECT
public:
    // Opens the dialog over the window of `context`; completes when it closes.
    static QCoro::Task<void> show(QWidget* context, state::ProviderContainer& ref, QString itemId,
                                  QString title);

    ShareItemDialog(state::ProviderContainer& ref, QString itemId, QString title,
                    QWidget* parent = nullptr);

    void chooseTtl(ShareTtl ttl);
    ShareTtl ttl() const { return _ttl; }
    QCoro::Task<void> generate();
    QCoro::Task<void> saveAsFile();
    bool busy() const { return _busy; }
    const std::optional<QString>& envelope() const { return _envelope; }
    const std::optional<QString>& key() const { return _key; }
    const std::optional<QString>& errorText() const { return _error; }
    // The action button's label follows the state ("Cancel", then "Close").
    void setCloseButton(VeltoButton* button) { _closeButton = button; }
    // Called once the envelope and key are shown, so the dialog can grow.
    void setOnGrown(std::function<void()> onGrown) { _onGrown = std::move(onGrown); }

private:
    void refresh();
    void buildGenerated();
    state::ProviderContainer& _ref;
    QString _itemId;
    QString _title;
    ShareTtl _ttl = ShareTtl::h1;
    bool _busy = false;
    std::optional<QString> _envelope;
    std::optional<QString> _key;
    std::optional<QString> _error;
    QList<QWidget*> _chips;
    VeltoButton* _generate;
    VeltoLabel* _errorLabel;
    QWidget* _generated = nullptr;
    QVBoxLayout* _column;
    QPointer<VeltoButton> _closeButton;
    std::function<void()> _onGrown;
};

}  // namespace tessaro::ui
