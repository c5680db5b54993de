#include "platform/registry/linux_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>

#include "bounded_input/bounded_file.h"
#include "bounded_input/bounded_json.h"
#include "platform/console/console_log.h"
#include "platform/files/linux_file_system.h"
#include "platform/files/linux_lock_file.h"

namespace vx::platform {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kFormat = 1;
constexpr RegistryRoot kRoots[] = {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser};

const char* RootName(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string ToHex(const std::vector<std::uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (auto byte : data) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::invalid_argument("bad hex");
  };
  if (hex.size() % 2) throw std::invalid_argument("bad hex");
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    data.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return data;
}

// Writes the node with its values and the subkeys of the wanted volatility; in a volatile branch
// every key is volatile.
Json NodeToJson(const RegistryKeyNode& node, bool volatileBranch) {
  Json values = Json::array();
  for (const auto& [name, value] : node.values) {
    values.push_back({{"name", name},
                      {"type", static_cast<std::uint32_t>(value.type)},
                      {"data", ToHex(value.data)}});
  }
  Json subkeys = Json::array();
  for (const auto& [name, child] : node.subkeys) {
    if (child.isVolatile == volatileBranch) subkeys.push_back(NodeToJson(child, volatileBranch));
  }
  // Moved in, not copied: an initializer list would copy the whole subtree at every level.
  Json json = Json::object();
  json["name"] = node.name;
  json["values"] = std::move(values);
  json["subkeys"] = std::move(subkeys);
  return json;
}

// `depth` is the node's level below its root. A hive nested deeper than any key can be is damaged;
// refusing it here also keeps this recursion, and every later one over the tree, shallow.
RegistryKeyNode NodeFromJson(const Json& json, bool isVolatile, std::size_t depth) {
  if (depth > kMaxKeyDepth) {
    throw std::length_error("keys nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
  }
  RegistryKeyNode node{isVolatile, json.at("name").get<std::string>(), {}, {}};
  for (const auto& value : json.at("values")) {
    node.values.emplace(
        value.at("name").get<std::string>(),
        RegistryValue{static_cast<RegistryValueType>(value.at("type").get<std::uint32_t>()),
                      FromHex(value.at("data").get<std::string>())});
  }
  for (const auto& child : json.at("subkeys")) {
    RegistryKeyNode sub = NodeFromJson(child, isVolatile, depth + 1);
    std::string name = sub.name;
    node.subkeys.emplace(std::move(name), std::move(sub));
  }
  return node;
}

// The top keys of every volatile branch, with the path of their persistent parent.
void CollectVolatile(const RegistryKeyNode& node, RegistryRoot root, const std::string& path,
                     Json& out) {
  for (const auto& [name, child] : node.subkeys) {
    if (child.isVolatile) {
      out.push_back({{"root", RootName(root)}, {"parent", path}, {"key", NodeToJson(child, true)}});
    } else {
      CollectVolatile(child, root, path.empty() ? child.name : path + "\\" + child.name, out);
    }
  }
}

// Two levels of JSON per key (the key and its list of subkeys), and a few around the roots.
Json DecodeHive(const std::string& text) {
  std::optional<Json> hive =
      decodeBoundedJson<Json>(text, {.maxDepth = 2 * static_cast<int>(kMaxKeyDepth) + 8});
  if (!hive) throw std::invalid_argument("no JSON, or keys nested deeper than any can be");
  return std::move(*hive);
}

// Far more than any hive of this program holds; a larger one is damaged.
constexpr std::uintmax_t kMaxHiveBytes = 64u << 20;

std::optional<std::string> ReadText(const std::filesystem::path& file, bool& failed) {
  BoundedFile read = readBoundedFile(file, kMaxHiveBytes, OutsideFile::Links::refuse);
  if (read.status == BoundedFile::Status::missing) return std::nullopt;
  if (read.status != BoundedFile::Status::read) {
    failed = true;
    const std::string why = read.status == BoundedFile::Status::tooLarge
                                ? "larger than " + std::to_string(kMaxHiveBytes) + " bytes"
                                : read.why;
    ConsoleLine("[registry]", "the hive " + file.string() + " cannot be read (" + why +
                                  "): every call fails until it can");
    return std::nullopt;
  }
  return std::move(read.bytes);
}

bool WriteText(const std::filesystem::path& file, const std::string& text) {
  if (EnsurePrivateDirectoryAt(file.parent_path())) return false;
  LinuxFileSystem files;
  std::filesystem::path temporary = file;
  temporary += ".tmp-" + std::to_string(::getpid());
  return ReplaceFileAtomically(files, file, temporary, text) == ReplaceStatus::Replaced;
}

}  // namespace

// One call's view of the registry: holds the lock, loads both hives, and saves them again when
// the call changed something.
class LinuxRegistry::Session {
 public:
  explicit Session(LinuxRegistry& owner) : owner_(owner), lock_(owner.mutex_) {
    ok_ = TakeFileLock() && Load();
  }

  ~Session() {
    if (lockFd_ >= 0) ::close(lockFd_);
  }

  bool ok() const { return ok_; }
  RegistryTree& tree() { return tree_; }

  // Writes only the hive whose content changed, so a change of volatile keys never rewrites the
  // persistent hive and the other way round.
  RegistryStatus Save() {
    auto [persistentText, volatileText] = Dump();
    if (persistentText != loadedPersistent_ &&
        !WriteText(owner_.files_.persistentHive, persistentText)) {
      return RegistryStatus::StorageFailed;
    }
    if (volatileText != loadedVolatile_) {
      if (!owner_.files_.volatileHive) {
        owner_.memoryVolatile_ = volatileText;
      } else if (!WriteText(*owner_.files_.volatileHive, volatileText)) {
        return RegistryStatus::StorageFailed;
      }
    }
    return RegistryStatus::Ok;
  }

 private:
  // Another program (another instance of this one, say) may hold the lock for any time: the wait
  // is bounded, and once a wait has run out the later calls try once until the lock is taken
  // again, so a holder that never lets go costs one wait, not one per call.
  bool TakeFileLock() {
    std::filesystem::path lockFile = owner_.files_.persistentHive;
    lockFile += ".lock";
    if (const std::error_code error = EnsurePrivateDirectoryAt(lockFile.parent_path())) {
      ConsoleLine("[registry]", "cannot prepare the folder of " + lockFile.string() + ": " + error.message());
      return false;
    }
    std::string failure;
    lockFd_ = OpenLockFile(lockFile, failure).release();
    if (lockFd_ < 0) {
      ConsoleLine("[registry]", failure);
      return false;
    }
    const std::uint64_t start = owner_.clock_.TickCountMs();
    const bool wait = owner_.waits_ && !owner_.lockWaitRanOut_;
    for (;;) {
      if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        owner_.lockWaitRanOut_ = false;
        return true;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        ConsoleLine("[registry]", "cannot lock " + lockFile.string() + ": " +
                                      std::generic_category().message(errno));
        return false;
      }
      if (!wait || owner_.clock_.TickCountMs() - start >= static_cast<std::uint64_t>(kLockWait.count())) break;
      owner_.clock_.Sleep(kLockRetry);
    }
    if (wait) {
      owner_.lockWaitRanOut_ = true;
      ConsoleLine("[registry]", "the lock " + lockFile.string() + " stayed held by another program for " +
                                    std::to_string(kLockWait.count()) + " ms; the call fails");
    } else {
      ConsoleLine("[registry]", "the lock " + lockFile.string() + " is still held by another program; the call fails");
    }
    return false;
  }

  bool Load() {
    bool failed = false;
    auto persistentText = ReadText(owner_.files_.persistentHive, failed);
    std::optional<std::string> volatileText;
    if (owner_.files_.volatileHive) {
      volatileText = ReadText(*owner_.files_.volatileHive, failed);
    } else if (!owner_.memoryVolatile_.empty()) {
      volatileText = owner_.memoryVolatile_;
    }
    if (failed) return false;
    try {
      if (persistentText) {
        Json persistent = DecodeHive(*persistentText);
        if (persistent.at("format") != kFormat) return false;
        for (RegistryRoot root : kRoots) {
          if (persistent.contains(RootName(root))) {
            RegistryKeyNode node = NodeFromJson(persistent.at(RootName(root)), false, 0);
            tree_.Root(root).values = std::move(node.values);
            tree_.Root(root).subkeys = std::move(node.subkeys);
          }
        }
      }
      if (volatileText) {
        Json branches = DecodeHive(*volatileText);
        if (branches.at("format") != kFormat) return false;
        for (const auto& branch : branches.at("keys")) Graft(branch);
      }
    } catch (const std::exception& e) {
      // A damaged hive is never overwritten: every call fails until it is repaired.
      ConsoleLine("[registry]", "the hives of " + owner_.files_.persistentHive.string() +
                                    " are damaged (" + e.what() +
                                    "): every call fails until they are repaired");
      return false;
    }
    std::tie(loadedPersistent_, loadedVolatile_) = Dump();
    return true;
  }

  std::pair<std::string, std::string> Dump() {
    Json persistent = {{"format", kFormat}};
    Json branches = Json::array();
    for (RegistryRoot root : kRoots) {
      persistent[RootName(root)] = NodeToJson(tree_.Root(root), false);
      CollectVolatile(tree_.Root(root), root, "", branches);
    }
    return {persistent.dump(), Json{{"format", kFormat}, {"keys", branches}}.dump()};
  }

  void Graft(const Json& branch) {
    const RegistryRoot root = branch.at("root") == RootName(RegistryRoot::LocalMachine)
                                  ? RegistryRoot::LocalMachine
                                  : RegistryRoot::CurrentUser;
    auto parts = SplitKeyPath(branch.at("parent").get<std::string>());
    if (!parts) return;
    RegistryKeyNode* node = &tree_.Root(root);
    for (const auto& part : *parts) {
      auto it = node->subkeys.find(part);
      // The persistent parent is gone (the hive file was replaced): the branch has no home.
      if (it == node->subkeys.end()) return;
      node = &it->second;
    }
    RegistryKeyNode child = NodeFromJson(branch.at("key"), true, parts->size() + 1);
    std::string name = child.name;
    node->subkeys.insert_or_assign(std::move(name), std::move(child));
  }

  LinuxRegistry& owner_;
  std::lock_guard<std::mutex> lock_;
  int lockFd_ = -1;
  bool ok_ = false;
  RegistryTree tree_;
  std::string loadedPersistent_;
  std::string loadedVolatile_;
};

LinuxRegistry::LinuxRegistry(LinuxRegistryFiles files, Clock* clock)
    : files_(std::move(files)), clock_(clock ? *clock : ownClock_) {}

void LinuxRegistry::WaitForOtherPrograms(bool wait) {
  std::lock_guard lock(mutex_);
  waits_ = wait;
}

RegistryStatus LinuxRegistry::CreateKey(RegistryRoot root, std::string_view path,
                                        KeyVolatility volatility) {
  Session session(*this);
  if (!session.ok()) return RegistryStatus::StorageFailed;
  RegistryStatus status = session.tree().CreateKey(root, path, volatility);
  return status == RegistryStatus::Ok ? session.Save() : status;
}

std::optional<std::vector<std::string>> LinuxRegistry::SubkeyNames(RegistryRoot root,
                                                                   std::string_view path) {
  Session session(*this);
  if (!session.ok()) return std::nullopt;
  return session.tree().SubkeyNames(root, path);
}

std::optional<RegistryValue> LinuxRegistry::GetValue(RegistryRoot root, std::string_view path,
                                                     std::string_view name) {
  Session session(*this);
  if (!session.ok()) return std::nullopt;
  return session.tree().GetValue(root, path, name);
}

RegistryStatus LinuxRegistry::SetValue(RegistryRoot root, std::string_view path,
                                       std::string_view name, const RegistryValue& value) {
  Session session(*this);
  if (!session.ok()) return RegistryStatus::StorageFailed;
  RegistryStatus status = session.tree().SetValue(root, path, name, value);
  return status == RegistryStatus::Ok ? session.Save() : status;
}

RegistryStatus LinuxRegistry::DeleteKey(RegistryRoot root, std::string_view path) {
  Session session(*this);
  if (!session.ok()) return RegistryStatus::StorageFailed;
  RegistryStatus status = session.tree().DeleteKey(root, path);
  return status == RegistryStatus::Ok ? session.Save() : status;
}

}  // namespace vx::platform
