#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/decode_error.h"
#include "engine/value.h"

namespace vx::engine {

// Deeper input is refused, so a hostile message cannot exhaust the stack.
inline constexpr std::size_t kMaxValueNesting = 128;

Bytes encodeMessage(const Value& value);

// Throws DecodeError unless the bytes hold exactly one well-formed value.
Value decodeMessage(std::span<const uint8_t> message);

// Appends one value; alignment padding counts from the start of `out`, which must be the start
// of the message. Codecs that lay several values end to end build on this.
void appendValue(Bytes& out, const Value& value);

// Reads values laid end to end. Never reads past the input and never reserves memory for more
// elements than the remaining bytes could hold.
class ValueReader {
public:
    explicit ValueReader(std::span<const uint8_t> message) : data_(message) {}

    Value read();
    uint8_t readByte();
    bool atEnd() const { return offset_ == data_.size(); }
    void expectEnd() const;
    std::size_t offset() const { return offset_; }

private:
    Value readValue(std::size_t depth);
    std::size_t readSize();
    std::span<const uint8_t> take(std::size_t count, const char* what);
    void skipPadding(std::size_t alignment);
    template <class T>
    std::vector<T> readNumbers(const char* what);
    std::size_t remaining() const { return data_.size() - offset_; }
    [[noreturn]] void fail(const std::string& what) const;

    std::span<const uint8_t> data_;
    std::size_t offset_ = 0;
};

} // namespace vx::engine
