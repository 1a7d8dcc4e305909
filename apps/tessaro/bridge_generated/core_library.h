#pragma once

// Where the bridge looks for the core's entry points. Both UI instances pass
// the running process, into which the host executable links the core; tests
// pass a fake core's own symbol table.

#include <QString>
#include <functional>

namespace bridge {

class CoreLibrary {
public:
    using Resolver = std::function<void*(const char* symbol)>;

    // The symbols of the running process (dlsym with RTLD_DEFAULT).
    static CoreLibrary runningProcess();

    // `description` names the library in error messages.
    CoreLibrary(QString description, Resolver resolver);

    // nullptr when the library has no such symbol.
    void* symbol(const char* name) const { return _resolver(name); }
    const QString& description() const { return _description; }

private:
    QString _description;
    Resolver _resolver;
};

}  // namespace bridge
