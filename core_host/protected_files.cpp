/*
 * Seals text with the data protection service and stores it as one file, and reads it back the
 * same way. Both directions check the size before they call the service. Failures are thrown as
 * ProtectedFileError, save for a failed size query, which throws filesystem_error.
 */
#include "core_host/protected_files.h"

#include "platform/console/console_log.h"

namespace vx::host {
namespace {

constexpr std::string_view kDescription = "Veltrix settings";

std::string ReasonText(const std::error_code& cause) {
  if (!cause) return "the system gave no reason";
  return platform::ErrorText(cause) + " (" + std::to_string(cause.value()) + ")";
}

}  // namespace

std::optional<std::string> ReadProtectedFile(const HostPlatform& platform,
                                             platform::HeldFolder& folder, std::string_view name) {
  auto kind = folder.Query(name);
  if (!kind) throw ProtectedFileError("Protected settings unavailable");
  // The only case answered with nothing: a file that exists but cannot be used throws, so absent
  // and unreadable settings stay apart.
  if (*kind == platform::PathKind::Missing) return std::nullopt;

  auto size = folder.FileSize(name);
  if (!size) {
    throw std::filesystem::filesystem_error("file_size", folder.Path() / std::string(name),
                                            std::make_error_code(std::errc::io_error));
  }
  if (*size == 0 || *size > kMaxProtectedFileSize) {
    throw ProtectedFileError("Invalid protected settings");
  }

  // The limit is passed again because the file may have grown since its size was asked; one
  // emptied meanwhile is caught by the empty check.
  auto blob = folder.ReadRegularFile(name, kMaxProtectedFileSize);
  if (!blob || blob->empty()) throw ProtectedFileError("Could not read protected settings");

  auto plaintext = platform.dataProtection.Unprotect(*blob);
  if (!plaintext) throw ProtectedFileError("Could not unlock protected settings");
  return plaintext;
}

void WriteProtectedFile(const HostPlatform& platform, platform::HeldFolder& folder,
                        std::string_view name, std::string_view plaintext) {
  // 4 MiB of text against 8 MiB for the file leaves room for what sealing adds.
  if (plaintext.size() > kMaxProtectedPlaintext) throw ProtectedFileError("Settings too large");

  auto blob = platform.dataProtection.Protect(plaintext, kDescription);
  if (!blob) throw ProtectedFileError("Could not protect settings");

  // The process id keeps two hosts from sharing a temporary file: process 1234 writes
  // "preferences.dpapi.pending-1234".
  const std::string temporary =
      std::string(name) + ".pending-" + std::to_string(platform.processInfo.CurrentProcessId());
  std::error_code cause;
  switch (platform::ReplaceFileAtomically(folder, name, temporary, *blob, &cause)) {
    case platform::ReplaceStatus::Replaced:
      return;
    case platform::ReplaceStatus::CreateFailed:
      throw ProtectedFileError("Could not save protected settings: " + ReasonText(cause));
    case platform::ReplaceStatus::CommitFailed:
      throw ProtectedFileError("Could not commit protected settings: " + ReasonText(cause));
  }
}

}  // namespace vx::host
