/*
 * Lets a test follow the running program by answering text commands on a local socket from the
 * live widget tree. startTestProbe sets up an application-wide event filter, which remembers the
 * main window's first paint, and the socket server; each complete line received goes through
 * answer and the result is written back. Widgets are looked up anew for every command, so the
 * paint flag is the only thing remembered between commands. Panel and file chooser queries are
 * handled before the main window is needed, and many of the others search the topmost overlay
 * before the window. Widgets are read directly, so all of this has to run on the GUI thread.
 */
#ifdef TESSARO_TEST_HOOKS

#include "apps/tessaro/test_probe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

#include "app_core/platform/debug_log.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"

namespace tessaro {
namespace {

// Hidden windows match too, so callers check visibility themselves; null means no such window
// exists.
QWidget* topLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

QWidget* mainWindow() {
    return topLevel("tessaro.mainWindow");
}

// isVisible() stays true for a row scrolled out of its viewport; the empty visible region is what
// rules such a row out.
bool shown(const QWidget* w) {
    return w->isVisible() && !w->visibleRegion().isEmpty();
}

// The topmost open overlay (dialog, menu, sheet) of the window.
QWidget* openDialog(QWidget* window) {
    // No early exit: Qt moves a raised widget to the end of its parent's children, so among
    // sibling overlays the last match is the one on top.
    QWidget* top = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->inherits("VeltoOverlay") && w->isVisible())
            top = w;
    return top;
}

// Reads through the property system, so it needs no knowledge of the class: a missing property
// gives an empty string and the next source is tried.
QString textOf(const QWidget* w) {
    QString text = w->property("text").toString();
    if (text.isEmpty())  // a text view (notes) holds a document instead
        text = w->property("plainText").toString();
    return text.isEmpty() ? w->accessibleName() : text;
}

// The first shown control called `name`; "NAME=TEXT" picks the one of several alike controls
// (the rows of a sheet) whose text is TEXT.
QWidget* visibleNamed(QWidget* root, const QString& name) {
    // Only the first "=" splits: "row=a=b" looks for objects named "row" whose text is "a=b".
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    const QString object = eq < 0 ? name : name.left(eq);
    for (QWidget* w : root->findChildren<QWidget*>(object))
        if (shown(w) && (eq < 0 || textOf(w) == name.mid(eq + 1)))
            return w;
    return nullptr;
}

// Notes the first paint of the main window.
class FirstPaint final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The flag is tested first because the filter sees the whole application's events; after
        // the first paint each one costs a single check.
        if (!painted && event->type() == QEvent::Paint && watched == mainWindow())
            painted = true;
        // False lets the event go on to its widget; true would swallow it.
        return false;
    }
};

// The quick access panel's window: "hidden", "locked" or "open"; with "results", its rows; with
// "active", whether it has the keyboard; with "where NAME", the centre of its visible control.
QString panelAnswer(const QString& arg) {
    QWidget* panel = topLevel("tessaro.quickAccessPanel");
    // Comes before the argument is looked at, so "results" or "where" also answer "hidden" while
    // the panel is away.
    if (!panel || !panel->isVisible())
        return QStringLiteral("hidden");
    if (arg == QLatin1String("results")) {
        const auto* list = panel->findChild<QAbstractItemView*>(QStringLiteral("qa.results"));
        // Without a usable list the answer is empty, the same as for a list with no rows.
        if (!list || !list->isVisible() || !list->model())
            return QString();
        QStringList rows;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            rows << list->model()->index(r, 0).data().toString();
        return rows.join(QLatin1Char('|'));
    }
    if (arg == QLatin1String("active"))
        return panel->isActiveWindow() ? QStringLiteral("yes") : QStringLiteral("no");
    if (arg.startsWith(QLatin1String("text "))) {
        const QWidget* found = visibleNamed(panel, arg.mid(5));
        return found ? textOf(found) : QStringLiteral("none");
    }
    if (arg.startsWith(QLatin1String("where "))) {
        const QWidget* found = visibleNamed(panel, arg.mid(6));
        if (!found)
            return QStringLiteral("none");
        // Global coordinates, ready for a real pointer click: a 100 by 40 control at screen
        // position 300,200 has its local centre at 49,19 and answers "349 219".
        const QPoint centre = found->mapToGlobal(found->rect().center());
        return QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y());
    }
    // The lock state is inferred from the password field being on screen. An argument not matched
    // above ends here as well.
    const QWidget* password = panel->findChild<QWidget*>(QStringLiteral("qa.password"));
    return password && shown(password) ? QStringLiteral("locked") : QStringLiteral("open");
}

QString answer(const QString& line, const FirstPaint& paint) {
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    // Everything after the first space stays together, so names, texts and paths may contain
    // spaces.
    const QString arg = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("panel"))
        return panelAnswer(arg);
    // A file chooser: "active" once it has the keyboard (what is typed goes into it), "open"
    // while it is shown without it, else "none".
    if (command == QLatin1String("filedialog")) {
        QString state = QStringLiteral("none");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->inherits("QFileDialog") || !w->isVisible())
                continue;
            if (w->isActiveWindow())
                return QStringLiteral("active");
            // The loop goes on, since a later chooser may have the keyboard and "active" takes
            // precedence over "open".
            state = QStringLiteral("open");
        }
        return state;
    }
    QWidget* window = mainWindow();
    // Handled before the null check below, so a missing window gives "no" instead of "none". The
    // paint flag never resets, hence the extra visibility test.
    if (command == QLatin1String("ready"))
        return paint.painted && window && window->isVisible() ? QStringLiteral("yes")
                                                              : QStringLiteral("no");
    if (!window)
        return QStringLiteral("none");
    if (command == QLatin1String("window"))
        return window->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden");
    if (command == QLatin1String("location")) {
        QWidget* page = nullptr;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->objectName().startsWith(QLatin1String("page.")) && shown(w))
                page = w;
        // Drops the five characters of "page.", so "page.UnlockPage" answers "UnlockPage".
        return page ? page->objectName().mid(5) : QStringLiteral("none");
    }
    if (command == QLatin1String("dialog")) {
        QWidget* dialog = openDialog(window);
        QWidget* title = dialog ? visibleNamed(dialog, QStringLiteral("confirmTitle")) : nullptr;
        if (!title && dialog)
            title = visibleNamed(dialog, QStringLiteral("dialogTitle"));
        // "untitled" tells an overlay without either title, such as a menu, from no overlay at
        // all.
        return title ? textOf(title) : dialog ? QStringLiteral("untitled") : QStringLiteral("none");
    }
    // One visible control, the open dialog's first: its place, its text, or whether it takes
    // input (a row or button a page turns off while it works).
    if (command == QLatin1String("where") || command == QLatin1String("text") ||
        command == QLatin1String("enabled")) {
        QWidget* found = nullptr;
        if (QWidget* dialog = openDialog(window))
            found = visibleNamed(dialog, arg);
        if (!found)
            found = visibleNamed(window, arg);
        if (!found)
            return QStringLiteral("none");
        if (command == QLatin1String("text"))
            return textOf(found);
        if (command == QLatin1String("enabled"))
            return found->isEnabled() ? QStringLiteral("yes") : QStringLiteral("no");
        const QPoint centre = found->mapToGlobal(found->rect().center());
        return QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y());
    }
    if (command == QLatin1String("fields")) {
        // The editable text fields of the open dialog (else of the window), by name.
        QWidget* root = openDialog(window);
        if (!root)
            root = window;
        QStringList names;
        // Unnamed inputs are left out because a test could not address them. With no match the
        // answer is empty, not "none".
        for (VeltoInput* input : root->findChildren<VeltoInput*>())
            if (shown(input) && !input->options().readOnly && !input->objectName().isEmpty())
                names << input->objectName();
        return names.join(QLatin1Char('|'));
    }
    if (command == QLatin1String("field")) {
        QWidget* root = openDialog(window);
        const auto find = [&](QWidget* in) -> VeltoInput* {
            for (VeltoInput* input : in->findChildren<VeltoInput*>(arg))
                if (shown(input))
                    return input;
            return nullptr;
        };
        VeltoInput* input = root ? find(root) : nullptr;
        if (!input)
            input = find(window);
        // A search bar by its name: the text of its field.
        if (!input)
            for (VeltoSearchBar* bar : window->findChildren<VeltoSearchBar*>(arg))
                if (shown(bar)) {
                    input = bar->input();
                    break;
                }
        // An empty field answers with an empty string here, whereas "text" would fall back to the
        // accessible name.
        return input ? input->text() : QStringLiteral("none");
    }
    if (command == QLatin1String("count")) {
        QWidget* row = visibleNamed(window, QStringLiteral("sidebar.") + arg);
        // The count is read from the row's accessible description, which is empty when the row
        // shows no number.
        return row ? row->accessibleDescription() : QStringLiteral("none");
    }
    // Pages whose way in belongs to a page not in this build yet (a settings row) are opened as
    // that row would open them: pushed onto the page stack.
    if (command == QLatin1String("go")) {
        state::ProviderContainer* c = ProviderScope::find(window);
        if (!c)
            return QStringLiteral("error no state");
        c->read(navigationProvider)->push(arg);
        // "ok" says only that the name was pushed; "location" tells which page is really shown.
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("texts")) {
        QWidget* root = openDialog(window);
        if (!root)
            root = window;
        QStringList texts;
        // The whole argument is the object name here; "=" has no special meaning as it does in
        // visibleNamed.
        for (QWidget* w : root->findChildren<QWidget*>(arg))
            if (shown(w))
                texts << textOf(w);
        return texts.isEmpty() ? QStringLiteral("none") : texts.join(QLatin1Char('|'));
    }
    if (command == QLatin1String("toast")) {
        ToastBody* body = ToastHost::of(window)->current();
        return body && body->isVisible() ? body->message() : QStringLiteral("none");
    }
    // Renders the window with its child widgets, overlays included, but not separate top-level
    // windows such as the quick access panel.
    if (command == QLatin1String("shot"))
        return window->grab().save(arg, "PNG") ? QStringLiteral("ok") : QStringLiteral("error");
    return QStringLiteral("error unknown command");
}

}  // namespace

// Needs an existing QApplication, which owns the filter and the server. Without the environment
// variable nothing is installed.
void startTestProbe() {
    const QString path = qEnvironmentVariable("TESSARO_APP_PROBE");
    if (path.isEmpty())
        return;
    auto* paint = new FirstPaint;
    paint->setParent(qApp);
    qApp->installEventFilter(paint);
    auto* server = new QLocalServer(qApp);
    // Has to be set before listen(), which creates the socket with these access rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a run that did not close it would make listen() fail with the address
    // in use.
    QFile::remove(path);
    if (!server->listen(path)) {
        platform::debugLog(QStringLiteral("[Tessaro] test probe cannot listen at ") + path);
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, paint] {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            // The server owns its sockets until it is destroyed itself; this frees each one as
            // soon as its client leaves.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, paint] {
                // A partial line stays buffered until the rest arrives, and several lines received
                // together are answered in order.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    socket->write(answer(line, *paint).toUtf8() + '\n');
                }
                socket->flush();
            });
        }
    });
}

}  // namespace tessaro

#endif
