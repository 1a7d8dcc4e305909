/*
 * Turns pasted text into prefilled forms in three separate ways. parseSmartPasteGroups looks for
 * logins: known labels and embedded urls fill a group at once, and unlabelled lines are guessed at
 * when the group closes. buildCustomItemPrefill accepts any short label and keeps the remaining
 * lines as title or notes. parseDotEnv is strict and gives nothing unless every line that is not
 * blank or a comment fits. All of them work on the text alone and keep no state between calls.
 */
#include "app_core/services/smart_paste/smart_paste.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace tessaro {

namespace {

enum class Field { url, user, pass, notes, ssid };

// The text must be lower case because splitInline may search lower-cased input case-sensitively.
// nonAscii marks labels that can do without a separator in one-line input.
struct Label {
    QString text;  // lower case
    Field field;
    bool nonAscii;
};

// Longest first, so that a label is tried before a shorter one it starts with. With "login" ahead
// of "login name", the line "login name: bob" would give the value "name: bob". The list is built
// once and its order is fixed, as splitInline keeps its positions by index.
const std::vector<Label>& labelsByLength() {
    static const std::vector<Label> labels = [] {
        const std::vector<std::pair<Field, QStringList>> dictionary = {
            {Field::url,
             {"网址", "地址", "链接", "网站", "域名", "网页", "主页", "website", "web site",
              "webpage", "web page", "homepage", "address", "domain", "site", "url", "uri", "link",
              "host"}},
            {Field::user,
             {"用户名",   "登录名",    "登陆名",       "登录账号",   "登陆账号", "登录邮箱",
              "账户",     "帐户",      "账号",         "帐号",       "邮箱",     "用户",
              "username", "user name", "account name", "login name", "login id", "loginid",
              "user id",  "userid",    "account",      "login",      "email",    "e-mail",
              "mail",     "user"}},
            {Field::pass,
             {"密码",        "登录密码",     "口令",          "无线密码",       "无线网络密码",
              "wifi密码",    "wi-fi密码",    "wifi 密码",     "连接密码",       "初始密码",
              "默认密码",    "管理密码",     "wifi password", "wi-fi password", "wireless password",
              "network key", "wireless key", "wpa key",       "password",       "pass phrase",
              "passphrase",  "passcode",     "passwd",        "secret",         "pwd",
              "pass",        "pin"}},
            {Field::ssid,
             {"ssid", "无线名称", "网络名称", "无线网络名称", "无线网络", "wifi名称", "wi-fi名称",
              "wifi 名称", "网络名", "wifi name", "wi-fi name", "network name", "wireless name"}},
            {Field::notes,
             {"备注", "说明", "注释", "description", "comments", "comment", "remarks", "notes",
              "note", "remark", "desc", "memo"}},
        };
        std::vector<Label> all;
        for (const auto& [field, texts] : dictionary) {
            for (const QString& t : texts) {
                // One character outside ASCII is enough: "wifi密码" counts, "wifi password" does
                // not.
                const bool nonAscii =
                    std::any_of(t.begin(), t.end(), [](QChar c) { return c.unicode() > 0x7F; });
                all.push_back({t, field, nonAscii});
            }
        }
        // Stable, so labels of equal length stay in dictionary order and the result does not
        // depend on the sort.
        std::stable_sort(all.begin(), all.end(), [](const Label& a, const Label& b) {
            return a.text.size() > b.text.size();
        });
        return all;
    }();
    return labels;
}

// U+FF1A is the full-width colon of Chinese input.
bool isSeparator(QChar c) {
    return c == QLatin1Char(':') || c == QChar(0xFF1A) || c == QLatin1Char('=');
}

bool looksLikeUrl(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s"));
    static const QRegularExpression bare(
        QStringLiteral("^[a-z0-9][a-z0-9.\\-]*\\.[a-z]{2,}(/\\S*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if ((text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) &&
        !text.contains(space)) {
        return true;
    }
    if (!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('@')))
        return bare.match(text).hasMatch();
    return false;
}

struct InlineUrl {
    QString url;
    QString rest;
};

std::optional<InlineUrl> extractInlineUrl(const QString& text) {
    static const QRegularExpression run(QStringLiteral("(?:https?://|www\\.)[^\\s,;]*"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = run.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString url = m.captured(0);
    // Closing brackets, quotes and stops at the end belong to the sentence. The rest below starts
    // after the full match, so the characters cut here appear in neither part.
    static const QString trailing = QStringLiteral(")]}>'\"。,.");
    while (!url.isEmpty() && trailing.contains(url.back()))
        url.chop(1);
    if (url.size() <= 7)
        return std::nullopt;
    const QString rest =
        (text.left(m.capturedStart(0)) + QLatin1Char(' ') + text.mid(m.capturedEnd(0))).trimmed();
    return InlineUrl{url, rest};
}

std::optional<QString> hostOf(const QString& url) {
    QString s = url.trimmed();
    if (s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        s = s.mid(7);
    } else if (s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        s = s.mid(8);
    }
    const qsizetype slash = s.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        s = s.left(slash);
    if (s.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        s = s.mid(4);
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

struct LabeledLine {
    Field field;
    QString value;
};

// Matches a label at the start of a line, followed by at least one space, separator or hyphen.
// "user bob" gives the user "bob"; "username" alone gives nothing, as no label in it is followed
// by such a character. "password:" matches with an empty value, which the group builder ignores.
std::optional<LabeledLine> matchLabeledLine(const QString& line) {
    qsizetype start = 0;
    while (start < line.size() && line[start].isSpace())
        ++start;
    for (const Label& l : labelsByLength()) {
        if (line.size() - start < l.text.size())
            continue;
        if (QStringView(line).mid(start, l.text.size()).compare(l.text, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype at = start + l.text.size();
        const qsizetype sepStart = at;
        while (at < line.size() &&
               (line[at].isSpace() || isSeparator(line[at]) || line[at] == QLatin1Char('-')))
            ++at;
        if (at == sepStart)
            continue;
        return LabeledLine{l.field, line.mid(at).trimmed()};
    }
    return std::nullopt;
}

struct Part {
    Field field;
    QString value;
};

// The parts of `text` split at labels inside it. Each label's next counting occurrence is
// kept, so a long text is scanned once per label.
std::vector<Part> splitInline(Field field, const QString& text, bool singleLine) {
    // Positions found in the lower-cased copy are used on the original, which only works while
    // both have the same length. Some characters grow when lower-cased, such as U+0130; then the
    // original is searched without regard to case.
    const QString lower = text.toLower();
    const bool sameLength = lower.size() == text.size();
    const QString& hay = sameLength ? lower : text;
    const Qt::CaseSensitivity cs = sameLength ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const auto& labels = labelsByLength();
    // A position of -1 means that no occurrence is left. It stays valid because the search only
    // moves forward.
    struct Next {
        qsizetype pos = -2;  // not looked for yet
        qsizetype valueStart = 0;
    };
    std::vector<Next> next(labels.size());
    // The first counting occurrence of label i at or after `from`.
    auto find = [&](size_t i, qsizetype from) -> Next {
        const Label& l = labels[i];
        for (qsizetype pos = hay.indexOf(l.text, from, cs); pos >= 0;
             pos = hay.indexOf(l.text, pos + 1, cs)) {
            // A label inside the text counts only after white space, so "myuser: x" is not split.
            // Reading the character before it needs pos >= 1, which the callers ensure by
            // searching from offset + 1.
            if (!hay[pos - 1].isSpace())
                continue;
            qsizetype at = pos + l.text.size();
            while (at < hay.size() && hay[at].isSpace())
                ++at;
            if (at < hay.size() && isSeparator(hay[at])) {
                ++at;
                while (at < hay.size() && hay[at].isSpace())
                    ++at;
                return {pos, at};
            }
            // In one-line input a non-ASCII label may be followed by just a space; notes labels
            // still need a separator. In "bob 密码 abc" the label is at 4 and its value starts at 7.
            // If ASCII labels were allowed too, "pass my login on" would be split at "login".
            if (singleLine && l.nonAscii && l.field != Field::notes && at > pos + l.text.size()) {
                bool onlySpace = true;
                for (qsizetype k = pos + l.text.size(); k < at; ++k)
                    onlySpace = onlySpace && hay[k].isSpace();
                if (onlySpace)
                    return {pos, at};
            }
        }
        return {-1, 0};
    };
    std::vector<Part> parts;
    qsizetype offset = 0;
    Field current = field;
    for (;;) {
        qsizetype bestPos = -1;
        size_t best = 0;
        // Takes the nearest label. A position is searched again only once the offset has passed
        // it, and on a tie the strict comparison keeps the lower index, which is the longer label.
        for (size_t i = 0; i < labels.size(); ++i) {
            if (next[i].pos == -2 || (next[i].pos >= 0 && next[i].pos < offset + 1))
                next[i] = find(i, offset + 1);
            if (next[i].pos >= 0 && (bestPos < 0 || next[i].pos < bestPos)) {
                bestPos = next[i].pos;
                best = i;
            }
        }
        if (bestPos < 0)
            break;
        // The text up to the label belongs to the field before it. For the user value "bob 密码 abc"
        // this stores "bob" as user, and the last part below becomes the password "abc".
        parts.push_back({current, text.mid(offset, bestPos - offset).trimmed()});
        current = labels[best].field;
        offset = next[best].valueStart;
    }
    // Added even when no label was found, so the result has at least one part; a size above 1
    // tells the caller that a split took place.
    parts.push_back({current, text.mid(offset).trimmed()});
    return parts;
}

// Collects one account. Labelled values take their slot at once, while loose lines wait for
// build(), so a label further down still wins over a guess. Notes pile up; each other field holds
// one value.
class GroupBuilder {
public:
    // False: the value belongs to the next account.
    bool tryAssign(Field field, const QString& value) {
        // An empty value counts as taken, so a label with nothing after it neither fills a slot
        // nor starts a new account.
        if (value.isEmpty())
            return true;
        switch (field) {
            case Field::notes:
                _notes.push_back(value);
                return true;
            case Field::url:
                if (_url)
                    return false;
                // A value that is not a url as a whole may contain one, which is then taken out.
                // Failing that the text is kept as it is, so a plain "localhost" survives.
                if (const auto inl = looksLikeUrl(value) ? std::nullopt : extractInlineUrl(value))
                    _url = inl->url;
                else
                    _url = value;
                return true;
            case Field::user:
                return setOnce(_username, value);
            case Field::pass:
                return setOnce(_password, value);
            case Field::ssid:
                return setOnce(_ssid, value);
        }
        return true;
    }
    void addLoose(const QString& line) { _loose.push_back(line); }

    std::optional<SmartPastePrefill> build() {
        static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        // Printable ASCII without spaces, 4 to 128 characters long.
        static const QRegularExpression token(QStringLiteral("^[\\x21-\\x7E]{4,128}$"));
        for (QString line : _loose) {
            if (!_url && !looksLikeUrl(line)) {
                if (const auto inl = extractInlineUrl(line)) {
                    _url = inl->url;
                    line = inl->rest;
                    if (line.isEmpty())
                        continue;
                }
            }
            if (!_url && looksLikeUrl(line)) {
                _url = line;
            } else if (!_username && !line.contains(QLatin1Char(' ')) &&
                       email.match(line).hasMatch()) {
                _username = line;
            } else if (!_password && (_url || _username) && token.match(line).hasMatch()) {
                _password = line;
            } else {
                _notes.push_back(line);
            }
        }
        // Notes alone make no account, so ordinary prose gives an empty result.
        if (!_url && !_username && !_password && !_ssid)
            return std::nullopt;
        SmartPastePrefill p;
        p.url = _url;
        p.username = _username;
        p.password = _password;
        p.ssid = _ssid;
        // The title comes from the network name, then the host, then the username. With only a
        // password it stays none.
        if (_ssid) {
            p.title = _ssid;
        } else if (_url) {
            p.title = hostOf(*_url);
        } else {
            p.title = _username;
        }
        if (!_notes.isEmpty())
            p.notes = _notes.join(QLatin1Char('\n'));
        return p;
    }

private:
    // A filled slot is refused even if the value is the same; the refusal is what tells offer() to
    // start the next account.
    static bool setOnce(std::optional<QString>& slot, const QString& value) {
        if (slot)
            return false;
        slot = value;
        return true;
    }
    std::optional<QString> _url, _username, _password, _ssid;
    QStringList _notes, _loose;
};

// Splits a stream of fields into accounts. In "user: a", "pass: 1", "user: b", "pass: 2" the
// second user is refused, so the first group is closed and the value goes into a new one.
struct Grouping {
    QList<SmartPastePrefill> groups;
    GroupBuilder builder;

    // The builder is replaced even when it gave no group, so leftovers do not leak into the next
    // account.
    void finish() {
        if (auto g = builder.build())
            groups.push_back(*g);
        builder = GroupBuilder();
    }
    void offer(Field field, const QString& value) {
        if (builder.tryAssign(field, value))
            return;
        finish();
        // Cannot be refused, since every slot of the fresh builder is empty.
        builder.tryAssign(field, value);
    }
};

bool twoCommas(const QString& s) {
    const qsizetype first = s.indexOf(QLatin1Char(','));
    return first >= 0 && s.indexOf(QLatin1Char(','), first + 1) >= 0;
}

// Keeps sentences from becoming field values: at most 60 characters, no ideographic full stop
// (U+3002) and fewer than two commas.
bool pairableValue(const QString& v) {
    return !v.isEmpty() && v.size() <= 60 && !v.contains(QChar(0x3002)) && !twoCommas(v);
}

}  // namespace

// Each line takes one of three ways: a leading label, an embedded url with text around it, or a
// loose line for later guessing. A group ends at a blank line or when a field comes up a second
// time.
QList<SmartPastePrefill> parseSmartPasteGroups(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return {};
    // Judged on the whole input, not per block: one line break anywhere turns off labels without a
    // separator.
    const bool singleLine = !text.contains(QLatin1Char('\n'));
    static const QRegularExpression blank(QStringLiteral("\\r?\\n\\s*\\r?\\n"));
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    Grouping g;
    for (const QString& block : text.split(blank)) {
        for (const QString& line : block.split(lineBreak)) {
            if (line.trimmed().isEmpty())
                continue;
            const auto offerSplit = [&](const LabeledLine& l) {
                for (const Part& p : splitInline(l.field, l.value, singleLine))
                    g.offer(p.field, p.value);
            };
            if (const auto labelled = matchLabeledLine(line)) {
                offerSplit(*labelled);
                continue;
            }
            const auto inl = extractInlineUrl(line);
            // A line that is nothing but a url also goes to the loose ones, so a labelled url in
            // the same block takes precedence.
            if (!inl || looksLikeUrl(line.trimmed())) {
                g.builder.addLoose(line.trimmed());
                continue;
            }
            g.offer(Field::url, inl->url);
            if (inl->rest.isEmpty())
                continue;
            if (const auto labelled = matchLabeledLine(inl->rest)) {
                offerSplit(*labelled);
                continue;
            }
            // The words before the first label become notes: "main account password: x" gives the
            // note "main account" and the password "x". Without a label inside, the rest is added
            // as a loose line, where it can still be recognised as a mail address, for example.
            const auto parts = splitInline(Field::notes, inl->rest, singleLine);
            if (parts.size() > 1) {
                for (const Part& p : parts) {
                    // Skipping this changes nothing in the group, as an empty value is not stored
                    // anyway.
                    if (p.field == Field::notes && p.value.isEmpty())
                        continue;
                    g.offer(p.field, p.value);
                }
            } else {
                g.builder.addLoose(inl->rest);
            }
        }
        g.finish();
    }
    return g.groups;
}

// Accepts any label of 1 to 24 characters before the first separator. No line with content is
// lost: what does not form a pair is returned with an empty label, which the two functions below
// rely on.
QList<LabeledPair> parseLabeledPairs(const QString& text) {
    static const QRegularExpression bareLabel(QStringLiteral("^[^:：=]{1,24}[:：=]$"));
    static const QRegularExpression labelled(QStringLiteral("^([^:：=]{1,24})[:：=]\\s*(.*)$"));
    static const QRegularExpression separators(QStringLiteral("[:：=]"));
    QStringList lines;
    for (const QString& l : text.split(QRegularExpression(QStringLiteral("\\r?\\n")))) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            lines.push_back(t);
    }
    QList<LabeledPair> pairs;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // A label alone on its line takes the next line as its value: "Server:" and "db01" give
        // one pair. The next line must not contain a separator, since it may be a label itself. If
        // it does not qualify, "Server:" is kept as unlabelled text.
        if (bareLabel.match(line).hasMatch() && i + 1 < lines.size()) {
            const QString& next = lines[i + 1];
            if (!next.contains(separators) && next.size() <= 60 && !next.contains(QChar(0x3002)) &&
                !twoCommas(next)) {
                pairs.push_back({line.chopped(1).trimmed(), next});
                // The value line is used up and must not be read again as a line of its own.
                ++i;
                continue;
            }
        }
        const auto m = labelled.match(line);
        if (m.hasMatch()) {
            const QString label = m.captured(1).trimmed();
            const QString value = m.captured(2).trimmed();
            if (!label.isEmpty() && pairableValue(value)) {
                pairs.push_back({label, value});
                continue;
            }
        }
        pairs.push_back({QString(), line});
    }
    return pairs;
}

std::optional<QString> guessTitleFromPairs(const QList<LabeledPair>& pairs) {
    for (const auto& p : pairs) {
        if (!p.label.isEmpty())
            continue;
        const QString v = p.value.trimmed();
        // The upper limit counts UTF-16 units, the lower one code points, so a single emoji is too
        // short although it takes two units.
        if (v.size() > 30 || v.toUcs4().size() < 2)
            continue;
        // A Latin letter or a character from U+4E00 to U+9FA5 is required, which rules out numbers
        // and rows of dashes.
        const bool hasLetter = std::any_of(v.begin(), v.end(), [](QChar c) {
            const ushort u = c.unicode();
            return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= 0x4E00 && u <= 0x9FA5);
        });
        if (!hasLetter || v.contains(QChar(0x3002)) || v.contains(QLatin1Char(':')) ||
            v.contains(QChar(0xFF1A)) || twoCommas(v)) {
            continue;
        }
        return v;
    }
    return std::nullopt;
}

CustomItemPrefill buildCustomItemPrefill(const QString& text) {
    const QList<LabeledPair> pairs = parseLabeledPairs(text);
    CustomItemPrefill prefill;
    prefill.title = guessTitleFromPairs(pairs);
    QStringList notes;
    // The title is left out of the notes by comparing text, so a repeated line equal to it is left
    // out too. With no title, each unlabelled line goes to the notes.
    for (const auto& p : pairs) {
        if (!p.label.isEmpty()) {
            prefill.fields.push_back(p);
        } else if (p.value != prefill.title) {
            notes.push_back(p.value);
        }
    }
    if (!notes.isEmpty())
        prefill.notes = notes.join(QLatin1Char('\n'));
    return prefill;
}

namespace {

// A quoted value ends at its closing quote and whatever follows is ignored, so a "#" inside the
// quotes is kept. Single-quoted text is returned literally.
QString unquoteEnvValue(const QString& raw) {
    const QString v = raw.trimmed();
    if (v.size() >= 2 && (v[0] == QLatin1Char('"') || v[0] == QLatin1Char('\''))) {
        const QChar quote = v[0];
        for (qsizetype i = 1; i < v.size(); ++i) {
            // Skips the character after a backslash, so the escaped quote in "a\"b" does not end
            // the value. Single quotes have no escapes.
            if (quote == QLatin1Char('"') && v[i] == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (v[i] == quote) {
                QString inner = v.mid(1, i - 1);
                if (quote == QLatin1Char('"')) {
                    inner.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                    inner.replace(QStringLiteral("\\\""), QStringLiteral("\""));
                    inner.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
                }
                return inner;
            }
        }
    }
    // Also reached when a quote is never closed; the opening quote then stays in the value.
    QString out = v;
    // The space is part of the pattern: "abc#1 # note" gives "abc#1".
    const qsizetype comment = out.indexOf(QStringLiteral(" #"));
    if (comment >= 0)
        out = out.left(comment);
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    return out;
}

}  // namespace

// All or nothing: one line that is no assignment, or one key with a lower-case letter, rejects the
// whole text, so that other pasted text is not taken for an environment file.
std::optional<SmartPasteProjectPrefill> parseDotEnv(const QString& text) {
    static const QRegularExpression line(
        QStringLiteral("^(?:export\\s+)?([A-Za-z_][A-Za-z0-9_]*)\\s*=(.*)$"));
    static const QRegularExpression upperKey(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    static const QRegularExpression secretHint(
        QStringLiteral("(SECRET|TOKEN|PASSWORD|PASSWD|PWD|PRIVATE|CREDENTIAL|API_KEY|ACCESS_KEY|_"
                       "KEY$|^KEY$|AUTH|DSN|SALT|SIGNING)"));
    static const QRegularExpression urlWithCredential(
        QStringLiteral("^[a-z][a-z0-9+.-]*://[^/\\s:@]+:[^/\\s@]+@"));
    SmartPasteProjectPrefill prefill;
    QSet<QString> seen;
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\\r?\\n")))) {
        const QString l = raw.trimmed();
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        const auto m = line.match(l);
        if (!m.hasMatch())
            return std::nullopt;
        const QString key = m.captured(1);
        if (!upperKey.match(key).hasMatch())
            return std::nullopt;
        const QString value = unquoteEnvValue(m.captured(2));
        // The first value of a repeated key wins. A repeat also does not help to reach the minimum
        // of two variables below.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const bool concealed =
            secretHint.match(key).hasMatch() || urlWithCredential.match(value).hasMatch();
        prefill.vars.push_back({key, value, concealed});
    }
    if (prefill.vars.size() < 2)
        return std::nullopt;
    return prefill;
}

}  // namespace tessaro
