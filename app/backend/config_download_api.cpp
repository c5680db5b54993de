/*
 * Formats a road's failure as one line for what() and keeps its parts for the accessors.
 */
#include "app/backend/config_download_api.h"

namespace vx {

// The base is built first, so its text reads road and kind before they are moved.
RoadFailure::RoadFailure(std::string road, std::string kind, std::optional<int> status, std::int64_t bytes,
                         std::exception_ptr cause)
    : std::runtime_error("RoadFailure(" + road + ", " + kind + ", status=" +
                         (status ? std::to_string(*status) : std::string("null")) + ", bytes=" + std::to_string(bytes) +
                         ")"),
      _road(std::move(road)), _kind(std::move(kind)), _status(status), _bytes(bytes), _cause(std::move(cause)) {}

}  // namespace vx
