#pragma once

// Credentials handed over by the system as credential-exchange data: the host keeps them and
// says so on "local.tessaro.autofill"; they are imported into the unlocked vault and the
// outcome is shown in a toast. A hand-over while locked waits for the next unlock.

#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro {

struct IncomingCredentialsTexts {
    std::function<QString(int imported, int skipped)> exchangeDone;
    QString failure;

    static IncomingCredentialsTexts chinese();
    static IncomingCredentialsTexts english();
};

class IncomingCredentials : public std::enable_shared_from_this<IncomingCredentials> {
public:
    explicit IncomingCredentials(state::Ref ref)
        : _ref(std::move(ref)), _texts(IncomingCredentialsTexts::chinese()) {}

    void setMessageCallback(std::function<void(QString)> callback) {
        _message = std::move(callback);
    }
    void setTexts(IncomingCredentialsTexts texts) { _texts = std::move(texts); }
    void attach();
    // One import unless one is running.
    QCoro::Task<void> processAfterUnlock();
    bool busy() const { return _busy; }

private:
    QCoro::Task<void> importExchange();
    void show(const QString& text) const;

    state::Ref _ref;
    std::function<void(QString)> _message;
    IncomingCredentialsTexts _texts;
    bool _busy = false;
};

extern const state::Provider<std::shared_ptr<IncomingCredentials>> incomingCredentialsProvider;

}  // namespace tessaro
