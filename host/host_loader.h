/* host_loader.h: the host program's plug-in loader (host/host_loader.cpp):
 * a plug-in is opened by path, its entry points found by name, and closed.
 * LoadLibraryA/GetProcAddress/FreeLibrary in the Windows build, dlopen with
 * RTLD_LOCAL on POSIX, so two loaded plug-ins never share symbols. */
#ifndef HOST_LOADER_H
#define HOST_LOADER_H

#include <string>

struct HostPlugin {
    void *handle = nullptr;
};

/* Opens the plug-in at path.  false with the system's reason in *error. */
bool host_plugin_open(HostPlugin *plugin, const char *path, std::string *error);

/* The address of the exported name, or nullptr. */
void *host_plugin_symbol(const HostPlugin *plugin, const char *name);

/* Closes the plug-in; a closed one is accepted. */
void host_plugin_close(HostPlugin *plugin);

#endif
