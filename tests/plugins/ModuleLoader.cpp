#include "ModuleLoader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pelvar_plugin_test {

#ifdef _WIN32

void* OpenModule(const std::string& path, std::string* error) {
    // The build names files by their path on the build machine; under Wine that tree is
    // drive Z:, and Windows wants backslashes.
    std::string windowsPath = path;
    if (!windowsPath.empty() && windowsPath[0] == '/') windowsPath = "Z:" + windowsPath;
    for (char& c : windowsPath) {
        if (c == '/') c = '\\';
    }
    HMODULE module = LoadLibraryA(windowsPath.c_str());
    if (!module)
        *error = "LoadLibrary failed for " + windowsPath + ", error " +
                 std::to_string(static_cast<unsigned long>(GetLastError()));
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

#else

void* OpenModule(const std::string& path, std::string* error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) *error = dlerror();
    return module;
}

void* FindSymbol(void* module, const char* name) {
    return dlsym(module, name);
}

#endif

}  // namespace pelvar_plugin_test
