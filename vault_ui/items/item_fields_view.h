#pragma once

// The values of one item as secure-field rows: username, password with its strength, the live
// one-time password, the website, the passkey details or the kind's extra fields, and the custom
// fields. Every copy goes through the sensitive copy; only http and https sites open.
//
//   ItemFieldsView(ref, item)            the rows
//   TotpField(ref, secret, itemId, label) a live code with its countdown pill
//   PasswordStrengthBadge(ref, password)  the labelled strength meter
//   openItemUrl(context, ref, text)       opens a site in the browser (http and https only)
//   itemUrlOpenerProvider                 how a URL reaches the browser (tests record it)

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/vault_item.h"
#include "app_core/platform/clock.h"
#include "app_core/state/state.h"
#include "design_system/controls/secure_field.h"

class VeltoLabel;

namespace tessaro::ui {

class AppLocalizations;

// The system's handler for the address (the browser); false when it could not be started.
bool openUrlInBrowser(const QUrl& url);

extern const state::Provider<std::function<bool(const QUrl&)>> itemUrlOpenerProvider;

SecureFieldStrings secureFieldStrings(const AppLocalizations& l10n);

// The address openItemUrl would open, or none when it must not be opened (not http or https).
std::optional<QUrl> itemUrlTarget(const QString& text);
QCoro::Task<void> openItemUrl(QWidget* context, state::ProviderContainer& ref, QString text);

// "123 456", "1234 5678"; other lengths unchanged.
QString formatTotpCode(const QString& code);

class TotpField : public QWidget {
    Q_OBJECT
public:
    TotpField(state::ProviderContainer& ref, QString secret, QString itemId,
              std::optional<QString> label = std::nullopt, QWidget* parent = nullptr);
    ~TotpField() override;

    void setSecret(const QString& secret);
    std::optional<TotpResult> result() const { return _result; }
    bool failed() const { return _failed; }
    SecureField* field() const { return _field; }

private:
    QCoro::Task<void> generate();
    void show();

    state::ProviderContainer& _ref;
    QString _secret;
    QString _itemId;
    std::optional<QString> _label;
    std::optional<TotpResult> _result;
    bool _failed = false;
    int _generation = 0;
    SecureField* _field;
    std::unique_ptr<platform::Timer> _refresh;
    std::unique_ptr<platform::Timer> _tick;
    int _secondsShown = 0;
    // The countdown pill, made once and handed to the field at each refresh.
    QPointer<QWidget> _pill;
    int _pillPeriod = 0;
};

class PasswordStrengthBadge : public QWidget {
    Q_OBJECT
public:
    PasswordStrengthBadge(state::ProviderContainer& ref, QString password,
                          QWidget* parent = nullptr);
    std::optional<int> score() const { return _score; }
    QSize sizeHint() const override;

private:
    QCoro::Task<void> evaluate();
    state::ProviderContainer& _ref;
    QString _password;
    std::optional<int> _score;
    QWidget* _meter = nullptr;
};

// A passkey's details: the relying party, algorithm, credential id and user handle. Where
// fingerprint unlock is on for the vault, they stay behind a card until the fingerprint (or,
// without a reader, the master password) confirms it is the user; the confirmation lasts as
// long as this view.
class PasskeyFields : public QWidget {
    Q_OBJECT
public:
    PasskeyFields(state::ProviderContainer& ref, VaultItem item, QWidget* parent = nullptr);
    bool locked() const;
    bool busy() const { return _busy; }
    QCoro::Task<void> unlock();
    QStringList rowLabels() const;

private:
    void rebuild();
    state::ProviderContainer& _ref;
    VaultItem _item;
    bool _unlocked = false;
    bool _busy = false;
    std::optional<BiometricCapability> _capability;
    QList<SecureField*> _rows;
    QWidget* _content = nullptr;
};

class ItemFieldsView : public QWidget {
    Q_OBJECT
public:
    ItemFieldsView(state::ProviderContainer& ref, VaultItem item, QWidget* parent = nullptr);
    // The rows' labels, in order (for tests and screen readers).
    QStringList rowLabels() const;
    SecureField* rowByLabel(const QString& label) const;

private:
    void copy(const QString& label, const QString& value);
    state::ProviderContainer& _ref;
    VaultItem _item;
    QList<SecureField*> _rows;
    PasskeyFields* _passkey = nullptr;
    qsizetype _passkeyAt = 0;  // how many rows stand before the passkey's block
};

}  // namespace tessaro::ui
