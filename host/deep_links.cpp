#include "host/deep_links.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "host/channel_registry.h"
#include "host/host_log.h"

namespace tessaro::host {
namespace {

constexpr int kMaxLink = 8192;
// Counted after percent-decoding, while kMaxLink applies to the text as received. A size equal to
// the limit still passes.
constexpr int kMaxValue = 2048;
const QStringList kIntents{QStringLiteral("lock"), QStringLiteral("search"),
                           QStringLiteral("generator"), QStringLiteral("ai-center")};

bool fail(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

}  // namespace

std::optional<AcceptedLink> acceptLink(const QString& text, QString* why) {
    if (text.size() > kMaxLink) {
        fail(why, QStringLiteral("link longer than %1 characters").arg(kMaxLink));
        return std::nullopt;
    }
    // StrictMode makes malformed text invalid, where the tolerant mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        url.scheme().compare(QLatin1String("tessaro"), Qt::CaseInsensitive) != 0) {
        fail(why, QStringLiteral("not a tessaro:// link"));
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty() || url.port() != -1) {
        fail(why, QStringLiteral("a tessaro:// link has no user or port"));
        return std::nullopt;
    }
    QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString op = url.host().toLower();
    if (op.isEmpty() && !segments.isEmpty())
        op = segments.takeFirst();
    const QUrlQuery query(url);
    // Covers every query item, also those that would be dropped later.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        if (value.size() > kMaxValue) {
            fail(why, QStringLiteral("query value %1 is too long").arg(key));
            return std::nullopt;
        }
    // Keeps a missing key apart from one with an empty value. Of a repeated key, the first value
    // counts.
    const auto value = [&](const QString& key) -> std::optional<QString> {
        if (!query.hasQueryItem(key))
            return std::nullopt;
        return query.queryItemValue(key, QUrl::FullyDecoded);
    };

    AcceptedLink link;
    link.op = op;
    QUrl out;
    out.setScheme(QStringLiteral("tessaro"));
    out.setHost(op);
    QUrlQuery kept;
    const auto keep = [&](const QString& key) {
        // QUrlQuery expects encoded text, so the decoded value is encoded again. A decoded "%41"
        // goes in as "%2541"; added as it stands, it would be read as "A".
        if (const auto v = value(key))
            kept.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(*v)));
    };
    if (op == QLatin1String("unlock") || op == QLatin1String("create")) {
        if (!segments.isEmpty()) {
            fail(why, QStringLiteral("tessaro://%1 takes no path").arg(op));
            return std::nullopt;
        }
        if (op == QLatin1String("unlock")) {
            const auto source = value(QStringLiteral("source"));
            const auto remote = value(QStringLiteral("remote"));
            static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9._:-]{1,128}$"));
            // A blank id counts as none and does not refuse the link. The pattern leaves out
            // spaces, "%" and "&", which is why the trimmed id can be added below without
            // encoding.
            if (remote && !remote->trimmed().isEmpty() && !id.match(remote->trimmed()).hasMatch()) {
                fail(why, QStringLiteral("the remote request id has characters an id never has"));
                return std::nullopt;
            }
            if (source)
                keep(QStringLiteral("source"));
            if (remote && !remote->trimmed().isEmpty()) {
                link.remote = remote->trimmed();
                kept.addQueryItem(QStringLiteral("remote"), *link.remote);
            }
            link.wake = source == QStringLiteral("mcp");
        } else {
            keep(QStringLiteral("host"));
            keep(QStringLiteral("title"));
        }
    } else if (op == QLatin1String("oauth")) {
        static const QRegularExpression provider(QStringLiteral("^[a-z0-9_-]{1,32}$"));
        if (segments.size() > 1 ||
            (segments.size() == 1 && !provider.match(segments[0]).hasMatch())) {
            fail(why, QStringLiteral("unknown OAuth provider form"));
            return std::nullopt;
        }
        // An empty provider is App's to log; it is still the specified form.
        if (!segments.isEmpty())
            out.setPath(QLatin1Char('/') + segments[0]);
        keep(QStringLiteral("code"));
        keep(QStringLiteral("error"));
        keep(QStringLiteral("state"));
    } else if (op == QLatin1String("intent")) {
        // Exactly one segment, compared with case: "intent/lock" passes, "intent/Lock" and
        // "intent/lock/now" do not.
        if (segments.size() != 1 || !kIntents.contains(segments[0])) {
            fail(why, QStringLiteral("unknown intent"));
            return std::nullopt;
        }
        out.setPath(QLatin1Char('/') + segments[0]);
    } else {
        // Cut to 32 characters because open writes the reason to the log.
        fail(why, QStringLiteral("unknown link operation \"%1\"").arg(op.left(32)));
        return std::nullopt;
    }
    if (!kept.isEmpty())
        out.setQuery(kept);
    link.url = out.toString(QUrl::FullyEncoded);
    return link;
}

DeepLinkRouter::DeepLinkRouter(ChannelRegistry& registry) : _registry(registry) {
    const QString channel = QStringLiteral("tessaro/deeplink");
    // The handler captures `this` and is not taken out again, so the router must live as long as
    // calls can reach it through the registry.
    registry.add(channel, QStringLiteral("ready"),
                 [this](QVariant, UiInstance from) -> QCoro::Task<QVariant> {
                     // Links are delivered to the main window, so a "ready" from the panel must
                     // not release them. Through invoke, the throw reaches the caller as
                     // "adapter_failed".
                     if (from != UiInstance::main)
                         throw std::invalid_argument("links go to the main window only");
                     // Set, and the queue emptied, before the first delivery: post starts App's
                     // handler at once, and a link opened from there must not be added to the list
                     // being walked. A second "ready" finds an empty queue and sends nothing.
                     _ready = true;
                     const auto waiting = std::exchange(_waiting, {});
                     for (const AcceptedLink& link : waiting)
                         deliver(link);
                     co_return QVariant();
                 });
    registry.declareEvents(channel, {QStringLiteral("urlOpened")});
}

void DeepLinkRouter::open(const QString& url) {
    QString why;
    const auto link = acceptLink(url, &why);
    if (!link) {
        // The link itself may carry tokens: only the reason is logged.
        hostLog(QStringLiteral("link refused: %1").arg(why));
        return;
    }
    // Ahead of the queue check, so a waking link is signalled even while the main window is not
    // ready.
    if (link->wake)
        emit wakeRequested(*link);
    if (!_ready) {
        _waiting << *link;
        return;
    }
    deliver(*link);
}

void DeepLinkRouter::deliver(const AcceptedLink& link) {
    // post does not wait, so a link that App fails to handle is logged there and does not hold up
    // the ones behind it.
    _registry.post(UiInstance::main, QStringLiteral("tessaro/deeplink"),
                   QStringLiteral("urlOpened"), QVariantMap{{QStringLiteral("url"), link.url}});
}

}  // namespace tessaro::host
