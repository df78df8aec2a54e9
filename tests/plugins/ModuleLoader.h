// Loads a plugin binary as hosts do (dlopen on Linux, LoadLibrary on Windows) and finds its
// entry points. Modules stay loaded until the process ends, as in most hosts.
#ifndef PELVAR_TESTS_PLUGINS_MODULELOADER_H
#define PELVAR_TESTS_PLUGINS_MODULELOADER_H

#include <string>

namespace pelvar_plugin_test {

// Null when the binary cannot be loaded; `error` then says why.
void* OpenModule(const std::string& path, std::string* error);
// Null when the module has no such symbol.
void* FindSymbol(void* module, const char* name);

}  // namespace pelvar_plugin_test

#endif
