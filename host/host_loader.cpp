/* host_loader.cpp: the host program's plug-in loader (host_plugin_;
 * host/host_loader.h), over the platform's run-time loader. */
#include "host_loader.h"

#include "kplat_dl.h"

bool host_plugin_open(HostPlugin *plugin, const char *path, std::string *error)
{
    char reason[512];
    plugin->handle = kplat_dl_open(path, reason, sizeof reason);
    if (plugin->handle == nullptr) {
        *error = reason;
        return false;
    }
    return true;
}

void *host_plugin_symbol(const HostPlugin *plugin, const char *name)
{
    return kplat_dl_symbol(plugin->handle, name);
}

void host_plugin_close(HostPlugin *plugin)
{
    kplat_dl_close(plugin->handle);
    plugin->handle = nullptr;
}
