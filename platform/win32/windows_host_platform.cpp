/*
 * Hands the owned services to platform_, which is declared after them and so is built last and
 * destroyed first.
 */
#include "platform/win32/windows_host_platform.h"

namespace vx::host {

WindowsHostPlatform::WindowsHostPlatform()
    : platform_{files_,        dataProtection_, registry_,    adapters_,
                devices_,      resolverCache_,  shellFolders_, processInfo_,
                clock_,        processes_,      changes_,      environment_,
                dnsRuleLock_} {}

}  // namespace vx::host
