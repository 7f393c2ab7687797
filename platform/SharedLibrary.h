#pragma once

#include <QString>

#include <string>

// A shared library loaded at run time (dlopen, LoadLibrary) and its entry points.
namespace SharedLibrary {

// Loads the library from a path, or by bare file name through the system's search. Null when it
// cannot, with the system's reason in reason.
void* open(const QString& path, std::string& reason);
// The entry point's address, null when the library lacks it.
void* symbol(void* library, const char* name);
// The file the loaded library came from (the system's search resolved a bare name to it);
// empty when the system cannot tell.
QString fileOf(void* library, const char* knownSymbol);
void close(void* library);

} // namespace SharedLibrary
