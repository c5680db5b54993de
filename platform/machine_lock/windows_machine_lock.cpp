#include "platform/machine_lock/windows_machine_lock.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/win32api/system_message.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

constexpr REGSAM kView = KEY_WOW64_64KEY;
constexpr wchar_t kHoldValue[] = L"Hold";
constexpr wchar_t kSessionHold[] = L"session";
constexpr wchar_t kMomentHold[] = L"moment";

// The process id, its start time and the object's number; ordered by start time first.
struct ClaimName {
  std::uint64_t started = 0;
  std::uint32_t processId = 0;
  std::uint32_t serial = 0;

  std::wstring Text() const {
    return std::to_wstring(processId) + L"." + std::to_wstring(started) + L"." +
           std::to_wstring(serial);
  }
  bool operator<(const ClaimName& other) const {
    return std::tie(started, processId, serial) <
           std::tie(other.started, other.processId, other.serial);
  }
};

// A subkey that is no claim's name is nobody's claim.
std::optional<ClaimName> ParseClaimName(const std::wstring& text) {
  ClaimName name;
  std::uint64_t parts[3] = {};
  std::size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    const std::size_t end = part < 2 ? text.find(L'.', at) : text.size();
    if (end == std::wstring::npos || end == at || end - at > 19) return std::nullopt;
    for (std::size_t i = at; i < end; ++i) {
      if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(text[i] - L'0');
    }
    at = end + 1;
  }
  if (parts[0] > UINT32_MAX || parts[2] > UINT32_MAX) return std::nullopt;
  name.processId = static_cast<std::uint32_t>(parts[0]);
  name.started = parts[1];
  name.serial = static_cast<std::uint32_t>(parts[2]);
  return name;
}

std::optional<ClaimName> OwnClaimName(const ProcessListing& listing, std::string& why) {
  static std::atomic<std::uint32_t> objects{0};
  const std::optional<std::vector<ListedProcess>> running = listing(why);
  if (!running) return std::nullopt;
  const std::uint32_t self = ::GetCurrentProcessId();
  for (const ListedProcess& process : *running) {
    // From the same list as every other taker's judgement, so that they agree.
    if (process.id == self) return ClaimName{process.created, self, objects.fetch_add(1) + 1};
  }
  why = "this process (" + std::to_string(self) + ") is not in the system's process list";
  return std::nullopt;
}

// Nothing is opened: a process this host may not open (another user's, a protected one) is
// judged as any other, and an id another process has now does not keep the claim.
bool Lives(const ClaimName& claim, const std::vector<ListedProcess>& running) {
  for (const ListedProcess& process : running) {
    if (process.id == claim.processId) return process.created == claim.started;
  }
  return false;
}

class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) ::RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  LSTATUS Create(HKEY parent, const std::wstring& path, DWORD options, REGSAM access) {
    return ::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, options, access | kView, nullptr,
                             &key_, nullptr);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(name, length);
  }
}

// Empty while its taker has not yet decided.
std::wstring HoldOf(HKEY claims, const std::wstring& claim) {
  wchar_t hold[16] = {};
  DWORD size = sizeof hold - sizeof(wchar_t);
  if (::RegGetValueW(claims, claim.c_str(), kHoldValue, RRF_RT_REG_SZ, nullptr, hold, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return hold;
}

std::string Named(const std::wstring& path) { return "HKLM\\" + WideToUtf8(path); }

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

}  // namespace

std::optional<std::vector<ListedProcess>> ListRunningProcesses(std::string& why) {
  const std::string call = "NtQuerySystemInformation(SystemProcessInformation): ";
  // Processes come and go between the calls: the size asked for is topped up.
  std::vector<unsigned char> buffer(256 * 1024);
  NTSTATUS status = 0;
  ULONG answered = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    status = ::NtQuerySystemInformation(SystemProcessInformation, buffer.data(),
                                        static_cast<ULONG>(buffer.size()), &answered);
    if (status != kInfoLengthMismatch) break;
    buffer.resize(std::max<std::size_t>(answered, buffer.size()) + 64 * 1024);
  }
  if (!NT_SUCCESS(status)) {
    why = call + SystemMessage(::RtlNtStatusToDosError(status));
    return std::nullopt;
  }
  const std::size_t size = std::min<std::size_t>(answered, buffer.size());
  std::vector<ListedProcess> running;
  for (std::size_t offset = 0;;) {
    SYSTEM_PROCESS_INFORMATION entry;
    if (offset + sizeof entry > size) {
      why = call + "an entry lies past the answer";
      return std::nullopt;
    }
    std::memcpy(&entry, buffer.data() + offset, sizeof entry);
    // One that has ended while someone still holds its object has no thread left.
    if (entry.NumberOfThreads > 0) {
      running.push_back(
          {static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(entry.UniqueProcessId)),
           static_cast<std::uint64_t>(entry.CreateTime.QuadPart)});
    }
    if (entry.NextEntryOffset == 0) return running;
    offset += entry.NextEntryOffset;
  }
}

WindowsMachineLock::WindowsMachineLock(std::wstring claimsKey, ProcessListing listing)
    : claimsKey_(std::move(claimsKey)), listing_(std::move(listing)) {
  if (auto own = OwnClaimName(listing_, ownListingError_)) claim_ = own->Text();
}

WindowsMachineLock::~WindowsMachineLock() { Release(); }

LockTake WindowsMachineLock::TryTake(LockHold hold) {
  if (held_) return LockTake::kTaken;
  if (claim_.empty()) {
    return Fail("the start time of this process: " + ownListingError_);
  }
  // Created one step at a time: a volatile key may have no persistent child, so only the claims
  // key itself is volatile.
  const std::size_t split = claimsKey_.rfind(L'\\');
  if (split != std::wstring::npos) {
    Key parent;
    const LSTATUS status = parent.Create(HKEY_LOCAL_MACHINE, claimsKey_.substr(0, split),
                                         REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY);
    if (status != ERROR_SUCCESS) {
      return Fail("RegCreateKeyExW " + Named(claimsKey_.substr(0, split)) + ": " +
                  SystemMessage(status));
    }
  }
  Key claims;
  LSTATUS status = claims.Create(HKEY_LOCAL_MACHINE, claimsKey_, REG_OPTION_VOLATILE,
                                 KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | DELETE);
  if (status != ERROR_SUCCESS) {
    return Fail("RegCreateKeyExW " + Named(claimsKey_) + ": " + SystemMessage(status));
  }
  if (!written_) {
    Key own;
    status = own.Create(claims.get(), claim_, REG_OPTION_VOLATILE, KEY_SET_VALUE);
    if (status != ERROR_SUCCESS) {
      return Fail("RegCreateKeyExW " + Named(claimsKey_ + L"\\" + claim_) + ": " +
                  SystemMessage(status));
    }
    written_ = true;
  }

  const ClaimName mine = *ParseClaimName(claim_);
  const std::vector<std::wstring> others = SubkeyNames(claims.get());
  // Listed after the claims were read: a claim's process existed when it wrote it, so the list
  // shows it unless it has ended since.
  std::string why;
  const std::optional<std::vector<ListedProcess>> running = listing_(why);
  if (!running) {
    // No claim is judged, either way, on an unknown answer.
    Withdraw();
    return Fail(why);
  }
  bool session = false;
  bool moment = false;
  bool yield = false;  // an earlier taker has not decided yet
  bool wait = false;   // a later taker has not seen this claim yet
  for (const std::wstring& other : others) {
    if (other == claim_) continue;
    const std::optional<ClaimName> name = ParseClaimName(other);
    if (!name) continue;
    if (!Lives(*name, *running)) {
      // Another taker may have removed it first.
      ::RegDeleteKeyExW(claims.get(), other.c_str(), kView, 0);
      continue;
    }
    const std::wstring otherHold = HoldOf(claims.get(), other);
    if (otherHold == kSessionHold) {
      session = true;
    } else if (otherHold == kMomentHold) {
      moment = true;
    } else if (*name < mine) {
      yield = true;
    } else {
      wait = true;
    }
  }
  if (session || moment || yield) {
    Withdraw();
    return session ? LockTake::kHeldElsewhere : LockTake::kBusy;
  }
  if (wait) return LockTake::kBusy;

  const wchar_t* text = hold == LockHold::kSession ? kSessionHold : kMomentHold;
  status = ::RegSetKeyValueW(
      claims.get(), claim_.c_str(), kHoldValue, REG_SZ, text,
      static_cast<DWORD>((std::char_traits<wchar_t>::length(text) + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    Withdraw();
    return Fail("RegSetKeyValueW " + Named(claimsKey_ + L"\\" + claim_) + ": " +
                SystemMessage(status));
  }
  held_ = true;
  return LockTake::kTaken;
}

void WindowsMachineLock::Release() {
  held_ = false;
  Withdraw();
}

void WindowsMachineLock::Withdraw() {
  if (!written_) return;
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (claimsKey_ + L"\\" + claim_).c_str(), kView, 0);
  written_ = false;
}

}  // namespace vx::platform
