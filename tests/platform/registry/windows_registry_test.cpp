// The system registry through WindowsRegistry, under a key of its own per test.

#include <gtest/gtest.h>
#include <windows.h>

#include <random>

#include "platform/registry/windows_registry.h"

namespace vx::platform {
namespace {

constexpr auto HKCU = RegistryRoot::CurrentUser;

// A fresh branch under HKCU\Software, removed (with everything below it) afterwards.
struct Branch {
  // The random number keeps runs from meeting in one branch. Only the name is made here; the key
  // appears with a test's first CreateKey.
  Branch() : path("Software\\VeltrixTests\\" + std::to_string(std::random_device{}())) {}
  // Widening byte by byte is right only because the path is plain ASCII.
  ~Branch() { ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(path.begin(), path.end()).c_str()); }
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
  std::string path;
};

TEST(WindowsRegistry, TypedValuesRoundTripAsWindowsStoresThem) {
  Branch branch;
  WindowsRegistry registry;
  ASSERT_EQ(registry.CreateKey(HKCU, branch / "Rule", KeyVolatility::Persistent), RegistryStatus::Ok);
  // The empty binary value checks that no data is told apart from no value.
  const std::vector<std::pair<std::string, RegistryValue>> values = {
      {"Name", MultiStringValue({"."})},
      {"GenericDNSServers", StringValue("10.0.0.1;2001:db8::53")},
      {"Version", DwordValue(2)},
      {"Comment", StringValue("Ключ")},
      {"Empty", RegistryValue{RegistryValueType::Binary, {}}},
  };
  for (const auto& [name, value] : values) {
    EXPECT_EQ(registry.SetValue(HKCU, branch / "Rule", name, value), RegistryStatus::Ok) << name;
  }
  // Read back only after all were written, so a value that disturbed another would show. The key
  // is asked for as "rule" though it was made as "Rule".
  for (const auto& [name, value] : values) {
    EXPECT_EQ(registry.GetValue(HKCU, branch / "rule", name), value) << "case-blind: " << name;
  }
  EXPECT_EQ(registry.GetValue(HKCU, branch / "Rule", "Name")->data.size(), 6u)
      << "\".\" then two NULs, in UTF-16";
  EXPECT_EQ(registry.GetValue(HKCU, branch / "Rule", "Missing"), std::nullopt);
  // Setting a value must not make its key on the way.
  EXPECT_EQ(registry.SetValue(HKCU, branch / "NoKey", "X", DwordValue(1)), RegistryStatus::NotFound);
}

TEST(WindowsRegistry, KeysFollowTheWindowsRules) {
  Branch branch;
  WindowsRegistry registry;
  // Nothing has been created yet, so the answer is nullopt and not an empty list.
  EXPECT_EQ(registry.SubkeyNames(HKCU, branch.path), std::nullopt);
  ASSERT_EQ(registry.CreateKey(HKCU, branch / "Parent\\Child", KeyVolatility::Persistent),
            RegistryStatus::Ok)
      << "missing parents are made";
  EXPECT_EQ(registry.SubkeyNames(HKCU, branch / "PARENT"), std::vector<std::string>{"Child"});
  // Keys go from the leaf upwards: Parent is refused while Child is there and accepted once it is
  // gone.
  EXPECT_EQ(registry.DeleteKey(HKCU, branch / "Parent"), RegistryStatus::AccessDenied)
      << "a key with subkeys stays";
  EXPECT_EQ(registry.DeleteKey(HKCU, branch / "Parent\\Child"), RegistryStatus::Ok);
  EXPECT_EQ(registry.DeleteKey(HKCU, branch / "Parent\\Child"), RegistryStatus::NotFound);
  EXPECT_EQ(registry.DeleteKey(HKCU, branch / "Parent"), RegistryStatus::Ok);
  // An empty path means the root itself, which cannot be created.
  EXPECT_EQ(registry.CreateKey(HKCU, "", KeyVolatility::Persistent), RegistryStatus::InvalidName);
}

TEST(WindowsRegistry, AVolatileKeyTakesOnlyVolatileChildren) {
  Branch branch;
  WindowsRegistry registry;
  // Made persistent in a call of its own, so the rule for volatile parents starts at Session and
  // not above it.
  ASSERT_EQ(registry.CreateKey(HKCU, branch / "Rules", KeyVolatility::Persistent),
            RegistryStatus::Ok);
  ASSERT_EQ(registry.CreateKey(HKCU, branch / "Rules\\Session", KeyVolatility::Volatile),
            RegistryStatus::Ok);
  // A child that is to last cannot stand under a parent that ends with the session; the same place
  // takes a volatile one.
  EXPECT_EQ(registry.CreateKey(HKCU, branch / "Rules\\Session\\Kept", KeyVolatility::Persistent),
            RegistryStatus::ChildMustBeVolatile);
  EXPECT_EQ(registry.CreateKey(HKCU, branch / "Rules\\Session\\Too", KeyVolatility::Volatile),
            RegistryStatus::Ok);

  HKEY key = nullptr;
  const std::string session = branch / "Rules\\Session";
  // Opened past WindowsRegistry, to show that the key is in the system's own registry under the
  // path that was asked for. The ANSI call will do for an ASCII path.
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, session.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  ::RegCloseKey(key);
}

TEST(WindowsRegistry, VolatileKeysAreGoneAfterARestart) {
  // Skipped rather than left out, so that each run's report still lists the behaviour as untested
  // here.
  GTEST_SKIP() << "REG_OPTION_VOLATILE keys end with the machine's session; a test cannot restart "
                  "the machine (nor Wine's prefix, which keeps them in its server)";
}

}  // namespace
}  // namespace vx::platform
