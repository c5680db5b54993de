# The HTTP client the backend clients build on: QNetworkAccessManager with base options,
# interceptors, time-outs on the injected clock, cancellation and redirects handled by us.
set(vx_http_dir "${CMAKE_CURRENT_SOURCE_DIR}/services/http")
vx_app_module(app_http
  SOURCES
    ${vx_http_dir}/http_headers.cpp
    ${vx_http_dir}/http_exception.cpp
    ${vx_http_dir}/http_environment.cpp
    ${vx_http_dir}/http_client.cpp
  LIBS app_runtime Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network)
