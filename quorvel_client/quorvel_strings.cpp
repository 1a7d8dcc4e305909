/*
 * Turns a language tag into one of three text columns and copies that column into a hash, so a
 * resolved object no longer reads the table. The tag is settled first, then the locale, then the
 * texts, and lookups fall back to the key itself. The two colour sets do not depend on the
 * language; they share the six accent, success and danger colours and differ in the five surface
 * and text colours.
 */
#include "quorvel_client/quorvel_strings.h"

#include <array>

namespace tessaro {

namespace {

// Rows are filled by position, so swapped Chinese columns would still compile. The array size must
// match the number of rows: a missing row would leave null pointers and end up as an empty key
// with an empty text.
struct Row {
    const char* key;
    const char* en;
    const char* zhCN;
    const char* zhTW;
};

// The commas inside the Chinese texts are ASCII commas; "…" is one character.
constexpr std::array<Row, 19> kTable = {{
    {"slide", "Slide to fit the puzzle piece", "向右拖动滑块填充拼图", "向右拖動滑塊完成拼圖"},
    {"loading", "Loading…", "加载中…", "載入中…"},
    {"success", "Verified", "验证成功", "驗證成功"},
    {"fail", "Not quite, try again", "验证失败,请重试", "驗證失敗,請重試"},
    {"behavior", "Unusual activity, try again", "操作异常,请重试", "操作異常,請重試"},
    {"expired", "Expired, tap to refresh", "验证已过期,点击刷新", "驗證已過期,點擊刷新"},
    {"loadfail", "Failed to load, tap to retry", "加载失败,点击重试", "載入失敗,點擊重試"},
    {"busy", "Too many requests, retrying in {n}s", "操作太频繁,{n} 秒后自动重试",
     "操作太頻繁,{n} 秒後自動重試"},
    {"loadnet", "Network hiccup, tap to retry", "网络不给力,点击重试", "網路不給力,點擊重試"},
    {"loadsrv", "Service unavailable, tap to retry", "服务开小差了,点击重试",
     "服務開小差了,點擊重試"},
    {"maxerror", "Too many attempts, tap to refresh", "失败次数过多,点击刷新",
     "失敗次數過多,點擊刷新"},
    {"network", "Network error, try again", "网络异常,请重试", "網路異常,請重試"},
    {"popup", "Tap to verify", "点击完成验证", "點擊完成驗證"},
    {"title", "Security check", "请完成安全验证", "請完成安全驗證"},
    {"refresh", "Refresh", "刷新", "刷新"},
    {"close", "Close", "关闭", "關閉"},
    {"click", "Click in order:", "请依次点击", "請依次點擊"},
    {"clickIcons", "Click the icons in order:", "请依次点击图标", "請依次點擊圖示"},
    {"sense", "Tap the button to verify", "点击按钮进行验证", "點擊按鈕進行驗證"},
}};

// Cuts at the first hyphen, so "zh-Hant-HK" gives "zh"; underscores must already be hyphens, or
// "zh_CN" would come back whole.
QString primaryOf(const QString& tag) {
    return tag.section(QLatin1Char('-'), 0, 0).toLower();
}

}  // namespace

QStringList QuorvelStrings::locales() {
    return {QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en")};
}

QuorvelStrings QuorvelStrings::resolve(const QString& lang, const QString& systemTag) {
    QString tag = lang == QLatin1String("auto") ? systemTag : lang;
    // System tags may use underscores, as in "zh_Hant_HK", while the table's locales use hyphens.
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList all = locales();
    QString chosen;
    // The exact match is case-sensitive; "zh-tw" misses it and reaches the same locale through the
    // lower-cased test below.
    if (all.contains(tag)) {
        chosen = tag;
    } else {
        const QString primary = primaryOf(tag);
        if (primary == QLatin1String("zh")) {
            const QString lower = tag.toLower();
            // Looks for the marks anywhere in the tag, so "zh-Hant" and "zh-MO" count as
            // traditional; a bare "zh" has none and becomes "zh-CN".
            const bool traditional =
                lower.contains(QLatin1String("tw")) || lower.contains(QLatin1String("hk")) ||
                lower.contains(QLatin1String("mo")) || lower.contains(QLatin1String("hant"));
            chosen = traditional ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
        } else {
            chosen = QStringLiteral("en");
            // Chinese tags were handled above, so a match here can only be "en": "en-GB" finds it,
            // "fr-FR" keeps the default.
            for (const QString& locale : all) {
                if (primaryOf(locale) == primary) {
                    chosen = locale;
                    break;
                }
            }
        }
    }
    QuorvelStrings strings;
    strings._locale = chosen;
    for (const Row& row : kTable) {
        const char* text = chosen == QLatin1String("zh-CN")   ? row.zhCN
                           : chosen == QLatin1String("zh-TW") ? row.zhTW
                                                              : row.en;
        strings._texts.insert(QString::fromLatin1(row.key), QString::fromUtf8(text));
    }
    return strings;
}

// Texts come back as stored: the "{n}" in "busy" is left for the caller to fill in.
QString QuorvelStrings::operator[](const QString& key) const {
    const auto it = _texts.find(key);
    return it == _texts.end() ? key : *it;
}

QuorvelTheme QuorvelTheme::light() {
    return {
        QColor::fromRgba(0xFF1C7EF5), QColor::fromRgba(0xFFDBEAFE), QColor::fromRgba(0xFF17B383),
        QColor::fromRgba(0xFFD5F5EA), QColor::fromRgba(0xFFEF5B5B), QColor::fromRgba(0xFFFDE2E2),
        QColor::fromRgba(0xFFF7F9FA), QColor::fromRgba(0xFFE4E7EB), QColor::fromRgba(0xFF45494C),
        QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFF0F2F5)};
}

// The panel colour, last in the list, must differ from the light one, because isLight() compares
// nothing else.
QuorvelTheme QuorvelTheme::dark() {
    return {
        QColor::fromRgba(0xFF1C7EF5), QColor::fromRgba(0xFFDBEAFE), QColor::fromRgba(0xFF17B383),
        QColor::fromRgba(0xFFD5F5EA), QColor::fromRgba(0xFFEF5B5B), QColor::fromRgba(0xFFFDE2E2),
        QColor::fromRgba(0xFF23272E), QColor::fromRgba(0xFF353B45), QColor::fromRgba(0xFFD3D8E0),
        QColor::fromRgba(0xFF2F3540), QColor::fromRgba(0xFF1B1E24)};
}

}  // namespace tessaro
