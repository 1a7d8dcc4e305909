/*
 * Builds a ForegroundApp from the host's loosely typed reply and answers lookups on it.
 * fromChannel checks the reply and makes identity and name fill in for each other, so an app it
 * returns has both. browser and knownDomains then look the identity up in two constant tables,
 * each built on first use. The table keys are lower case because both lookups lower-case the
 * identity first.
 */
#include "app_core/models/foreground_app.h"

#include <QHash>
#include <QVariantList>
#include <QVariantMap>

namespace tessaro {

namespace {

// Only a real string counts; a number under the key is treated as absent, not converted to text.
std::optional<QString> optionalText(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QLatin1String(key));
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

// Accepts the icon as raw bytes, as a list of byte values or as Base64 text. An empty byte array
// or list still yields a present but empty icon, while an empty string yields none.
std::optional<QByteArray> iconFrom(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QByteArray:
            return v.toByteArray();
        case QMetaType::QVariantList: {
            QByteArray bytes;
            // Each element is one byte: 137 is stored as 0x89. An element that does not convert to
            // a number becomes 0.
            for (const QVariant& e : v.toList())
                bytes.append(static_cast<char>(e.toInt()));
            return bytes;
        }
        case QMetaType::QString: {
            const QString s = v.toString();
            if (s.isEmpty())
                return std::nullopt;
            // With the abort option a stray character makes the decoding fail, so damaged text
            // gives no icon instead of garbled bytes.
            auto decoded = QByteArray::fromBase64Encoding(
                s.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            return *decoded;
        }
        default:
            return std::nullopt;
    }
}

// Several keys lead to one identity, since each system names the same browser differently. New
// keys must be lower case, or browser() will not find them.
const QHash<QString, BrowserIdentity>& browserTable() {
    static const QHash<QString, BrowserIdentity> table = {
        {"com.google.chrome", BrowserIdentity::chrome},
        {"com.apple.safari", BrowserIdentity::safari},
        {"com.apple.safaritechnologypreview", BrowserIdentity::safari},
        {"org.mozilla.firefox", BrowserIdentity::firefox},
        {"com.microsoft.edgemac", BrowserIdentity::edge},
        {"com.brave.browser", BrowserIdentity::brave},
        {"chrome.exe", BrowserIdentity::chrome},
        {"firefox.exe", BrowserIdentity::firefox},
        {"msedge.exe", BrowserIdentity::edge},
        {"brave.exe", BrowserIdentity::brave},
        // The executable names the Linux host reports for the same browsers.
        {"google-chrome", BrowserIdentity::chrome},
        {"chrome", BrowserIdentity::chrome},
        {"chromium", BrowserIdentity::chrome},
        {"chromium-browser", BrowserIdentity::chrome},
        {"firefox", BrowserIdentity::firefox},
        {"firefox-esr", BrowserIdentity::firefox},
        {"microsoft-edge", BrowserIdentity::edge},
        {"msedge", BrowserIdentity::edge},
        {"brave-browser", BrowserIdentity::brave},
        {"brave", BrowserIdentity::brave},
    };
    return table;
}

// The domain lists are named once and shared by the rows of every system, so a change to one list
// reaches all its rows. A new alias needs only a row with a lower-case key. The lambda runs once,
// when the static is initialized.
const QHash<QString, QStringList>& domainTable() {
    static const QHash<QString, QStringList> table = [] {
        const QStringList wechat{"weixin.qq.com", "wx.qq.com", "wechat.com"};
        const QStringList qq{"qq.com", "im.qq.com"};
        const QStringList wecom{"work.weixin.qq.com"};
        const QStringList dingtalk{"dingtalk.com"};
        const QStringList alipay{"alipay.com"};
        const QStringList neteaseMusic{"music.163.com", "163.com"};
        const QStringList foxmail{"foxmail.com", "exmail.qq.com"};
        const QStringList slack{"slack.com"};
        const QStringList discord{"discord.com"};
        const QStringList teams{"teams.microsoft.com", "login.microsoftonline.com", "live.com"};
        const QStringList zoom{"zoom.us"};
        const QStringList spotify{"spotify.com", "accounts.spotify.com"};
        const QStringList github{"github.com"};
        const QStringList figma{"figma.com"};
        const QStringList notion{"notion.so", "notion.com"};
        const QStringList docker{"docker.com", "hub.docker.com"};
        const QStringList postman{"postman.com", "getpostman.com"};
        const QStringList jetbrains{"jetbrains.com", "account.jetbrains.com"};
        const QStringList vscode{"github.com", "visualstudio.com", "login.microsoftonline.com"};
        return QHash<QString, QStringList>{
            // macOS
            {"com.tencent.xinwechat", wechat},
            {"com.tencent.qq", qq},
            {"com.tencent.weworkmac", wecom},
            {"com.alibaba.dingtalkmac", dingtalk},
            {"com.alipay.alipaymac", alipay},
            {"com.netease.163music", neteaseMusic},
            {"com.sohu.mac.foxmail", foxmail},
            {"com.tinyspeck.slackmacgap", slack},
            {"com.hnc.discord", discord},
            {"com.microsoft.teams2", teams},
            {"us.zoom.xos", zoom},
            {"com.spotify.client", spotify},
            {"com.github.githubclient", github},
            {"com.figma.desktop", figma},
            {"notion.id", notion},
            {"com.electron.dockerdesktop", docker},
            {"com.postmanlabs.mac", postman},
            {"com.jetbrains.intellij", jetbrains},
            {"com.microsoft.vscode", vscode},
            // iOS
            {"com.tencent.xin", wechat},
            {"com.tencent.mqq", qq},
            {"com.tencent.ww", wecom},
            {"com.laiwang.dingtalk", dingtalk},
            {"com.alipay.iphoneclient", alipay},
            {"com.netease.cloudmusic", neteaseMusic},
            {"com.tinyspeck.chatlyio", slack},
            {"com.hammerandchisel.discord", discord},
            {"com.microsoft.skype.teams", teams},
            {"us.zoom.videomeetings", zoom},
            {"com.github.stormbreaker.prod", github},
            // Windows
            {"wechat.exe", wechat},
            {"qq.exe", qq},
            {"wxwork.exe", wecom},
            {"dingtalk.exe", dingtalk},
            {"alipay.exe", alipay},
            {"slack.exe", slack},
            {"discord.exe", discord},
            {"teams.exe", teams},
            {"zoom.exe", zoom},
            {"spotify.exe", spotify},
            {"code.exe", vscode},
            // Linux executable names of the same applications
            {"slack", slack},
            {"discord", discord},
            {"zoom", zoom},
            {"spotify", spotify},
            {"code", vscode},
            {"postman", postman},
        };
    }();
    return table;
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a browser is added.
QString browserIdentityName(BrowserIdentity b) {
    switch (b) {
        case BrowserIdentity::chrome:
            return QStringLiteral("chrome");
        case BrowserIdentity::safari:
            return QStringLiteral("safari");
        case BrowserIdentity::firefox:
            return QStringLiteral("firefox");
        case BrowserIdentity::edge:
            return QStringLiteral("edge");
        case BrowserIdentity::brave:
            return QStringLiteral("brave");
    }
    return {};
}

// Both texts are trimmed before the test, so a reply holding only blanks counts as having neither
// identity nor name.
std::optional<ForegroundApp> ForegroundApp::fromChannel(const QVariant& reply) {
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = reply.toMap();
    const QString identity = optionalText(m, "identity").value_or(QString()).trimmed();
    const QString name = optionalText(m, "name").value_or(QString()).trimmed();
    if (identity.isEmpty() && name.isEmpty())
        return std::nullopt;
    ForegroundApp app;
    // With only the name "Slack" in the reply, the identity becomes "Slack" too, and knownDomains
    // finds the "slack" row through it.
    app.identity = identity.isEmpty() ? name : identity;
    app.name = name.isEmpty() ? identity : name;
    // A missing key gives an invalid QVariant, which ends in the default branch of iconFrom: no
    // icon, but the app is still returned.
    app.iconPng = iconFrom(m.value(QStringLiteral("iconPng")));
    return app;
}

std::optional<BrowserIdentity> ForegroundApp::browser() const {
    // The whole identity is tried first, which settles bundle identifiers and plain executable
    // names. For "/usr/lib/chromium/chromium" that misses, and the part after the last slash,
    // "chromium", gives chrome. An identity without a slash is simply looked up a second time with
    // the same result.
    auto it = browserTable().constFind(identity.toLower());
    // The Linux host reports the program's path ("/usr/lib/chromium/chromium"): its file name.
    if (it == browserTable().constEnd())
        it = browserTable().constFind(identity.section(QLatin1Char('/'), -1).toLower());
    if (it == browserTable().constEnd())
        return std::nullopt;
    return it.value();
}

QStringList ForegroundApp::knownDomains() const {
    // A miss returns a default-constructed, empty list, so callers need no separate check for an
    // unknown application.
    return domainTable().value(identity.toLower());
}

QString ForegroundApp::toString() const {
    // The icon appears only as present or not, which keeps its bytes out of the log. Passing all
    // three texts in one arg call replaces the markers in a single pass, so a "%1" inside an
    // application name stays as it is.
    return QStringLiteral("ForegroundApp(%1, %2, icon=%3)")
        .arg(identity, name, iconPng ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace tessaro
