#pragma once

// The receiving side of one-off sharing: pick the .tqshare file someone sent, paste the key
// that came by another channel, and the core opens the envelope. The dialog shows the shared
// item's title and, for a login, its website, user name and password (masked until shown),
// copies the password and imports the item into the vault. Neither half alone opens it.
//
//   co_await ShareOpenDialog::show(context, ref);

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class QLabel;
class QVBoxLayout;
class VeltoButton;
class VeltoIconButton;
class VeltoInput;
class VeltoLabel;

namespace tessaro::ui {

// The login part of an opened share: each none when missing or not of the expected kind.
struct ShareLoginFields {
    std::optional<QString> password;
    std::optional<QString> url;
    std::optional<QString> username;
    bool operator==(const ShareLoginFields&) const = default;
};
ShareLoginFields shareLoginFields(const QJsonObject& opened);
// "•" once per character of the password, at least 8 and at most 24 times.
QString sharePasswordMask(const QString& password);
// The part of the path after its last "/".
QString shareFileBasename(const QString& path);

// Picks the file; none when the user cancelled. Tests put their own in place; null restores
// the system's open dialog.
using ShareFileChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
void setShareFileChooser(ShareFileChooser chooser);

class ShareOpenDialog : public QWidget {
    Q_OBJECT
public:
    // Hides QWidget::show(); the dialog widget itself is shown with QWidget::show().
    static QCoro::Task<void> show(QWidget* context, state::ProviderContainer& ref);

    explicit ShareOpenDialog(state::ProviderContainer& ref, QWidget* parent = nullptr);

    QCoro::Task<void> pickFile();
    QCoro::Task<void> decrypt();
    QCoro::Task<void> importToVault();
    QCoro::Task<void> copyPassword();
    void toggleShowPassword();

    const std::optional<QString>& pickedPath() const { return _path; }
    const std::optional<QString>& errorText() const { return _error; }
    const std::optional<QJsonObject>& opened() const { return _opened; }
    bool busy() const { return _busy; }
    bool showsPassword() const { return _showPassword; }
    VeltoInput* keyInput() const { return _key; }
    // Runs when the dialog should close (a successful import).
    void setOnDone(std::function<void()> done) { _onDone = std::move(done); }
    // Runs when the content changed size.
    void setOnGrown(std::function<void()> grown) { _onGrown = std::move(grown); }

private:
    void refresh();
    void buildOpened();

    state::ProviderContainer& _ref;
    std::optional<QString> _path;
    std::optional<QString> _content;
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<QJsonObject> _opened;
    bool _showPassword = false;
    std::function<void()> _onDone;
    std::function<void()> _onGrown;

    QVBoxLayout* _column;
    QWidget* _first;
    VeltoButton* _choose;
    VeltoInput* _key;
    VeltoLabel* _firstError;
    VeltoButton* _decrypt;
    QWidget* _second = nullptr;
    VeltoLabel* _secondError = nullptr;
    QLabel* _passwordValue = nullptr;
    VeltoIconButton* _eye = nullptr;
};

}  // namespace tessaro::ui
