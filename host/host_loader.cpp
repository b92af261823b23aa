/* host_loader.cpp: the host program's plug-in loader (host_plugin_;
 * host/host_loader.h). */
#include "host_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

bool host_plugin_open(HostPlugin *plugin, const char *path, std::string *error)
{
    plugin->handle = nullptr;
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path);
    if (h == NULL) {
        *error = "LoadLibraryA failed with error " + std::to_string((unsigned long)GetLastError());
        return false;
    }
    plugin->handle = (void *)h;
#else
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        *error = why ? why : "dlopen failed";
        return false;
    }
    plugin->handle = h;
#endif
    return true;
}

void *host_plugin_symbol(const HostPlugin *plugin, const char *name)
{
    if (plugin->handle == nullptr) return nullptr;
#if defined(_WIN32)
    return (void *)GetProcAddress((HMODULE)plugin->handle, name);
#else
    return dlsym(plugin->handle, name);
#endif
}

void host_plugin_close(HostPlugin *plugin)
{
    if (plugin->handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary((HMODULE)plugin->handle);
#else
    dlclose(plugin->handle);
#endif
    plugin->handle = nullptr;
}
