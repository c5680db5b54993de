# Tunnel configuration: the issued configuration turned into the core's Windows configuration,
# and the exception rules that keep sites and programs outside the tunnel.
set(vx_tunnel_config_dir "${CMAKE_CURRENT_SOURCE_DIR}")
vx_app_module(app_tunnel_config
  SOURCES
    ${vx_tunnel_config_dir}/services/dns_server_address.cpp
    ${vx_tunnel_config_dir}/services/fullvpn_config_adapter.cpp
    ${vx_tunnel_config_dir}/services/fullvpn_runtime_config.cpp
    ${vx_tunnel_config_dir}/services/ipv4_literal.cpp
    ${vx_tunnel_config_dir}/services/singbox_sanitizer.cpp
    ${vx_tunnel_config_dir}/services/singbox_stock_migration.cpp
    ${vx_tunnel_config_dir}/services/vorn_routing_rules.cpp
    ${vx_tunnel_config_dir}/services/windows_cdn_entry.cpp
    ${vx_tunnel_config_dir}/services/windows_dns_conversion.cpp
    ${vx_tunnel_config_dir}/services/windows_singbox_config.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/punycode.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/unicode_text.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/vpn_exception_domain.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/vpn_exception_program_checks.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/vpn_exception_refusal.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/vpn_exception_rules.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/vpn_exceptions_model.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/vpn_exceptions_settings.cpp
    ${vx_tunnel_config_dir}/features/vpn_exceptions/vpn_exceptions_singbox.cpp
  LIBS app_json Qt6::Core vx_generated)
