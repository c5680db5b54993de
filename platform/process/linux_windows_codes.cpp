/*
 * Translates Linux errno values and fatal signals into the Windows numbers that the launcher's
 * interface promises, through two lookups without state.
 */
#include "platform/process/linux_windows_codes.h"

#include <cerrno>
#include <csignal>

namespace vx::platform {

// An errno without a case, 0 included, becomes 31, so the result is never 0.
std::uint32_t WindowsErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    case ENOMEM:
    // StartSuspendedChild sets EAGAIN when its cloning thread cannot start and ENOMEM when a stack
    // is missing; both read as a lack of resources.
    case EAGAIN:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case ETXTBSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case ENOEXEC:
      return 193;  // ERROR_BAD_EXE_FORMAT
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

// Takes the bare signal number, not a wait status: 11 gives 0xC0000005, while the status 139 (11
// plus the core dump flag 128) would fall through to 1.
std::uint32_t WindowsExitCodeFromSignal(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005u;  // STATUS_ACCESS_VIOLATION
    case SIGILL:
      return 0xC000001Du;  // STATUS_ILLEGAL_INSTRUCTION
    case SIGFPE:
      return 0xC0000094u;  // STATUS_INTEGER_DIVIDE_BY_ZERO
    case SIGABRT:
      return 0xC0000409u;  // STATUS_STACK_BUFFER_OVERRUN, what abort() ends with
    default:
      return 1;
  }
}

}  // namespace vx::platform
