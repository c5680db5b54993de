#include "config_check.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "bounded_input/bounded_json.h"

// Every rule names its source in sing-box 1.13.2: a file of its option/ folder for the keys a
// type takes (its structures decode with unknown fields refused), otherwise the file whose check
// ends the core. Types the program never hands the core are taken with any keys.

namespace fake_core {
namespace {

using Keys = std::set<std::string_view>;

// Where the real core stops: "decode config at stdin", "create service" or "start service".
struct Refused {
  // The whole text to print; for a deprecated feature it is two lines.
  std::string line;
};

// The place is a path into the configuration, such as outbounds[0].tls, and is empty for the top
// level, where the reason stands alone. As the function never returns, callers may rely after it
// on what they have just checked.
[[noreturn]] void Decode(const std::string& where, const std::string& why) {
  throw Refused{"FATAL[0000] decode config at stdin: " + (where.empty() ? why : where + ": " + why)};
}
// This stage and the next report no path, so the reason has to name the server or outbound itself.
[[noreturn]] void Create(const std::string& why) { throw Refused{"FATAL[0000] create service: " + why}; }
[[noreturn]] void Start(const std::string& why) { throw Refused{"FATAL[0000] start service: " + why}; }

// experimental/deprecated/constants.go and stderr.go: a feature scheduled for removal in 1.14
// ends 1.13 unless its ENABLE_DEPRECATED_ switch is set.
struct Deprecation {
  const char* description;
  // The ending of the variable's name, used for the printed hint only. The environment is not read
  // here, so the feature is refused whatever is set.
  const char* env;
  const char* link;
};
const Deprecation kLegacyDnsServers{"legacy DNS servers", "LEGACY_DNS_SERVERS",
                                    "https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats"};
const Deprecation kLegacyFakeIp{"legacy DNS fakeip options", "LEGACY_DNS_FAKEIP_OPTIONS",
                                "https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats"};
const Deprecation kOutboundDnsRuleItem{
    "outbound DNS rule item", "OUTBOUND_DNS_RULE_ITEM",
    "https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver"};
// The one entry about something left out: it is used when a name has to be resolved, no resolver
// is given and there are two or more DNS servers to choose from.
const Deprecation kMissingDomainResolver{
    "missing `route.default_domain_resolver` or `domain_resolver` in dial fields", "MISSING_DOMAIN_RESOLVER",
    "https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver"};
const Deprecation kLegacyDomainStrategy{"legacy domain strategy options", "LEGACY_DOMAIN_STRATEGY_OPTIONS",
                                        "https://sing-box.sagernet.org/migration/#migrate-domain-strategy-options"};

// An ERROR line that describes the feature, then a FATAL line that names the switch, joined into
// one refusal.
[[noreturn]] void Ends(const Deprecation& note) {
  throw Refused{std::string("ERROR[0000] ") + note.description +
                " is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0, checkout documentation "
                "for migration: " +
                note.link + "\nFATAL[0000] to continuing using this feature, set environment variable ENABLE_DEPRECATED_" +
                note.env + "=true"};
}

// option/options.go: _Options, and the stand-in's own scenario.
const Keys kTopLevel = {"$schema", "log",    "dns",      "ntp",          "certificate", "endpoints",
                        "inbounds", "outbounds", "route", "services", "experimental", kScenarioKey};
// option/options.go: LogOptions.
const Keys kLog = {"disabled", "level", "output", "timestamp"};
// option/outbound.go: DialerOptions (domain_strategy still decodes; its use ends the core).
const Keys kDial = {"detour",          "bind_interface", "inet4_bind_address",     "inet6_bind_address",
                    "bind_address_no_port", "protect_path", "routing_mark",        "reuse_addr",
                    "netns",           "connect_timeout", "tcp_fast_open",         "tcp_multi_path",
                    "disable_tcp_keep_alive", "tcp_keep_alive", "tcp_keep_alive_interval", "udp_fragment",
                    "domain_resolver", "network_strategy", "network_type",          "fallback_network_type",
                    "fallback_delay",  "domain_strategy"};
// option/outbound.go: ServerOptions; option/tls.go: OutboundTLSOptionsContainer.
const Keys kServer = {"server", "server_port"};
// Lets the "tls" key itself through; what stands inside the block is held against kTls.
const Keys kTlsContainer = {"tls"};
// option/outbound.go: DomainResolveOptions.
const Keys kDomainResolver = {"server", "strategy", "disable_cache", "rewrite_ttl", "client_subnet"};
// option/tls.go: OutboundTLSOptions.
const Keys kTls = {"enabled",        "disable_sni",  "server_name",  "insecure",
                   "alpn",           "min_version",  "max_version",  "cipher_suites",
                   "curve_preferences", "certificate", "certificate_path", "certificate_public_key_sha256",
                   "client_certificate", "client_certificate_path", "client_key", "client_key_path",
                   "fragment",       "fragment_fallback_delay", "record_fragment", "kernel_tx",
                   "kernel_rx",      "ech",          "utls",         "reality"};
// option/multiplex.go: OutboundMultiplexOptions.
const Keys kMultiplex = {"enabled", "protocol", "max_connections", "min_streams", "max_streams", "padding", "brutal"};
// option/v2ray_transport.go: each transport's options.
const std::map<std::string_view, Keys> kTransports = {
    {"http", {"host", "path", "method", "headers", "idle_timeout", "ping_timeout"}},
    {"ws", {"path", "headers", "max_early_data", "early_data_header_name"}},
    {"quic", {}},
    {"grpc", {"service_name", "idle_timeout", "ping_timeout", "permit_without_stream"}},
    {"httpupgrade", {"host", "path", "headers"}},
};

// The outbound types the program hands the core, each with its own keys besides type and tag.
struct OutboundType {
  bool dials;  // takes the dial fields
  bool serves;  // takes the server fields and the TLS container
  // The keys beyond those that the two flags bring in.
  Keys own;
};
// The names are views of string literals, which live as long as the program; a name built at run
// time would leave a dangling view here. A type in this table gets its keys checked, so a key
// newly written by the program has to be added to its row.
const std::map<std::string_view, OutboundType> kOutboundTypes = {
    // option/direct.go: DirectOutboundOptions (its override fields are refused below).
    {"direct", {true, false, {"override_address", "override_port", "proxy_protocol"}}},
    // option/simple.go: block takes nothing.
    {"block", {false, false, {}}},
    // option/group.go.
    {"selector", {false, false, {"outbounds", "default", "interrupt_exist_connections"}}},
    {"urltest", {false, false, {"outbounds", "url", "interval", "tolerance", "idle_timeout", "interrupt_exist_connections"}}},
    // option/vless.go, vmess.go, trojan.go, hysteria2.go, shadowsocks.go.
    {"vless", {true, true, {"uuid", "flow", "network", "multiplex", "transport", "packet_encoding"}}},
    {"vmess",
     {true, true,
      {"uuid", "security", "alter_id", "global_padding", "authenticated_length", "network", "packet_encoding", "multiplex",
       "transport"}}},
    {"trojan", {true, true, {"password", "network", "multiplex", "transport"}}},
    {"hysteria2",
     {true, true, {"server_ports", "hop_interval", "up_mbps", "down_mbps", "obfs", "password", "network", "brutal_debug"}}},
    {"shadowsocks",
     {true, true, {"method", "password", "plugin", "plugin_opts", "network", "udp_over_tcp", "multiplex"}}},
};
// include/registry.go: the other outbound types 1.13.2 knows.
const Keys kOtherOutboundTypes = {"socks", "http", "naive", "tor", "ssh", "shadowtls", "anytls", "hysteria", "tuic"};

// option/tun.go: TunInboundOptions, with option/inbound.go's InboundOptions it embeds.
const Keys kTun = {"interface_name", "mtu", "address", "auto_route", "iproute2_table_index", "iproute2_rule_index",
                   "auto_redirect", "auto_redirect_input_mark", "auto_redirect_output_mark", "auto_redirect_reset_mark",
                   "auto_redirect_nfqueue", "auto_redirect_iproute2_fallback_rule_index", "exclude_mptcp",
                   "loopback_address", "strict_route", "route_address", "route_address_set", "route_exclude_address",
                   "route_exclude_address_set", "include_interface", "exclude_interface", "include_uid",
                   "include_uid_range", "exclude_uid", "exclude_uid_range", "include_android_user", "include_package",
                   "exclude_package", "udp_timeout", "stack", "platform", "gso", "inet4_address", "inet6_address",
                   "inet4_route_address", "inet6_route_address", "inet4_route_exclude_address",
                   "inet6_route_exclude_address", "endpoint_independent_nat", "sniff", "sniff_override_destination",
                   "sniff_timeout", "domain_strategy", "udp_disable_domain_unmapping"};
// include/registry.go: the other inbound types.
const Keys kOtherInboundTypes = {"redirect", "tproxy", "direct", "socks", "http", "mixed", "shadowsocks", "vmess",
                                 "trojan", "naive", "shadowtls", "vless", "anytls", "hysteria", "hysteria2", "tuic"};

// option/dns.go: RawDNSOptions, DNSClientOptions and the legacy fakeip block.
const Keys kDns = {"servers", "rules", "final", "reverse_mapping", "strategy", "disable_cache", "disable_expire",
                   "independent_cache", "cache_capacity", "client_subnet", "fakeip"};
// option/dns.go: each server type's options (the remote ones take the dial fields).
struct ServerType {
  // Brings in kDial, and with it the check of the server's own domain_resolver.
  bool dials;
  Keys own;
};
// Here "tls" is listed type by type, because udp and tcp take the server fields without it. The
// local type takes the dial fields although it has no server address.
const std::map<std::string_view, ServerType> kDnsServerTypes = {
    {"udp", {true, {"server", "server_port"}}},
    {"tcp", {true, {"server", "server_port"}}},
    {"tls", {true, {"server", "server_port", "tls"}}},
    {"quic", {true, {"server", "server_port", "tls"}}},
    {"https", {true, {"server", "server_port", "tls", "path", "method", "headers"}}},
    {"h3", {true, {"server", "server_port", "tls", "path", "method", "headers"}}},
    {"local", {true, {"prefer_go"}}},
    {"fakeip", {false, {"inet4_range", "inet6_range"}}},
    {"hosts", {false, {"path", "predefined"}}},
};
// A type found here passes without a look at its keys; one in neither table is refused as unknown.
const Keys kOtherDnsServerTypes = {"resolved", "dhcp", "tailscale"};

// option/rule.go: RawDefaultRule; option/rule_dns.go: RawDefaultDNSRule.
const Keys kRouteRuleItems = {
    "inbound", "ip_version", "network", "auth_user", "protocol", "client", "domain", "domain_suffix", "domain_keyword",
    "domain_regex", "geosite", "source_geoip", "geoip", "source_ip_cidr", "source_ip_is_private", "ip_cidr",
    "ip_is_private", "source_port", "source_port_range", "port", "port_range", "process_name", "process_path",
    "process_path_regex", "package_name", "user", "user_id", "clash_mode", "network_type", "network_is_expensive",
    "network_is_constrained", "wifi_ssid", "wifi_bssid", "interface_address", "network_interface_address",
    "default_interface_address", "preferred_by", "rule_set", "rule_set_ip_cidr_match_source", "invert",
    "rule_set_ipcidr_match_source"};
// "outbound" has to stay in this list although its use ends the core: it must pass the key check
// for CheckAll to report it as deprecated and not as an unknown field.
const Keys kDnsRuleItems = {
    "inbound", "ip_version", "query_type", "network", "auth_user", "protocol", "domain", "domain_suffix",
    "domain_keyword", "domain_regex", "geosite", "source_geoip", "geoip", "ip_cidr", "ip_is_private", "ip_accept_any",
    "source_ip_cidr", "source_ip_is_private", "source_port", "source_port_range", "port", "port_range",
    "process_name", "process_path", "process_path_regex", "package_name", "user", "user_id", "outbound", "clash_mode",
    "network_type", "network_is_expensive", "network_is_constrained", "wifi_ssid", "wifi_bssid", "interface_address",
    "network_interface_address", "default_interface_address", "rule_set", "rule_set_ip_cidr_match_source",
    "rule_set_ip_cidr_accept_empty", "invert", "rule_set_ipcidr_match_source"};
// option/rule.go and rule_dns.go: a logical rule.
const Keys kLogicalRule = {"type", "mode", "rules", "invert"};
// option/rule_action.go: each action's options.
const Keys kRouteOptionsAction = {"override_address", "override_port", "network_strategy", "network_type",
                                  "fallback_network_type", "fallback_delay", "udp_disable_domain_unmapping",
                                  "udp_connect", "udp_timeout", "tls_fragment", "tls_fragment_fallback_delay",
                                  "tls_record_fragment"};
// The empty set of route-options is not the whole of it: CheckRule adds kRouteOptionsAction for
// it, for route and for bypass, and the dial fields for direct.
const std::map<std::string_view, Keys> kRouteActions = {
    {"route", {"outbound"}},   {"route-options", {}},   {"direct", {}},     {"bypass", {"outbound"}},
    {"reject", {"method", "no_drop"}}, {"hijack-dns", {}}, {"sniff", {"sniffer", "timeout"}},
    {"resolve", {"server", "strategy", "disable_cache", "rewrite_ttl", "client_subnet"}},
};
// These actions list all their options themselves, so DNS rules are checked without a shared set.
const std::map<std::string_view, Keys> kDnsActions = {
    {"route", {"server", "strategy", "disable_cache", "rewrite_ttl", "client_subnet"}},
    {"route-options", {"strategy", "disable_cache", "rewrite_ttl", "client_subnet"}},
    {"reject", {"method", "no_drop"}},
    {"predefined", {"rcode", "answer", "ns", "extra"}},
};
// option/route.go: RouteOptions.
const Keys kRoute = {"geoip", "geosite", "rules", "rule_set", "final", "find_process", "auto_detect_interface",
                     "override_android_vpn", "default_interface", "default_mark", "default_domain_resolver",
                     "default_network_strategy", "default_network_type", "default_fallback_network_type",
                     "default_fallback_delay"};
// option/experimental.go: ExperimentalOptions and CacheFileOptions.
const Keys kExperimental = {"cache_file", "clash_api", "v2ray_api", "debug"};
const Keys kCacheFile = {"enabled", "path", "cache_id", "store_fakeip", "store_rdrc", "rdrc_timeout"};

// At("outbounds", 0) gives outbounds[0]; the count starts at zero.
std::string At(const std::string& list, std::size_t index) { return list + "[" + std::to_string(index) + "]"; }

// Null both for a missing key and for a value that is no object, so lookups can be chained without
// asking for the kind first. A key whose value is JSON null still counts as present. The pointer
// leads into the object passed in and holds only as long as that does.
const Json* Member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// A missing key, a value of another kind and an empty text all come back as empty, and the callers
// read empty as "not given". A number under "type" is thus reported as an unknown type without a
// name.
std::string TextOf(const Json& object, std::string_view key) {
  const Json* value = Member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Looks at the names of the keys only, never at the kinds of their values. A key passes when at
// least one of the sets holds it: "sni" in a vless outbound is in none of its four kinds of keys,
// so it ends with the outbound's path in the line.
void OnlyKeys(const Json& object, const std::string& where, std::initializer_list<const Keys*> allowed) {
  if (!object.is_object()) Decode(where, "json: cannot unmarshal into an object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const Keys* keys : allowed) known = known || keys->count(key) != 0;
    if (!known) Decode(where, "json: unknown field \"" + key + "\"");
  }
}

const Keys kTypeAndTag = {"type", "tag"};

// A host name, not an address: only a name needs a resolver (option/outbound.go ServerIsDomain).
bool IsDomain(const std::string& server) {
  // A colon means an IPv6 address, since the port has a field of its own; an empty text leaves
  // nothing to resolve.
  if (server.empty() || server.find(':') != std::string::npos) return false;
  int dots = 0;
  for (const char c : server) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      // One character other than a digit or a dot settles it: node.example is a name from its
      // first letter.
      return true;
    }
  }
  return dots != 3;
}

// The resolver an object names in its dial fields (a tag or {"server": tag}).
std::string ResolverOf(const Json& object) {
  // Empty when no resolver is given, or when the object form has no text under "server".
  const Json* resolver = Member(object, "domain_resolver");
  if (!resolver) return {};
  if (resolver->is_string()) return resolver->get<std::string>();
  return TextOf(*resolver, "server");
}

// Only the object form has keys to check. In the short form the value is a tag, which CheckAll
// looks up once all DNS servers are known.
void CheckDial(const Json& object, const std::string& where) {
  if (const Json* resolver = Member(object, "domain_resolver"); resolver && resolver->is_object()) {
    OnlyKeys(*resolver, where + ".domain_resolver", {&kDomainResolver});
  }
}

void CheckOutbound(const Json& outbound, const std::string& where) {
  // The removed types come before the table lookup: they are in neither table, so they would
  // otherwise be reported as unknown types, and the WireGuard one at the wrong stage.
  const std::string type = TextOf(outbound, "type");
  // option/outbound.go: the dns outbound is gone; include/registry.go: so is the WireGuard one.
  if (type == "dns") {
    Decode(where, "dns outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0, use rule actions instead");
  }
  if (type == "wireguard") {
    Create("WireGuard outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0, use WireGuard endpoint "
           "instead");
  }
  const auto known = kOutboundTypes.find(type);
  if (known == kOutboundTypes.end()) {
    // Nothing inside such an outbound is checked here, yet CheckAll still collects its tag and
    // follows its detour and resolver.
    if (kOtherOutboundTypes.count(type)) return;
    Decode(where, "unknown outbound type: " + type);
  }
  const OutboundType& shape = known->second;
  // Fills the place of a set that does not apply, so that the list below has the same length for
  // every type.
  static const Keys kNone;
  OnlyKeys(outbound, where,
           {&kTypeAndTag, &shape.own, shape.dials ? &kDial : &kNone, shape.serves ? &kServer : &kNone,
            shape.serves ? &kTlsContainer : &kNone});
  if (shape.dials) CheckDial(outbound, where);
  // The keys of the outbound have passed by now, so a nested block found here is one that its type
  // takes. Each block is checked under its own path.
  if (const Json* tls = Member(outbound, "tls")) OnlyKeys(*tls, where + ".tls", {&kTls});
  if (const Json* mux = Member(outbound, "multiplex")) OnlyKeys(*mux, where + ".multiplex", {&kMultiplex});
  if (const Json* transport = Member(outbound, "transport")) {
    const auto kind = kTransports.find(TextOf(*transport, "type"));
    // A transport without a type ends here too, with an empty name in the line.
    if (kind == kTransports.end()) Decode(where + ".transport", "unknown transport type: " + TextOf(*transport, "type"));
    // Kept apart from kTypeAndTag because a transport has no tag; one given there is an unknown
    // field.
    static const Keys kType = {"type"};
    OnlyKeys(*transport, where + ".transport", {&kType, &kind->second});
  }
  // The fields refused here are all known keys, the override ones through the type's own set and
  // "detour" through kDial. They had to pass the key check so that these more telling lines come
  // out.
  if (type == "direct") {
    // option/direct.go.
    if (Member(outbound, "override_address") || Member(outbound, "override_port")) {
      Decode(where,
             "destination override fields in direct outbound are deprecated in sing-box 1.11.0 and removed in "
             "sing-box 1.13.0, use route options instead");
    }
    // protocol/direct/outbound.go.
    if (Member(outbound, "detour")) Create("`detour` is not supported in direct context");
  }
}

void CheckInbound(const Json& inbound, const std::string& where) {
  const std::string type = TextOf(inbound, "type");
  // Only the tun inbound is checked key by key.
  if (type != "tun") {
    if (kOtherInboundTypes.count(type)) return;
    Decode(where, "unknown inbound type: " + type);
  }
  // The legacy keys are part of kTun for the same reason as the override fields of a direct
  // outbound: they decode, and a later stage ends the core.
  OnlyKeys(inbound, where, {&kTypeAndTag, &kTun});
  // protocol/tun/inbound.go.
  for (const char* legacy : {"inet4_address", "inet6_address", "inet4_route_address", "inet6_route_address",
                             "inet4_route_exclude_address", "inet6_route_exclude_address"}) {
    if (Member(inbound, legacy)) {
      Create("legacy tun address fields are deprecated in sing-box 1.10.0 and removed in sing-box 1.12.0");
    }
  }
  // Mere presence is no fault here, unlike with the address fields: "gso": false is taken.
  if (const Json* gso = Member(inbound, "gso"); gso && *gso == true) {
    Create("GSO option in tun is deprecated in sing-box 1.11.0 and removed in sing-box 1.12.0");
  }
}

void CheckDnsServer(const Json& server, const std::string& where) {
  // option/dns.go: a server without a type is a legacy one.
  if (!Member(server, "type")) Ends(kLegacyDnsServers);
  // A legacy server has already ended the core, before its keys were looked at, so its "address"
  // is never called an unknown field. A type that is present but no text is empty here and ends as
  // unknown.
  const std::string type = TextOf(server, "type");
  const auto known = kDnsServerTypes.find(type);
  if (known == kDnsServerTypes.end()) {
    if (kOtherDnsServerTypes.count(type)) return;
    Decode(where, "unknown DNS server type: " + type);
  }
  static const Keys kNone;
  OnlyKeys(server, where, {&kTypeAndTag, &known->second.own, known->second.dials ? &kDial : &kNone});
  if (known->second.dials) CheckDial(server, where);
  if (const Json* tls = Member(server, "tls")) OnlyKeys(*tls, where + ".tls", {&kTls});
  // dns/transport_dialer.go: a DNS server given by name and dialled directly resolves it with its
  // own resolver only.
  if (IsDomain(TextOf(server, "server")) && TextOf(server, "detour").empty() && ResolverOf(server).empty()) {
    // {"type": "udp", "tag": "d", "server": "dns.example"} ends here with d in the brackets. A
    // detour or a resolver of its own lets it pass; the route's default resolver does not help.
    Create("initialize DNS server[" + TextOf(server, "tag") + "]: missing domain resolver for domain server address");
  }
}

// Serves route and DNS rules alike; the caller chooses the match items and the actions. The shared
// set holds options that several actions have in common, and is null for DNS rules.
void CheckRule(const Json& rule, const std::string& where, const Keys& items,
               const std::map<std::string_view, Keys>& actions, const Keys* shared) {
  // A logical rule takes no match items itself; they belong to the rules nested in it.
  if (TextOf(rule, "type") == "logical") {
    static const Keys kAction = {"action"};
    const Json* nested = Member(rule, "rules");
    if (nested && nested->is_array()) {
      // Nested rules go through the same check with the same tables and may be logical again. The
      // path grows with the depth, as in route.rules[0].rules[1].
      for (std::size_t i = 0; i < nested->size(); ++i) CheckRule((*nested)[i], At(where + ".rules", i), items, actions, shared);
    }
    std::string action = TextOf(rule, "action");
    // A rule without an action is a route rule.
    const auto kind = actions.find(action.empty() ? "route" : action);
    if (kind == actions.end()) Decode(where, "unknown rule action: " + action);
    static const Keys kNone;
    OnlyKeys(rule, where, {&kLogicalRule, &kAction, &kind->second, shared ? shared : &kNone});
    return;
  }
  static const Keys kActionAndType = {"action", "type"};
  const std::string action = TextOf(rule, "action");
  const auto kind = actions.find(action.empty() ? "route" : action);
  if (kind == actions.end()) Decode(where, "unknown rule action: " + action);
  static const Keys kNone;
  // These are the actions that carry route options. For {"action": "reject", "outbound": "x"} only
  // "method" and "no_drop" come on top of the match items, so "outbound" is an unknown field,
  // although a route rule takes it.
  const bool routeLike = kind->first == "route" || kind->first == "route-options" || kind->first == "bypass";
  OnlyKeys(rule, where,
           {&items, &kActionAndType, &kind->second, routeLike && shared ? shared : &kNone,
            kind->first == "direct" ? &kDial : &kNone});
}

// Two sets, because an outbound and a DNS server may carry the same tag without a clash. A set has
// to be complete before a tag is looked up in it.
struct Tags {
  std::set<std::string> outbounds;
  std::set<std::string> servers;
};

// A tag leaned on that no outbound or DNS server has: `why` is the whole line.
void Referenced(const std::set<std::string>& tags, const std::string& tag, const std::string& why) {
  // An empty tag means that nothing is leaned on, so callers can pass an optional field without
  // asking first.
  if (!tag.empty() && !tags.count(tag)) Start(why);
}

// What has to work before a piece can carry traffic, for the look for a name resolved only
// through itself (dns/client.go refuses such a query: "DNS query loopback in transport[...]").
struct Piece {
  // Keys of other pieces: "o:" and the tag for an outbound. Detours and the members of a group go
  // in here.
  std::vector<std::string> needs;
  // "d:" and the tag of the DNS server that resolves this piece's server name; empty when there is
  // no name to resolve.
  std::string resolver;
};

// Returns the tag of the resolver that closes a loop, or an empty text. For each piece with a
// resolver it follows everything that resolver depends on and looks for the piece itself. With o:n
// resolved by d:dns-remote, and d:dns-remote needing o:n, the walk goes from d:dns-remote to o:n,
// is back at its start and returns dns-remote.
std::string LoopIn(const std::map<std::string, Piece>& pieces) {
  for (const auto& [key, piece] : pieces) {
    if (piece.resolver.empty()) continue;
    // Each key is opened once at most, so a ring of detours that does not pass through this piece
    // cannot keep the search going.
    std::set<std::string> seen{piece.resolver};
    std::vector<std::string> open{piece.resolver};
    while (!open.empty()) {
      const std::string at = open.back();
      open.pop_back();
      // Cuts off the two characters of "d:", which leaves the tag as the configuration has it.
      if (at == key) return piece.resolver.substr(2);
      const auto found = pieces.find(at);
      if (found == pieces.end()) continue;
      // A copy, because the resolver is added to it: a piece on the way leans on its own resolver
      // just as on its detour.
      std::vector<std::string> next = found->second.needs;
      if (!found->second.resolver.empty()) next.push_back(found->second.resolver);
      for (const std::string& n : next) {
        if (seen.insert(n).second) open.push_back(n);
      }
    }
  }
  return {};
}

void CheckAll(const Json& config) {
  if (!config.is_object()) Decode("", "json: cannot unmarshal into option.Options");
  OnlyKeys(config, "", {&kTopLevel});
  if (const Json* log = Member(config, "log")) OnlyKeys(*log, "log", {&kLog});

  Tags tags;
  std::map<std::string, Piece> pieces;
  // Stands in for missing outbounds, so both walks below need no null check. It has to outlive the
  // pointer taken to it.
  const Json empty = Json::array();
  const Json* outbounds = Member(config, "outbounds");
  if (!outbounds) outbounds = &empty;
  for (std::size_t i = 0; i < outbounds->size(); ++i) {
    const Json& outbound = (*outbounds)[i];
    CheckOutbound(outbound, At("outbounds", i));
    // Outbounds without a tag are taken, but nothing can refer to them. insert reports false for a
    // tag already there, which makes the second one the duplicate.
    const std::string tag = TextOf(outbound, "tag");
    // option/options.go.
    if (!tag.empty() && !tags.outbounds.insert(tag).second) Decode("", "duplicate outbound/endpoint tag: " + tag);
  }
  const Json* inbounds = Member(config, "inbounds");
  // Serves the duplicate check alone; no rule here looks an inbound up by its tag.
  std::set<std::string> inboundTags;
  for (std::size_t i = 0; inbounds && i < inbounds->size(); ++i) {
    CheckInbound((*inbounds)[i], At("inbounds", i));
    const std::string tag = TextOf((*inbounds)[i], "tag");
    if (!tag.empty() && !inboundTags.insert(tag).second) Decode("", "duplicate inbound tag: " + tag);
  }

  const Json* dns = Member(config, "dns");
  // Declared outside the DNS block because the second walk needs the list again.
  const Json* servers = dns ? Member(*dns, "servers") : nullptr;
  if (dns) {
    OnlyKeys(*dns, "dns", {&kDns});
    if (Member(*dns, "fakeip")) Ends(kLegacyFakeIp);
    // All servers come before the rules, which look up their tags, so a rule may name any server
    // in the list.
    for (std::size_t i = 0; servers && i < servers->size(); ++i) {
      CheckDnsServer((*servers)[i], At("dns.servers", i));
      const std::string tag = TextOf((*servers)[i], "tag");
      // dns/transport_manager.go.
      if (!tag.empty() && !tags.servers.insert(tag).second) Create("duplicate DNS server tag: " + tag);
    }
    const Json* rules = Member(*dns, "rules");
    for (std::size_t i = 0; rules && i < rules->size(); ++i) {
      const Json& rule = (*rules)[i];
      // The keys are checked before the references, so a rule with both faults is reported for its
      // unknown field.
      CheckRule(rule, At("dns.rules", i), kDnsRuleItems, kDnsActions, nullptr);
      // route/rule/rule_item_outbound.go.
      if (Member(rule, "outbound")) Ends(kOutboundDnsRuleItem);
      // A rule that names no server passes with an empty tag.
      Referenced(tags.servers, TextOf(rule, "server"), "dns rule[" + std::to_string(i) + "]: server not found: " + TextOf(rule, "server"));
    }
    // dns/transport_manager.go.
    Referenced(tags.servers, TextOf(*dns, "final"), "default DNS server not found: " + TextOf(*dns, "final"));
  }

  const Json* route = Member(config, "route");
  // ResolverOf reads a member called domain_resolver, so the route's default is wrapped under that
  // name. Both forms, a tag and {"server": tag}, are then handled in one place, and a missing
  // default gives an empty text.
  const std::string fallback = route ? ResolverOf(Json{{"domain_resolver", route->value("default_domain_resolver", Json())}})
                                     : std::string();
  if (route) {
    OnlyKeys(*route, "route", {&kRoute});
    const Json* rules = Member(*route, "rules");
    // The outbound tags are complete since the first walk, so the target of a rule can be looked
    // up at once.
    for (std::size_t i = 0; rules && i < rules->size(); ++i) {
      CheckRule((*rules)[i], At("route.rules", i), kRouteRuleItems, kRouteActions, &kRouteOptionsAction);
      // route/route.go.
      Referenced(tags.outbounds, TextOf((*rules)[i], "outbound"), "outbound not found: " + TextOf((*rules)[i], "outbound"));
    }
    // adapter/outbound/manager.go.
    Referenced(tags.outbounds, TextOf(*route, "final"), "default outbound not found: " + TextOf(*route, "final"));
    // common/dialer/dialer.go.
    Referenced(tags.servers, fallback, "default domain resolver not found: " + fallback);
  }
  if (const Json* experimental = Member(config, "experimental")) {
    OnlyKeys(*experimental, "experimental", {&kExperimental});
    if (const Json* cache = Member(*experimental, "cache_file")) OnlyKeys(*cache, "experimental.cache_file", {&kCacheFile});
  }

  // adapter/outbound/manager.go, common/dialer/detour.go and dialer.go: every tag an outbound or
  // DNS server leans on exists; a name dialled is resolved by a resolver that exists.
  const std::size_t serverCount = servers ? servers->size() : 0;
  // A second walk is needed because a detour or a group may name an outbound that stands later in
  // the list.
  for (const Json& outbound : *outbounds) {
    const std::string tag = TextOf(outbound, "tag");
    Piece piece;
    const std::string detour = TextOf(outbound, "detour");
    if (!detour.empty()) {
      Referenced(tags.outbounds, detour, "dependency[" + detour + "] not found for outbound[" + tag + "]");
      piece.needs.push_back("o:" + detour);
    }
    // Every member counts as needed, so one member that can be resolved only through the group
    // itself is enough for a refusal.
    if (const Json* members = Member(outbound, "outbounds"); members && members->is_array()) {
      for (const Json& member : *members) {
        const std::string name = member.is_string() ? member.get<std::string>() : std::string();
        Referenced(tags.outbounds, name, "dependency[" + name + "] not found for outbound[" + tag + "]");
        piece.needs.push_back("o:" + name);
      }
    }
    const std::string own = ResolverOf(outbound);
    Referenced(tags.servers, own, "initialize outbound[" + tag + "]: domain resolver not found: " + own);
    // common/dialer/dialer.go: a direct outbound resolves its destinations, any other the name of
    // its server unless a detour carries it on; a dial strategy or a missing resolver then ends it.
    const bool named = IsDomain(TextOf(outbound, "server"));
    const bool direct = TextOf(outbound, "type") == "direct";
    if (direct || (named && (detour.empty() || !own.empty()))) {
      // The outbound's own resolver goes before the route's default.
      const std::string resolver = own.empty() ? fallback : own;
      if (!TextOf(outbound, "domain_strategy").empty()) Ends(kLegacyDomainStrategy);
      // A single DNS server leaves no choice to make, so the missing resolver is taken then. The
      // strategy is looked at before this, and its line wins when both apply.
      if (resolver.empty() && serverCount >= 2) Ends(kMissingDomainResolver);
      // A direct outbound without a server name also gets this far, but it has no name of its own
      // to resolve and so cannot start a loop.
      if (named && !resolver.empty()) piece.resolver = "d:" + resolver;
    }
    // The prefix keeps an outbound and a DNS server of the same tag apart in the one map.
    pieces["o:" + tag] = std::move(piece);
  }
  for (std::size_t i = 0; i < serverCount; ++i) {
    const Json& server = (*servers)[i];
    const std::string tag = TextOf(server, "tag");
    Piece piece;
    const std::string detour = TextOf(server, "detour");
    if (!detour.empty()) {
      Referenced(tags.outbounds, detour, "initialize DNS server[" + tag + "]: outbound detour not found: " + detour);
      piece.needs.push_back("o:" + detour);
    }
    // The route's default plays no part for a DNS server; only its own resolver counts.
    const std::string own = ResolverOf(server);
    Referenced(tags.servers, own, "dependency[" + own + "] not found for server[" + tag + "]");
    if (IsDomain(TextOf(server, "server")) && (detour.empty() || !own.empty())) {
      if (!TextOf(server, "domain_strategy").empty()) Ends(kLegacyDomainStrategy);
      // A server that names itself as its resolver is caught through this: LoopIn starts at its
      // own key and is done at the first step.
      piece.resolver = "d:" + own;
    }
    pieces["d:" + tag] = std::move(piece);
  }
  // Has to come after both loops, since a path may lead from outbounds to servers and back. The
  // tags looked up above exist by now, so a missing one is reported as such and not lost in the
  // search.
  const std::string looped = LoopIn(pieces);
  if (!looped.empty()) Start("DNS query loopback in transport[" + looped + "]");
}

}  // namespace

// Empty when the configuration is taken; otherwise the complete text for standard error, without a
// final newline.
std::optional<std::string> RefusalOf(const std::string& configuration) {
  const std::optional<Json> parsed = vx::decodeBoundedJson<Json>(configuration);
  // One fixed reason for whatever kept the text from being decoded; only the part up to "stdin: "
  // is common to all refusals at this stage.
  if (!parsed) return "FATAL[0000] decode config at stdin: invalid character in JSON text";
  try {
    CheckAll(*parsed);
  } catch (const Refused& refused) {
    // The exception is only the way out of nested checks and goes no further than this function.
    return refused.line;
  }
  return std::nullopt;
}

}  // namespace fake_core
