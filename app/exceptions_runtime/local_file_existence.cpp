/*
 * Tells whether a UTF-8 path names a regular file; with the error_code overload a failed lookup
 * gives false instead of throwing.
 */
#include <filesystem>
#include <system_error>

#include "app/exceptions_runtime/vpn_exceptions_device.h"
#include "engine/utf8_path.h"

namespace vx {

bool LocalFileExistence::isFile(const std::string& path) const {
    std::error_code error;
    return std::filesystem::is_regular_file(engine::pathFromUtf8(path), error);
}

}  // namespace vx
