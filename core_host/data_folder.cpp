/*
 * Picks the place for the host's data folder and returns it held. The local application data
 * folder is tried first, and the temporary folder comes second, only when the first cannot be
 * looked up or is missing. Other refusals end the search at once with a DataFolderError. Its text
 * joins the refused path with the words for the refusal, so one line tells both where and why.
 */
#include "core_host/data_folder.h"

#include "platform/console/console_log.h"

namespace vx::host {
std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // In C++20 u8string() holds char8_t, which std::string does not take directly; the iterator pair
  // copies it unit by unit and leaves the bytes as they are.
  return std::string(text.begin(), text.end());
}

std::string FolderRefusalText(const platform::HeldFolderResult& refused) {
  const std::string reason = platform::ErrorText(refused.error);
  switch (refused.refusal) {
    // Without a refusal to name, the system's error text alone is returned below.
    case platform::FolderRefusal::None:
      break;
    case platform::FolderRefusal::CannotCreate:
      return "it is missing and could not be made: " + reason;
    case platform::FolderRefusal::CannotEnter:
      return "it exists but cannot be entered: " + reason;
    case platform::FolderRefusal::Link:
      return "it is a link";
    case platform::FolderRefusal::NotAFolder:
      return "it is not a folder";
    case platform::FolderRefusal::NotOurs:
      return "it belongs to another user";
    case platform::FolderRefusal::CannotTighten:
      return "others' access to it could not be taken away: " + reason;
    case platform::FolderRefusal::Remote:
      return "it lies on another computer, which decides who may change it";
    case platform::FolderRefusal::InUseElsewhere:
      return "another program has it open to move or remove it";
    case platform::FolderRefusal::Missing:
      return "it does not exist";
    case platform::FolderRefusal::NotUsersOwn:
      return "it is not the user's own folder, so nothing is made in it";
  }
  return reason;
}

std::shared_ptr<platform::HeldFolder> OpenDataFolder(const HostPlatform& platform) {
  constexpr std::string_view kName = "Veltrix";
  std::string missing;  // why the local application data folder was passed over
  if (std::optional<std::filesystem::path> local = platform.shellFolders.LocalAppDataFolder()) {
    platform::HeldFolderResult held =
        platform.files.HoldPrivateDirectoryInUsersFolder(*local, kName);
    if (held.folder) return held.folder;
    // As the shell does when the folder it names is missing: the temporary folder stands in.
    if (held.refusal != platform::FolderRefusal::Missing) {
      // A folder that is there but refused, such as a link or another user's, stops the search
      // here; the data does not move to the temporary folder.
      throw DataFolderError(PathText(held.at) + ": " + FolderRefusalText(held));
    }
    // Ends in "; " because a later failure is appended: "<local path>: it does not exist;
    // <temporary path>: it is a link".
    missing = PathText(held.at) + ": " + FolderRefusalText(held) + "; ";
  }
  const std::optional<std::filesystem::path> temp = platform.shellFolders.TempFolder();
  if (!temp) {
    // `missing` is empty here only if the local folder's lookup gave nothing: a successful lookup
    // has returned, thrown or filled it.
    throw DataFolderError(missing.empty()
                              ? "neither the local application data folder nor the temporary "
                                "folder could be looked up"
                              : missing + "the temporary folder could not be looked up");
  }
  platform::HeldFolderResult held = platform.files.HoldPrivateDirectoryInUsersFolder(*temp, kName);
  if (!held.folder) {
    throw DataFolderError(missing + PathText(held.at) + ": " + FolderRefusalText(held));
  }
  return held.folder;
}

}  // namespace vx::host
