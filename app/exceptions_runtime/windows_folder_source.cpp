/*
 * The default lookup finishes without waiting, so callers can await any source alike.
 */
#include "app/exceptions_runtime/windows_folder_source.h"

namespace vx {

QCoro::Task<> WindowsFolderSource::learn() { co_return; }

}  // namespace vx
