/*
 * Loads shared libraries and looks up their symbols through the dl functions, giving failures back
 * as null or empty values.
 */
#include "SharedLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace SharedLibrary {

void* open(const QString& path, std::string& reason)
{
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // symbols from libraries loaded later.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        reason = why ? why : "";
    }
    return handle;
}

void* symbol(void* library, const char* name)
{
    return ::dlsym(library, name);
}

QString fileOf(void* library, const char* knownSymbol)
{
    Dl_info info{};
    void* address = ::dlsym(library, knownSymbol);
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    return QFile::decodeName(info.dli_fname);
}

void close(void* library)
{
    ::dlclose(library);
}

} // namespace SharedLibrary
