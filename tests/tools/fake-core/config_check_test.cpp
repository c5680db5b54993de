// The stand-in core refuses at start what sing-box 1.13.2 refuses, and takes what the program
// hands it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace fake_core {
namespace {

namespace fs = std::filesystem;

// Returns what the core prints on standard error alone. The code in the result is that of head,
// the last command of the pipe, and not the core's, so a caller can judge only the text; the exit
// code of a refusal is looked at by a run of its own at the end of the refusal test.
vx::test::ShellRun RunCore(const std::string& configuration) {
  vx::test::TempFolder folder;
  // The configuration goes through a file, so its quotes and braces never meet the shell's
  // quoting.
  vx::test::WriteAll(folder.path() / "configuration.json", configuration);
  // A configuration it takes runs until killed: a bounded run is enough to see the start line.
  const std::string data = folder.path().string();
  // The order of the redirections matters: 2>&1 first ties standard error to the pipe, and only
  // then does >/dev/null drop standard output. Turned round, both would be dropped and each row
  // would see an empty text. KILL after 20 seconds bounds a core that took the configuration, and
  // head keeps at most 4096 bytes.
  return vx::test::RunShell("cd '" + data + "' && timeout -s KILL 20 '" VX_STAGE_DIR
                            "/bin/sing-box.exe' run -c stdin -D '" + data +
                            "' < configuration.json 2>&1 >/dev/null | head -c 4096");
}

// The start line comes on standard output; a refusal on standard error ends the core.
vx::test::ShellRun Started(const std::string& configuration) {
  // Unlike RunCore, this keeps the core's own exit code, as no pipe follows the core, and both of
  // its streams.
  vx::test::TempFolder folder;
  // Puts a scenario in before the last closing brace, so {"log": {}} becomes {"log": {},
  // "fake_core": {"steps": [{"exit": 0}]}}. The text has to be an object with at least one member,
  // because the added part begins with a comma. Whatever stood after that brace, such as a final
  // newline, is dropped.
  vx::test::WriteAll(folder.path() / "configuration.json",
                     configuration.substr(0, configuration.rfind('}')) + R"(, "fake_core": {"steps": [{"exit": 0}]}})");
  const std::string data = folder.path().string();
  // The exit step ends the core by itself, so this run has no time limit.
  return vx::test::RunShell("cd '" + data + "' && '" VX_STAGE_DIR "/bin/sing-box.exe' run -c stdin -D '" + data +
                            "' < configuration.json 2>&1");
}

// Holds the check to the other side of its task: a rule too strict for what the program writes
// shows up here, with the fixture's path in the message.
TEST(FakeCoreConfigCheck, EveryConfigurationTheProgramMakesStarts) {
  std::vector<fs::path> fixtures;
  // Only subfolders with a windows.json count, so a fixture without one is passed over and not
  // reported.
  for (const auto& entry : fs::directory_iterator(VX_TUNNEL_CONFIG_FIXTURES)) {
    if (fs::exists(entry.path() / "windows.json")) fixtures.push_back(entry.path() / "windows.json");
  }
  // With an empty or wrongly set folder the loop below would check nothing and pass; the lower
  // bound turns that into a failure.
  ASSERT_GE(fixtures.size(), 5u);
  for (const fs::path& fixture : fixtures) {
    const vx::test::ShellRun ran = Started(vx::test::ReadAll(fixture));
    // The 0 comes from the added exit step, so it shows that the check let the configuration
    // through as far as the steps. A refusal ends with 1 instead.
    EXPECT_EQ(ran.code, 0) << fixture << "\n" << ran.output;
    EXPECT_EQ(ran.output.find("FATAL"), std::string::npos) << fixture << "\n" << ran.output;
  }
}

// Each row holds one configuration and the beginning of the line expected for it. The check stops
// at the first rule broken, so a row must be in order in every respect that is looked at before
// the one it is about.
TEST(FakeCoreConfigCheck, WhatTheRealCoreRefusesEndsItWithItsLine) {
  struct Row {
    const char* name;
    const char* configuration;
    const char* line;  // the start of what it prints on standard error
  };
  // Some rows need more than the faulty part. The missing resolver is refused only with two or
  // more DNS servers, hence "a" and "b". In the last row the node "n" needs "dns-remote" to
  // resolve node.example, while "dns-remote" is reached through "n", which closes the loop.
  const std::vector<Row> rows = {
      {"not JSON", "{", "FATAL[0000] decode config at stdin: "},
      {"an unknown top-level key", R"({"routes": {}})",
       "FATAL[0000] decode config at stdin: json: unknown field \"routes\""},
      {"an unknown key of an outbound", R"({"outbounds": [{"type": "vless", "tag": "n", "server": "192.0.2.1", "uuid": "u", "sni": "x"}]})",
       "FATAL[0000] decode config at stdin: outbounds[0]: json: unknown field \"sni\""},
      {"an unknown key of a TLS block",
       R"({"outbounds": [{"type": "trojan", "tag": "n", "server": "192.0.2.1", "tls": {"enabled": true, "sni": "x"}}]})",
       "FATAL[0000] decode config at stdin: outbounds[0].tls: json: unknown field \"sni\""},
      {"an unknown key of a DNS server", R"({"dns": {"servers": [{"type": "udp", "tag": "d", "server": "192.0.2.53", "address": "x"}]}})",
       "FATAL[0000] decode config at stdin: dns.servers[0]: json: unknown field \"address\""},
      {"an unknown key of a rule action", R"({"route": {"rules": [{"action": "reject", "outbound": "x"}]}})",
       "FATAL[0000] decode config at stdin: route.rules[0]: json: unknown field \"outbound\""},
      {"an unknown key of a DNS rule", R"({"dns": {"rules": [{"domain": ["a"], "action": "predefined", "rcode": "NOERROR", "foo": 1}]}})",
       "FATAL[0000] decode config at stdin: dns.rules[0]: json: unknown field \"foo\""},
      {"an unknown key of the tun inbound", R"({"inbounds": [{"type": "tun", "tag": "t", "address": ["172.19.0.1/30"], "dns": "x"}]})",
       "FATAL[0000] decode config at stdin: inbounds[0]: json: unknown field \"dns\""},
      {"the removed dns outbound", R"({"outbounds": [{"type": "dns", "tag": "dns-out"}]})",
       "FATAL[0000] decode config at stdin: outbounds[0]: dns outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0"},
      {"the direct outbound's override fields", R"({"outbounds": [{"type": "direct", "tag": "d", "override_port": 53}]})",
       "FATAL[0000] decode config at stdin: outbounds[0]: destination override fields in direct outbound are deprecated"},
      {"the legacy tun addresses", R"({"inbounds": [{"type": "tun", "tag": "t", "inet4_address": "172.19.0.1/30"}]})",
       "FATAL[0000] create service: legacy tun address fields are deprecated in sing-box 1.10.0 and removed in sing-box 1.12.0"},
      {"a legacy DNS server", R"({"dns": {"servers": [{"tag": "d", "address": "8.8.8.8"}]}})",
       "ERROR[0000] legacy DNS servers is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0"},
      {"the legacy fakeip block", R"({"dns": {"fakeip": {"enabled": true}}})",
       "ERROR[0000] legacy DNS fakeip options is deprecated"},
      {"an outbound DNS rule item",
       R"({"dns": {"servers": [{"type": "udp", "tag": "d", "server": "192.0.2.53"}], "rules": [{"outbound": "direct", "server": "d"}]}, "outbounds": [{"type": "direct", "tag": "direct"}]})",
       "ERROR[0000] outbound DNS rule item is deprecated"},
      {"a dial domain strategy",
       R"({"dns": {"servers": [{"type": "udp", "tag": "d", "server": "192.0.2.53"}]}, "outbounds": [{"type": "vless", "tag": "n", "server": "node.example", "uuid": "u", "domain_strategy": "ipv4_only"}], "route": {"default_domain_resolver": "d"}})",
       "ERROR[0000] legacy domain strategy options is deprecated"},
      {"no resolver for a node's name among two DNS servers",
       R"({"dns": {"servers": [{"type": "udp", "tag": "a", "server": "192.0.2.53"}, {"type": "udp", "tag": "b", "server": "192.0.2.54"}]}, "outbounds": [{"type": "vless", "tag": "n", "server": "node.example", "uuid": "u"}]})",
       "ERROR[0000] missing `route.default_domain_resolver` or `domain_resolver` in dial fields is deprecated"},
      {"a tag given twice", R"({"outbounds": [{"type": "direct", "tag": "x"}, {"type": "block", "tag": "x"}]})",
       "FATAL[0000] decode config at stdin: duplicate outbound/endpoint tag: x"},
      {"a route to a missing outbound", R"({"route": {"rules": [{"port": 1, "outbound": "gone"}]}})",
       "FATAL[0000] start service: outbound not found: gone"},
      {"a missing final outbound", R"({"route": {"final": "gone"}})", "FATAL[0000] start service: default outbound not found: gone"},
      {"a missing group member", R"({"outbounds": [{"type": "urltest", "tag": "g", "outbounds": ["gone"]}]})",
       "FATAL[0000] start service: dependency[gone] not found for outbound[g]"},
      {"a missing DNS detour", R"({"dns": {"servers": [{"type": "udp", "tag": "d", "server": "192.0.2.53", "detour": "gone"}]}})",
       "FATAL[0000] start service: initialize DNS server[d]: outbound detour not found: gone"},
      {"a missing default resolver", R"({"route": {"default_domain_resolver": "gone"}})",
       "FATAL[0000] start service: default domain resolver not found: gone"},
      {"a node resolved only through itself",
       R"({"dns": {"servers": [{"type": "https", "tag": "dns-remote", "server": "192.0.2.53", "detour": "n"}]}, "outbounds": [{"type": "vless", "tag": "n", "server": "node.example", "uuid": "u"}], "route": {"default_domain_resolver": "dns-remote"}})",
       "FATAL[0000] start service: DNS query loopback in transport[dns-remote]"},
  };
  for (const Row& row : rows) {
    const vx::test::ShellRun ran = RunCore(row.configuration);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The rest,
    // such as the migration link, may differ, but nothing may be printed before the line.
    EXPECT_EQ(ran.output.rfind(row.line, 0), 0u) << row.name << "\n" << ran.output;
  }
  // Refused: it ends with 1 and never says it started.
  vx::test::TempFolder folder;
  // RunCore cannot show the exit code, so one refused configuration runs again without a pipe.
  // Here standard error is dropped and standard output kept, the reverse of RunCore.
  vx::test::WriteAll(folder.path() / "configuration.json", R"({"routes": {}})");
  const std::string data = folder.path().string();
  const vx::test::ShellRun ended = vx::test::RunShell("cd '" + data + "' && '" VX_STAGE_DIR
                                                      "/bin/sing-box.exe' run -c stdin -D '" + data +
                                                      "' < configuration.json 2>/dev/null");
  EXPECT_EQ(ended.code, 1);
  // The start line goes to standard output, so an empty text shows that the refusal came before
  // it.
  EXPECT_EQ(ended.output, "");
}

}  // namespace
}  // namespace fake_core
