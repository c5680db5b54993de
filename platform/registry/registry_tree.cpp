/*
 * Applies the registry rules to two in-memory trees, one for each stored root. A path is split
 * into components and walked from the root node through nested ordered maps. A call on the classes
 * root first resolves to a stored root and path and then calls itself with them, so the rest of
 * each method deals with stored roots only. Nothing here takes a lock; callers that share a tree
 * between threads must serialize their calls.
 */
#include "platform/registry/registry_tree.h"

#include <algorithm>
#include <utility>

namespace vx::platform {
namespace {

// Windows limits a key name to 255 characters and a value name to 16383.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// Folds ASCII letters only; other bytes, including those of multi-byte UTF-8, pass unchanged.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Neither of "Software" and "SOFTWARE" is less than the other, so the maps treat them as one key.
// The unsigned casts keep bytes above 0x7f after ASCII even where char is signed.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(Fold(x)) < static_cast<unsigned char>(Fold(y));
  });
}

// An empty path gives an empty list, which stands for the root itself, while nullopt means a
// malformed path. For example A\B gives A and B, but \A and A\\B fail on their empty component.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    // The depth is tested before the append, so 512 components pass and a 513th fails.
    if (part.empty() || part.size() > kMaxKeyNameLength || parts.size() == kMaxKeyDepth) {
      return std::nullopt;
    }
    parts.emplace_back(part);
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Every root but LocalMachine gives the current user's node, so ClassesRoot has to go through
// Resolve first.
RegistryKeyNode& RegistryTree::Root(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? localMachine_ : currentUser_;
}

const RegistryKeyNode& RegistryTree::Root(RegistryRoot root) const {
  return root == RegistryRoot::LocalMachine ? localMachine_ : currentUser_;
}

// The user's branch is probed for the whole key, not just its parent. A class key that exists in
// neither place therefore resolves to the machine root, and that is where CreateKey makes it.
std::pair<RegistryRoot, std::string> RegistryTree::Resolve(RegistryRoot root,
                                                           std::string_view path) const {
  if (root != RegistryRoot::ClassesRoot) return {root, std::string(path)};
  const std::string suffix = path.empty() ? "" : "\\" + std::string(path);
  std::string user = "Software\\Classes" + suffix;
  if (Find(RegistryRoot::CurrentUser, user)) return {RegistryRoot::CurrentUser, user};
  return {RegistryRoot::LocalMachine, "SOFTWARE\\Classes" + suffix};
}

// Null for a malformed path as well as for a missing key; an empty path gives the root node. Map
// nodes do not move, so the pointer holds until that key or one above it is erased.
const RegistryKeyNode* RegistryTree::Find(RegistryRoot root, std::string_view path) const {
  auto parts = SplitKeyPath(path);
  if (!parts) return nullptr;
  const RegistryKeyNode* node = &Root(root);
  for (const auto& part : *parts) {
    auto it = node->subkeys.find(part);
    if (it == node->subkeys.end()) return nullptr;
    node = &it->second;
  }
  return node;
}

// Shares the const walk; this object is not const here, so casting the const away again is well
// defined.
RegistryKeyNode* RegistryTree::Find(RegistryRoot root, std::string_view path) {
  return const_cast<RegistryKeyNode*>(std::as_const(*this).Find(root, path));
}

RegistryStatus RegistryTree::CreateKey(RegistryRoot root, std::string_view path,
                                       KeyVolatility volatility) {
  if (root == RegistryRoot::ClassesRoot) {
    auto [stored, storedPath] = Resolve(root, path);
    return CreateKey(stored, storedPath, volatility);
  }
  auto parts = SplitKeyPath(path);
  if (!parts || parts->empty()) return RegistryStatus::InvalidName;
  const bool wantVolatile = volatility == KeyVolatility::Volatile;
  // Check the whole path before creating anything, so a refusal leaves no half-made branch.
  const RegistryKeyNode* probe = &Root(root);
  // Counts the leading components that already exist; probe ends at the deepest of them.
  std::size_t existing = 0;
  for (; existing < parts->size(); ++existing) {
    auto it = probe->subkeys.find((*parts)[existing]);
    if (it == probe->subkeys.end()) break;
    probe = &it->second;
  }
  // Refuses only when something would have to be created. With a volatile A, a persistent request
  // for A\B stops at existing = 1 of 2 and fails, while one for A itself has nothing to create and
  // succeeds.
  if (existing < parts->size() && probe->isVolatile && !wantVolatile) {
    return RegistryStatus::ChildMustBeVolatile;
  }
  RegistryKeyNode* node = &Root(root);
  for (const auto& part : *parts) {
    auto it = node->subkeys.find(part);
    if (it == node->subkeys.end()) {
      // Each missing level gets the requested volatility and records its own spelling; levels that
      // exist are passed through unchanged.
      it = node->subkeys.emplace(part, RegistryKeyNode{wantVolatile, part, {}, {}}).first;
    }
    node = &it->second;
  }
  return RegistryStatus::Ok;
}

std::optional<std::vector<std::string>> RegistryTree::SubkeyNames(RegistryRoot root,
                                                                  std::string_view path) const {
  if (root == RegistryRoot::ClassesRoot) {
    auto [stored, storedPath] = Resolve(root, path);
    return SubkeyNames(stored, storedPath);
  }
  const RegistryKeyNode* node = Find(root, path);
  if (!node) return std::nullopt;
  std::vector<std::string> names;
  // Names come out in the map's case-folded order, not in order of creation.
  for (const auto& [key, child] : node->subkeys) names.push_back(child.name);
  return names;
}

std::optional<RegistryValue> RegistryTree::GetValue(RegistryRoot root, std::string_view path,
                                                    std::string_view name) const {
  if (root == RegistryRoot::ClassesRoot) {
    auto [stored, storedPath] = Resolve(root, path);
    return GetValue(stored, storedPath, name);
  }
  const RegistryKeyNode* node = Find(root, path);
  if (!node) return std::nullopt;
  auto it = node->values.find(name);
  if (it == node->values.end()) return std::nullopt;
  return it->second;
}

RegistryStatus RegistryTree::SetValue(RegistryRoot root, std::string_view path,
                                      std::string_view name, const RegistryValue& value) {
  if (root == RegistryRoot::ClassesRoot) {
    auto [stored, storedPath] = Resolve(root, path);
    return SetValue(stored, storedPath, name, value);
  }
  if (name.size() > kMaxValueNameLength) return RegistryStatus::InvalidName;
  RegistryKeyNode* node = Find(root, path);
  // A missing key is reported, not created, so CreateKey must come first. The root nodes
  // themselves take no values.
  if (!node || node == &Root(root)) return RegistryStatus::NotFound;
  // Replaces type and data together; a name that already exists keeps its first spelling.
  node->values.insert_or_assign(std::string(name), value);
  return RegistryStatus::Ok;
}

RegistryStatus RegistryTree::DeleteKey(RegistryRoot root, std::string_view path) {
  if (root == RegistryRoot::ClassesRoot) {
    auto [stored, storedPath] = Resolve(root, path);
    return DeleteKey(stored, storedPath);
  }
  auto parts = SplitKeyPath(path);
  if (!parts) return RegistryStatus::InvalidName;
  if (parts->empty()) return RegistryStatus::AccessDenied;
  // The walk stops at the parent, because the erase needs the map that holds the leaf.
  const std::string leaf = parts->back();
  parts->pop_back();
  RegistryKeyNode* parent = &Root(root);
  for (const auto& part : *parts) {
    auto it = parent->subkeys.find(part);
    if (it == parent->subkeys.end()) return RegistryStatus::NotFound;
    parent = &it->second;
  }
  auto it = parent->subkeys.find(leaf);
  if (it == parent->subkeys.end()) return RegistryStatus::NotFound;
  // Only subkeys block the deletion; values go with the key.
  if (!it->second.subkeys.empty()) return RegistryStatus::AccessDenied;
  parent->subkeys.erase(it);
  return RegistryStatus::Ok;
}

}  // namespace vx::platform
