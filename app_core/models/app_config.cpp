/*
 * Turns the app-config JSON into structs and back, and decides whether a running version is below
 * the required minimum. Parsing goes from AppConfig::fromJson down to the release and the
 * announcement. Release and minimum-version texts are read strictly, so a wrong kind throws, while
 * announcement members are taken in whatever form they come. Release validation and needsUpdate
 * share parseVersion: an unparsable version drops a release in the first and asks for no update in
 * the second.
 */
#include "app_core/models/app_config.h"

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

namespace tessaro {

namespace {

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}
std::string toStd(const QString& s) {
    return s.toStdString();
}

// A text member, or absent when missing or null; another kind fails the whole parse.
std::optional<QString> textMember(const nlohmann::json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" must be text");
    return fromStd(it->get<std::string>());
}

// Any value in its text form; absent when missing or null.
std::optional<QString> textForm(const nlohmann::json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return fromStd(it->get<std::string>());
    // A number 7 becomes "7" and true becomes "true"; an object or array becomes its compact JSON
    // text.
    return fromStd(it->dump());
}

}  // namespace

std::optional<LatestRelease> LatestRelease::fromJson(const nlohmann::json& map) {
    // The four texts are read before any is checked, so a number under "notes" throws even when
    // the version alone would have dropped the release.
    const QString version = textMember(map, "version").value_or(QString()).trimmed();
    const QString url = textMember(map, "url").value_or(QString()).trimmed();
    // Lower-casing comes before the pattern check, so an upper-case digest is accepted and stored
    // in lower case.
    const QString sha = textMember(map, "sha256").value_or(QString()).trimmed().toLower();
    const QString notes = textMember(map, "notes").value_or(QString()).trimmed();
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    if (version.isEmpty() || !AppConfig::parseVersion(version) ||
        !url.startsWith(QStringLiteral("https://")) || !digest.match(sha).hasMatch()) {
        return std::nullopt;
    }
    LatestRelease r{version, url, sha, std::nullopt, std::nullopt};
    const auto size = map.find("size");
    // A size of 0, -5, 1.5 or "12" leaves the field absent and keeps the release.
    if (size != map.end() && size->is_number_integer() && size->get<qint64>() >= 1)
        r.size = size->get<qint64>();
    if (!notes.isEmpty())
        r.notes = notes;
    return r;
}

nlohmann::ordered_json LatestRelease::toJson() const {
    nlohmann::ordered_json j;
    j["version"] = toStd(version);
    j["url"] = toStd(url);
    j["sha256"] = toStd(sha256);
    if (size)
        j["size"] = *size;
    if (notes)
        j["notes"] = toStd(*notes);
    return j;
}

Announcement Announcement::fromJson(const nlohmann::json& map) {
    Announcement a;
    a.id = textForm(map, "id").value_or(QString());
    a.text = textForm(map, "text").value_or(QString());
    // The default applies only to a missing or null level; an empty text stays empty.
    a.level = textForm(map, "level").value_or(QStringLiteral("info"));
    a.url = textForm(map, "url").value_or(QString());
    return a;
}

nlohmann::ordered_json Announcement::toJson() const {
    nlohmann::ordered_json j;
    j["id"] = toStd(id);
    j["text"] = toStd(text);
    j["level"] = toStd(level);
    j["url"] = toStd(url);
    return j;
}

AppConfig AppConfig::fromJson(const nlohmann::json& map) {
    AppConfig c;
    const QString min = textMember(map, "min_version").value_or(QString()).trimmed();
    if (!min.isEmpty())
        c.minVersion = min;
    const auto latest = map.find("latest");
    // Any kind other than an object is passed over without an exception, unlike a wrong kind
    // inside the object.
    if (latest != map.end() && latest->is_object())
        c.latest = LatestRelease::fromJson(*latest);
    const auto ann = map.find("announcement");
    if (ann != map.end() && ann->is_object())
        c.announcement = Announcement::fromJson(*ann);
    return c;
}

nlohmann::ordered_json AppConfig::toJson() const {
    nlohmann::ordered_json j;
    // A default-constructed JSON value is null, which fromJson reads back as absent.
    j["min_version"] =
        minVersion ? nlohmann::ordered_json(toStd(*minVersion)) : nlohmann::ordered_json();
    j["latest"] = latest ? latest->toJson() : nlohmann::ordered_json();
    j["announcement"] = announcement ? announcement->toJson() : nlohmann::ordered_json();
    return j;
}

std::optional<QList<int>> AppConfig::parseVersion(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    // "1.4.2+37" leaves "1.4.2", so the build number plays no part in comparisons.
    const QString core = text.section(u'+', 0, 0).trimmed();
    // Rejects "v1.2", "1..2", "1.2-beta" and five-part versions.
    static const QRegularExpression shape(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
    if (!shape.match(core).hasMatch())
        return std::nullopt;
    QList<int> parts;
    for (const QString& p : core.split(u'.')) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok)
            return std::nullopt;  // more digits than an int holds
        parts.push_back(n);
    }
    return parts;
}

int AppConfig::compareVersions(const QList<int>& a, const QList<int>& b) {
    // Positions compare as numbers, not text: for 1.10 against 1.9 the first parts tie, then 10 >
    // 9 gives 1.
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool AppConfig::needsUpdate(const QString& currentVersion) const {
    if (!minVersion)
        return false;
    const auto current = parseVersion(currentVersion);
    const auto minimum = parseVersion(*minVersion);
    if (!current || !minimum)
        return false;
    // Equal versions need no update: 1.4.0 against a minimum of 1.4 compares as 0.
    return compareVersions(*current, *minimum) < 0;
}

}  // namespace tessaro
