#pragma once

// tessaro:// links as the desktop takes them: only these forms are accepted, and only their
// known query keys are handed on (in a fixed order, re-encoded):
//   tessaro://unlock?source=mcp&remote=ID     (client= and request= are dropped: a link's text
//                                              is never shown in a prompt)
//   tessaro://create?host=H&title=T
//   tessaro://oauth/PROVIDER?code=C&error=E&state=S
//   tessaro://intent/lock|search|generator|ai-center
// Links arrive before App listens (the program was started by one); they wait for the main
// window's "ready" call on "tessaro/deeplink" and are then delivered as "urlOpened".

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaro::host {

class ChannelRegistry;

struct AcceptedLink {
    QString url;        // the canonical form handed to App
    QString op;         // unlock, create, oauth, intent
    bool wake = false;  // an unlock from the command line or an AI client: show the panel
    std::optional<QString> remote;  // the phone approval to wait for
};

// None for anything that is not one of the forms above; `why` says what was wrong.
std::optional<AcceptedLink> acceptLink(const QString& text, QString* why = nullptr);

class DeepLinkRouter : public QObject {
    Q_OBJECT
public:
    explicit DeepLinkRouter(ChannelRegistry& registry);

    // Takes a link from the command line or a second start; refused ones are logged.
    void open(const QString& url);
    bool ready() const { return _ready; }

signals:
    void wakeRequested(const tessaro::host::AcceptedLink& link);

private:
    void deliver(const AcceptedLink& link);

    ChannelRegistry& _registry;
    bool _ready = false;
    QList<AcceptedLink> _waiting;
};

}  // namespace tessaro::host
