/*
 * Gives tests fixture files as parsed JSON or as text, and compares two JSON trees in a form that
 * gtest can print when they differ.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/json.h"

namespace vx::test {

inline Json readJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    // A file that cannot be opened is reported with its path, instead of as a parse error on an
    // empty stream.
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return Json::parse(in);
}

inline std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Line ends at the very end are dropped, so "a\r\n\n" comes back as "a"; those inside the text
    // stay.
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Equal as canonical text (so 443 and 443.0 differ); a mismatch shows a JSON patch from the
// expected tree to the actual one.
inline testing::AssertionResult sameJson(const Json& expected, const Json& actual) {
    if (canonicalJson(expected) == canonicalJson(actual)) return testing::AssertionSuccess();
    const Json patch = Json::diff(expected, actual);
    auto failure = testing::AssertionFailure();
    if (!patch.empty()) {
        failure << "patch from expected to actual:\n" << patch.dump(2);
    } else {
        // The patch is empty when the values compare equal, as 443 and 443.0 do, so both texts are
        // shown.
        failure << "same values, different text (member order or number kind):\nexpected " << canonicalJson(expected)
                << "\nactual   " << canonicalJson(actual);
    }
    return failure;
}

inline Json parse(const char* text) { return Json::parse(text); }

}  // namespace vx::test
