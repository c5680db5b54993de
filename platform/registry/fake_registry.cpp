/*
 * Serves registry calls from a tree in memory and lets a test make chosen calls fail. Each Fail
 * method adds a path or name to a set, which the matching operation checks before it reaches the
 * tree, so a forced failure changes nothing. One mutex guards the sets and the tree together.
 */
#include "platform/registry/fake_registry.h"

namespace vx::platform {

void FakeRegistry::FailCreateKey(std::string_view path) {
  std::lock_guard lock(mutex_);
  // Nothing removes an entry again, so the failure lasts as long as this object.
  failCreate_.emplace(path);
}

void FakeRegistry::FailSetValue(std::string_view name) {
  std::lock_guard lock(mutex_);
  failSet_.emplace(name);
}

void FakeRegistry::FailSubkeyNames(std::string_view path) {
  std::lock_guard lock(mutex_);
  failList_.emplace(path);
}

void FakeRegistry::FailDeleteKey(std::string_view path) {
  std::lock_guard lock(mutex_);
  failDelete_.emplace(path);
}

RegistryStatus FakeRegistry::CreateKey(RegistryRoot root, std::string_view path,
                                       KeyVolatility volatility) {
  std::lock_guard lock(mutex_);
  // The root is not part of the match, so an armed path fails under both roots.
  if (failCreate_.count(path)) return RegistryStatus::AccessDenied;
  return tree_.CreateKey(root, path, volatility);
}

std::optional<std::vector<std::string>> FakeRegistry::SubkeyNames(RegistryRoot root,
                                                                  std::string_view path) {
  std::lock_guard lock(mutex_);
  if (failList_.count(path)) return std::nullopt;
  return tree_.SubkeyNames(root, path);
}

std::optional<RegistryValue> FakeRegistry::GetValue(RegistryRoot root, std::string_view path,
                                                    std::string_view name) {
  std::lock_guard lock(mutex_);
  return tree_.GetValue(root, path, name);
}

RegistryStatus FakeRegistry::SetValue(RegistryRoot root, std::string_view path,
                                      std::string_view name, const RegistryValue& value) {
  std::lock_guard lock(mutex_);
  // Only the value name is compared, so the failure applies in every key.
  if (failSet_.count(name)) return RegistryStatus::AccessDenied;
  return tree_.SetValue(root, path, name, value);
}

RegistryStatus FakeRegistry::DeleteKey(RegistryRoot root, std::string_view path) {
  std::lock_guard lock(mutex_);
  if (failDelete_.count(path)) return RegistryStatus::AccessDenied;
  return tree_.DeleteKey(root, path);
}

}  // namespace vx::platform
