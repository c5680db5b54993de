#pragma once

#include <string>

#include <QCoro/QCoroTask>

namespace vx {

// Runs a write whose loss costs only what a later start knows (a cache, a record of what carried,
// a snapshot of the backend's answer): when the settings cannot store it, the log says which and
// why, and the caller goes on with the backend's answer. Any other failure passes on.
QCoro::Task<> writeOrLog(QCoro::Task<> write, std::string what);

}  // namespace vx
