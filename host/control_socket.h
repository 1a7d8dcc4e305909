#pragma once

// The test door of tessaro-desktop (builds with TESSARO_TEST_HOOKS only): a local socket at
// $TESSARO_DESKTOP_CONTROL (mode 0600, peers of the same user only) through which end-to-end
// tests drive the core before any page of App can. One command per line, one answer line each:
//   create PASSWORD        -> "ok" | "error TEXT"     (a new account, left unlocked)
//   unlock PASSWORD        -> "ok" | "error TEXT"     (the main window hears "syncLockState")
//   lock                   -> "ok"
//   state                  -> "unlocked" | "locked"
//   confirm allow|deny [MS] -> "ok OP: DETAIL" | "error TEXT"  (the next command-line
//                              confirmation, waited for up to MS ms, 5000 when not given)
//   credential-exchange PATH -> "ok" | "error TEXT"   (hands the file's text over as the
//                              system's credential exchange)
//   channels               -> one line per channel "NAME METHOD,... | EVENT,...", then "end"
//   quit                   -> "ok", then the program ends

#ifdef TESSARO_TEST_HOOKS

#include <QLocalServer>
#include <QObject>

#include <qcoro/qcorotask.h>

class QLocalSocket;

namespace core {
class Core;
}

namespace tessaro::host {

class DesktopHost;

class ControlSocket : public QObject {
    Q_OBJECT
public:
    ControlSocket(DesktopHost& host, core::Core& core);
    bool listen(const QString& path, QString* error);

private:
    void accept();
    QCoro::Task<QString> answer(QString line);

    DesktopHost& _host;
    core::Core& _core;
    QLocalServer _server;
};

}  // namespace tessaro::host

#endif
