# Backend client and session transport, the settings store with its protected back end, the
# typed user storage and the subscription configuration model.
vx_app_module(app_storage
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/utils/async_serial_lock.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/utils/completion_gate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/utils/text_trim.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/models/runtime_failure_history.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/models/subscription_config.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/models/subscription_rewrites.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/api_client.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/api_endpoints.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/api_exception.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/authenticated_client.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/backend_call.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/channel_call.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/config_download_api.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/session_bearer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/session_interceptor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/user_storage.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/windows_secure_preferences.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/settings/plain_file_settings_backend.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/settings/setting_value.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/services/settings/settings_store.cpp
  LIBS app_http app_runtime app_json vx_engine vx_generated OpenSSL::Crypto
       Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network)
