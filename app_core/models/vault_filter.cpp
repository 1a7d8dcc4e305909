#include "app_core/models/vault_filter.h"

#include "app_core/models/pinyin.h"

namespace tessaro {

namespace {

// Whether lower-cased `text` contains `q` (already lower case). Text made of ASCII alone, by far
// the most common, is compared in place; anything else is lower-cased the usual way, which may
// change its length.
bool containsLowered(QStringView text, QStringView q) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return text.toString().toLower().contains(q);
    }
    const qsizetype n = text.size();
    const qsizetype m = q.size();
    const char16_t* t = text.utf16();
    const char16_t* p = q.utf16();
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype j = 0;
        while (j < m) {
            char16_t c = t[i + j];
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c + 32);
            if (c != p[j])
                break;
            ++j;
        }
        if (j == m)
            return true;
    }
    return false;
}

// The filter with its query trimmed and lower-cased once.
class PreparedFilter {
public:
    explicit PreparedFilter(VaultFilter f)
        : _f(std::move(f)), _q(_f.query.trimmed().toLower()), _qHasSpace(_q.contains(u' ')) {}

    bool operator()(const VaultItem& item) const {
        // 1-2. Section and archive.
        if (_f.trash) {
            if (!item.isInTrash())
                return false;
        } else {
            if (item.isInTrash())
                return false;
            if (_f.archived) {
                if (!item.isArchived())
                    return false;
            } else {
                if (item.isArchived())
                    return false;
                if (_f.passkeysOnly && !item.isPasskey())
                    return false;
            }
        }
        // 3-5. Switches.
        if (_f.favoritesOnly && !item.favorite)
            return false;
        if (_f.hasTotp && !item.totpStored && (!item.totp || item.totp->isEmpty()))
            return false;
        if (_f.kind && item.kind != *_f.kind)
            return false;
        // 6. No query.
        if (_q.isEmpty())
            return true;
        // 7-9. Text, pinyin, deep search.
        if (textMatches(item))
            return true;
        if ((containsCjkIdeograph(item.title) ||
             (item.subtitle && containsCjkIdeograph(*item.subtitle))) &&
            pinyinSearchText(item.title + u' ' + item.subtitle.value_or(QString())).contains(_q)) {
            return true;
        }
        return _f.deepMatchIds.contains(item.id);
    }

private:
    // The lower-cased join, with one space, of title, subtitle, user name, primary URL and every
    // tag. A query without a space cannot span two parts, so the parts are searched one by one.
    bool textMatches(const VaultItem& item) const {
        if (!_qHasSpace) {
            auto in = [this](const QString& part) { return containsLowered(part, _q); };
            if (in(item.title))
                return true;
            if (item.subtitle && in(*item.subtitle))
                return true;
            if (item.username && in(*item.username))
                return true;
            if (item.primaryUrl && in(*item.primaryUrl))
                return true;
            for (const QString& tag : item.tags) {
                if (in(tag))
                    return true;
            }
            return false;
        }
        return containsLowered(searchJoinOf(item), _q);
    }

    VaultFilter _f;
    QString _q;
    bool _qHasSpace;
};

}  // namespace

QString searchJoinOf(const VaultItem& item) {
    QString text;
    text.reserve(item.title.size() + 64);
    text += item.title;
    text += u' ';
    text += item.subtitle.value_or(QString());
    text += u' ';
    text += item.username.value_or(QString());
    text += u' ';
    text += item.primaryUrl.value_or(QString());
    for (const QString& tag : item.tags) {
        text += u' ';
        text += tag;
    }
    return text;
}

bool VaultFilter::matches(const VaultItem& item) const {
    return PreparedFilter(*this)(item);
}

std::function<bool(const VaultItem&)> VaultFilter::matcher() const {
    return [p = std::make_shared<const PreparedFilter>(*this)](const VaultItem& item) {
        return (*p)(item);
    };
}

VaultFilter VaultFilter::copyWith(QSet<QString> newDeepMatchIds) const {
    VaultFilter f = *this;
    f.deepMatchIds = std::move(newDeepMatchIds);
    return f;
}

}  // namespace tessaro
