#include "app/connection/controller/failure_type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vx {
namespace {

std::string demangled(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                           &std::free);
    std::string text = status == 0 && name ? std::string(name.get()) : std::string(type.name());
    // Drop the namespaces, but not those inside template arguments.
    const std::size_t templateStart = text.find('<');
    const std::size_t lastScope = text.rfind("::", templateStart);
    return lastScope == std::string::npos ? text : text.substr(lastScope + 2);
}

}  // namespace

std::string failureTypeName(const std::exception_ptr& failure) {
    if (!failure) {
        return "unknown";
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return demangled(typeid(e));
    } catch (...) {
        return "unknown";  // only names the failure; the caller's line reports it
    }
}

}  // namespace vx
