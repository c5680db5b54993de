# Connection control: the state and its controller, the core client, failure texts, notices and
# sounds (the players themselves live in app_audio), and the small services around them.
set(vx_connection_dir "${CMAKE_CURRENT_SOURCE_DIR}")
vx_app_module(app_connection
  SOURCES
    ${vx_connection_dir}/state/connection_status.cpp
    ${vx_connection_dir}/state/vpn_error_action.cpp
    ${vx_connection_dir}/state/vpn_mode.cpp
    ${vx_connection_dir}/state/vpn_state.cpp
    ${vx_connection_dir}/state/connect_failure_tags.cpp
    ${vx_connection_dir}/state/connect_failure_texts.cpp
    ${vx_connection_dir}/state/full_vpn_attempt.cpp
    ${vx_connection_dir}/state/vpn_controller.cpp
    ${vx_connection_dir}/state/vpn_controller_failures.cpp
    ${vx_connection_dir}/core/vpn/vpn_core_state.cpp
    ${vx_connection_dir}/services/vpn_core.cpp
    ${vx_connection_dir}/services/health_note.cpp
    ${vx_connection_dir}/services/failure_type_name.cpp
    ${vx_connection_dir}/services/observability.cpp
    ${vx_connection_dir}/services/oem_helper.cpp
    ${vx_connection_dir}/services/game_session_keeper.cpp
    ${vx_connection_dir}/services/lite_mode_service.cpp
    ${vx_connection_dir}/services/in_app_notifier.cpp
    ${vx_connection_dir}/audio/audio_manager.cpp
  LIBS app_runtime app_json app_tunnel_config app_storage vx_engine Qt6::Core Qt6::Network QCoro6::Core)
