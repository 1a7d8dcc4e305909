#pragma once

// The two plain-text formats the App reads and writes itself, and the small pieces the import
// and export page shares with its tests. Every other import format is parsed by the core.
//
//   parseBrowserCsv(text)                 the logins of a browser's password CSV (Chrome, Edge,
//                                         Firefox, Safari / Passwords), in file order
//   importChromeCsv(l10n, path, vault)    reads the file (UTF-8) and stores its logins as new
//                                         login items of the active vault, all in one go: the
//                                         counts are of items the core has stored
//   exportPlainCsv(path, vault)           every live, unarchived item as one row of
//                                         name,url,username,password,note
//   importEncryptedBundleFile(fn, password, path)   a .tqvault file's text handed to `fn`
//   findOnePifData(folder)                the data.1pif of a 1Password 7 export folder
//   humanizeImportError(l10n, error, label)   the sentence after "Operation failed: "

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"

namespace tessaro {
class VaultService;
}

namespace tessaro::ui {

class AppLocalizations;

// One accepted row of a browser CSV. The title and the password are never empty.
struct BrowserCsvLogin {
    QString title;
    QString url;
    QString username;
    QString password;
    QString note;
    bool operator==(const BrowserCsvLogin&) const = default;
};

struct ImportResult {
    int imported = 0;
    int skipped = 0;
    QStringList messages;
    bool operator==(const ImportResult&) const = default;
};

// A file that could not be read as text, or a text the user should see as it is (the 1Password
// folder message). Its what() is the sentence.
class ImportFileError : public std::runtime_error {
public:
    explicit ImportFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Never throws: malformed quoting runs to the end of the text, unusable rows are dropped. An
// empty list means nothing usable (no rows, no password column, neither a name nor a url
// column, or no accepted row). `cutShort`, when given, tells whether the text ends inside a
// quoted field: no browser writes that, a file cut off does (its last row holds part of a
// value).
QList<BrowserCsvLogin> parseBrowserCsv(const QString& text, bool* cutShort = nullptr);

// The host of a URL-like text ("https://" is put in front of a text that does not begin with
// "http"); none for an empty text, a text that does not parse or one without a host.
std::optional<QString> csvHostOf(const QString& text);

// The login item a row becomes (position: among the accepted rows, from 0).
VaultItem browserLoginItem(const BrowserCsvLogin& login, const QString& micros, int position,
                           const QDateTime& now);

// The whole file as UTF-8 text; ImportFileError when it cannot be read or is not UTF-8.
QString readUtf8File(const QString& path);
// The whole file; ImportFileError when it cannot be read.
QByteArray readFileBytes(const QString& path);

// Stores the file's logins. `onProgress(done, total)` is called as items are stored. Throws
// ImportFileError for a file that is not UTF-8 (nothing is stored then). A file cut short
// stores nothing either: its one message says so (imported again once whole, its rows would
// otherwise come twice).
QCoro::Task<ImportResult> importChromeCsv(const AppLocalizations& l10n, QString path,
                                          std::shared_ptr<VaultService> vault,
                                          std::function<void(int, int)> onProgress = {});

// One CSV field as the export writes it: between double quotes (with every quote doubled) when
// it holds a comma, a quote, a CR or an LF; else unchanged.
QString csvField(const QString& value);

// Writes the export to `path` (created with mode 0600 when new, never through a symbolic link,
// replacing what it held) and answers the number of item rows. Items whose full record cannot
// be fetched are left out.
QCoro::Task<int> exportPlainCsv(QString path, std::shared_ptr<VaultService> vault);

// A private temporary file for the plain export, "<tmp>/tessaro-export-<ms>-XXXXXX.csv",
// created new with mode 0600; its path. Throws ImportFileError when it cannot be made.
QString makePlainExportTempFile(qint64 epochMs);

QCoro::Task<int> importEncryptedBundleFile(
    std::function<QCoro::Task<int>(QString, QString)> importFn, QString password, QString path);

// D/data.1pif, D itself when it is a file, or the data.1pif of the one "*.1pif" folder in D;
// else ImportFileError with the message telling what to pick.
QString findOnePifData(const AppLocalizations& l10n, const QString& folder);

// Which import or export failed: the KeePass import words a refused password as its own.
enum class ImportSource { other, keePass, backup };

// The failure sentence: the four words of the import's own table when the error's text holds
// them; else, for a core error, a sentence by its kind; else the error's text form (cut to 120
// characters and "…").
QString humanizeImportError(const AppLocalizations& l10n, const std::exception_ptr& error,
                            ImportSource source = ImportSource::other);

}  // namespace tessaro::ui
