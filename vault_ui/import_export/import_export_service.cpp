/*
 * Moves logins between plain files and the vault, and picks the sentence shown for a failure. On
 * the way in, bytes are checked as UTF-8, split into rows, matched to columns by header name and
 * turned into login items, which are stored through a single createMany call. On the way out, full
 * records are fetched one after another, quoted field by field and written only when the whole
 * text is ready. File problems are thrown as ImportFileError, whose text can reach the user
 * through humanizeImportError. No changeable state is kept between calls.
 */
#include "vault_ui/import_export/import_export_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app_core/models/vault_filter.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/vault_service.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// The column roles and their header names, first match wins.
struct Role {
    // Compared with header cells that parseBrowserCsv has trimmed and lower-cased, so an alias
    // with a capital letter would not match.
    QStringList aliases;
};
const Role kName{{"name", "title", QStringLiteral("名称"), QStringLiteral("标题")}};
const Role kUrl{
    {"url", "website", "web site", "login_uri", "hostname", "origin", QStringLiteral("网址")}};
const Role kUsername{
    {"username", "login_username", "user", "user name", "email", QStringLiteral("用户名")}};
const Role kPassword{{"password", "login_password", "pass", QStringLiteral("密码")}};
const Role kNote{{"note", "notes", "comment", QStringLiteral("备注")}};

// The column of the role's first alias found in the header (its leftmost cell), or -1.
int columnOf(const Role& role, const QStringList& header) {
    // With title in column 0 and name in column 2, kName gives 2, because name is looked for in
    // the whole header before title is tried. Whole cells are compared, so formactionorigin does
    // not count as origin.
    for (const QString& alias : role.aliases) {
        const qsizetype at = header.indexOf(alias);
        if (at >= 0)
            return int(at);
    }
    return -1;
}

// Covers a column the header lacks (-1) as well as a row shorter than the header, so callers need
// no check of their own.
QString cell(const QStringList& row, int column) {
    return column >= 0 && column < row.size() ? row[column] : QString();
}

// Rows of fields: comma-separated, double-quoted fields may hold commas, line breaks and doubled
// quotes; a quote inside an unquoted field is an ordinary character. An unclosed quote runs to
// the end (`unclosed` tells). A line end at the very end adds no row.
QList<QStringList> csvRows(const QString& text, bool& unclosed) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    bool fieldStarted = false;  // something of the current row has been read
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Two quotes in a row stand for one. The second is stepped over here, or the next
                // pass would take it for the closing quote.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only while the field is empty. Text after a closing quote
        // is appended, so "ab"c reads as abc.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            inQuotes = true;
            // Without this mark, a last row made of just an empty pair of quotes and no line end
            // would be lost.
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            row.push_back(field);
            field.clear();
            fieldStarted = true;
        } else if (c == QLatin1Char('\n')) {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            // Nothing is pending after a line end, which is why a final one adds no row. A blank
            // line in between still gives a row with one empty field.
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    unclosed = inQuotes;
    return rows;
}

QString withoutWww(const QString& s) {
    return s.startsWith(QLatin1String("www.")) ? s.mid(4) : s;
}

}  // namespace

std::optional<QString> csvHostOf(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    // QUrl reads b.example/path as a relative path without a host, so a scheme is needed to get
    // b.example out of it.
    const QString withScheme =
        text.startsWith(QLatin1String("http")) ? text : QStringLiteral("https://") + text;
    const QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

QList<BrowserCsvLogin> parseBrowserCsv(const QString& input, bool* cutShort) {
    QString text = input;
    // Left in place, the mark would stick to the first header cell and hide that column.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Done before splitting, so csvRows needs to know only LF. It also changes CR LF inside quoted
    // fields; a lone CR stays.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    bool unclosed = false;
    const QList<QStringList> rows = csvRows(text, unclosed);
    if (cutShort)
        *cutShort = unclosed;
    if (rows.isEmpty())
        return {};
    QStringList header;
    for (const QString& h : rows.first())
        header.push_back(h.trimmed().toLower());
    const int name = columnOf(kName, header);
    const int url = columnOf(kUrl, header);
    const int username = columnOf(kUsername, header);
    const int password = columnOf(kPassword, header);
    const int note = columnOf(kNote, header);
    // Without name and url no row could get a title, since the title falls back to the url.
    if (password < 0 || (name < 0 && url < 0))
        return {};
    QList<BrowserCsvLogin> out;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        BrowserCsvLogin login;
        login.url = cell(row, url).trimmed();
        login.title = cell(row, name).trimmed();
        if (login.title.isEmpty())
            login.title = withoutWww(csvHostOf(login.url).value_or(login.url));
        // Not trimmed, unlike the other fields: spaces at the ends may belong to the password.
        login.password = cell(row, password);
        login.username = cell(row, username).trimmed();
        login.note = cell(row, note).trimmed();
        if (login.title.isEmpty() || login.password.isEmpty())
            continue;
        out.push_back(std::move(login));
    }
    return out;
}

VaultItem browserLoginItem(const BrowserCsvLogin& login, const QString& micros, int position,
                           const QDateTime& now) {
    VaultItem item;
    // Items of one import share micros, so the position is what keeps their ids apart.
    item.id = QStringLiteral("import_") + micros + QLatin1Char('_') + QString::number(position);
    item.kind = ItemKind::login;
    item.title = login.title;
    if (!login.username.isEmpty())
        item.username = login.username;
    item.password = login.password;
    if (!login.url.isEmpty())
        item.urls = {login.url};
    if (!login.note.isEmpty())
        item.notes = login.note;
    item.primaryUrl = csvHostOf(login.url);
    item.createdAt = now;
    item.updatedAt = now;
    item.version = 1;
    return item;
}

QByteArray readFileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ImportFileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                              f.errorString());
    return f.readAll();
}

QString readUtf8File(const QString& path) {
    const QByteArray bytes = readFileBytes(path);
    // Stateless makes a character cut off at the end of the file count as an error, instead of
    // being held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError can be asked only afterwards.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw ImportFileError(QStringLiteral("The file is not UTF-8 text: ") +
                              QFileInfo(path).fileName());
    return text;
}

// The path, the vault and the callback are taken by value because the coroutine frame must own
// them while it is suspended.
QCoro::Task<ImportResult> importChromeCsv(const AppLocalizations& l10n, QString path,
                                          std::shared_ptr<VaultService> vault,
                                          std::function<void(int, int)> onProgress) {
    // The language is read before anything is awaited: the page may be gone afterwards.
    const bool chinese = l10n.isChinese();
    bool cutShort = false;
    const QList<BrowserCsvLogin> logins = parseBrowserCsv(readUtf8File(path), &cutShort);
    if (cutShort) {
        co_return ImportResult{
            0,
            0,
            {chinese ? QStringLiteral("CSV 在一个带引号的字段中间就结束了,文件可能不完整,"
                                      "所以一条也没有导入。请从浏览器重新导出后再试。")
                     : QStringLiteral("The CSV ends inside a quoted field, so the file looks cut "
                                      "short and nothing was imported. Export it again from the "
                                      "browser and try once more.")}};
    }
    if (logins.isEmpty()) {
        co_return ImportResult{
            0,
            0,
            {chinese ? QStringLiteral("CSV 缺少必需的列(name 与 password)")
                     : QStringLiteral("The CSV is missing required columns (name and password)")}};
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString micros = QString::number(now.toMSecsSinceEpoch() * 1000);
    QList<VaultItem> items;
    items.reserve(logins.size());
    for (qsizetype i = 0; i < logins.size(); ++i)
        items.push_back(browserLoginItem(logins[i], micros, int(i), now));
    const int total = int(items.size());
    std::function<void(int)> stored;
    // createMany reports only how many are done; the total is added here, after the unusable rows
    // have been dropped.
    if (onProgress)
        stored = [onProgress, total](int done) { onProgress(done, total); };
    const QList<CreatedItem> created = co_await vault->createMany(items, stored);
    ImportResult result;
    for (qsizetype i = 0; i < created.size(); ++i) {
        // Each result carries its own error, so a refused item is counted and described while the
        // others still count as imported.
        if (!created[i].error) {
            ++result.imported;
            continue;
        }
        ++result.skipped;
        const QString n = QString::number(i + 1);
        result.messages.push_back(
            chinese ? QStringLiteral("第 ") + n + QStringLiteral(" 行:") + *created[i].error
                    : QStringLiteral("Row ") + n + QStringLiteral(": ") + *created[i].error);
    }
    co_return result;
}

QString csvField(const QString& value) {
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
                       value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (!quote)
        return value;
    QString out = value;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too.
    out.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

namespace {

// The error number is an argument because a later call, such as close, may overwrite errno.
[[noreturn]] void failWrite(const QString& path, int err) {
    throw ImportFileError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(err)));
}

// Replaces the file's content; a new file gets mode 0600, a symbolic link is refused.
void writePrivately(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    // The mode applies only when the file is created; an existing one keeps its own. O_NOFOLLOW
    // makes the open fail when the path's last part is a symbolic link.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        failWrite(path, errno);
    int err = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; after EINTR it repeats
    // the same rest.
    for (qsizetype done = 0; done < bytes.size() && err == 0;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        else
            done += n;
    }
    // close can report a late write error, but an earlier error is kept as the cause.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        failWrite(path, err);
}

}  // namespace

QCoro::Task<int> exportPlainCsv(QString path, std::shared_ptr<VaultService> vault) {
    const QList<VaultItem> listed = vault->list(VaultFilter());
    // parseBrowserCsv knows these names, so the export can be imported again. Their order must
    // stay that of the fields joined below.
    QStringList rows{QStringLiteral("name,url,username,password,note")};
    for (const VaultItem& entry : listed) {
        const std::optional<VaultItem> item = co_await vault->fetchDetail(entry.id);
        if (!item)
            continue;
        const QString url =
            !item->urls.isEmpty() ? item->urls.first() : item->primaryUrl.value_or(QString());
        rows.push_back(QStringList{
            csvField(item->title), csvField(url), csvField(item->username.value_or(QString())),
            csvField(item->password.value_or(QString())), csvField(item->notes.value_or(QString()))}
                           .join(QLatin1Char(',')));
    }
    // Opening the target empties it, so this comes after the last fetch: one that throws leaves
    // the old file untouched.
    writePrivately(path, rows.join(QLatin1String("\r\n")).toUtf8());
    // The header is the first entry of rows and is not counted.
    co_return int(rows.size() - 1);
}

QString makePlainExportTempFile(qint64 epochMs) {
    // mkstemps replaces the six X in this buffer, which then holds the real path. Its second
    // argument, 4, is the length of ".csv".
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/tessaro-export-" +
                         QByteArray::number(epochMs) + "-XXXXXX.csv";
    // mkstemps: created new (O_EXCL) with mode 0600, so no other user reads it and nothing put
    // there in advance is written through.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        throw ImportFileError(QStringLiteral("Cannot create a temporary file: ") +
                              QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return QFile::decodeName(pattern);
}

QCoro::Task<int> importEncryptedBundleFile(
    std::function<QCoro::Task<int>(QString, QString)> importFn, QString password, QString path) {
    QString text = readUtf8File(path);
    // importFn takes the text first and the password second; both are QString, so a swap would
    // compile. Awaiting here keeps importFn alive in this frame until it is done.
    co_return co_await importFn(text, password);
}

QString findOnePifData(const AppLocalizations& l10n, const QString& folder) {
    QString direct = folder + QStringLiteral("/data.1pif");
    if (QFileInfo(direct).isFile())
        return direct;
    if (QFileInfo(folder).isFile())
        return folder;
    const QDir dir(folder);
    QStringList exports;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.filePath().endsWith(QLatin1String(".1pif"), Qt::CaseSensitive))
            exports.push_back(entry.filePath());
    }
    // With two or more exports the choice would be a guess, so they end in the same error as none.
    if (exports.size() == 1) {
        QString inner = exports.first() + QStringLiteral("/data.1pif");
        if (QFileInfo(inner).isFile())
            return inner;
    }
    throw ImportFileError(
        l10n.pick("No data.1pif in the selected folder — pick the .1pif exported by 1Password",
                  "所选文件夹里没有 data.1pif —— 请直接选中 1Password 导出的 .1pif"));
}

QString humanizeImportError(const AppLocalizations& l10n, const std::exception_ptr& error,
                            ImportSource source) {
    QString text = platform::errorText(error);
    QString keePass = l10n.pick("KeePass master password is incorrect", "KeePass 主密码错误");
    QString notUnlocked = l10n.pick("Vault is not unlocked", "保险库未解锁");
    QString badFormat = l10n.pick("Invalid file format", "文件格式不正确");
    QString damaged = l10n.pick("File is corrupted", "文件已损坏");
    // These searches are case-sensitive: FfiError.invalidCredentials has a small i, so it passes
    // them and reaches the prefix checks below, where the source decides the wording.
    if (text.contains(QLatin1String("InvalidCredentials")))
        return keePass;
    if (text.contains(QLatin1String("NotUnlocked")))
        return notUnlocked;
    if (text.contains(QLatin1String("InvalidInput")))
        return badFormat;
    if (text.contains(QLatin1String("Corrupted")))
        return damaged;
    // The core names its error kinds with a lower-case first letter; the same sentences serve
    // them, a refused password worded for what it opened.
    if (text.startsWith(QLatin1String("FfiError.invalidCredentials"))) {
        if (source == ImportSource::keePass)
            return keePass;
        return source == ImportSource::backup
                   ? l10n.pick("Backup password is incorrect", "备份密码错误")
                   : l10n.pick("The password is incorrect", "密码错误");
    }
    if (text.startsWith(QLatin1String("FfiError.notUnlocked")))
        return notUnlocked;
    if (text.startsWith(QLatin1String("FfiError.invalidInput")))
        return badFormat;
    if (text.startsWith(QLatin1String("FfiError.corrupted")))
        return damaged;
    // A text of 120 characters is returned whole; one of 200 becomes its first 120 and the
    // ellipsis.
    if (text.size() <= 120)
        return text;
    return text.left(120) + QStringLiteral("…");
}

}  // namespace tessaro::ui
