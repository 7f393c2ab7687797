#include "SharedLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace SharedLibrary {

void* open(const QString& path, std::string& reason)
{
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

void close(void* library)
{
    ::dlclose(library);
}

} // namespace SharedLibrary
