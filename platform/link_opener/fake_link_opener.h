/*
 * Test opener that starts nothing: links passing IsOpenableLink are recorded in call order and
 * reported as opened, others are refused.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/link_opener/link_opener.h"

namespace vx::platform {

class FakeLinkOpener final : public LinkOpener {
 public:
  LinkOpenResult OpenLink(const std::string& link) override {
    if (!IsOpenableLink(link)) return LinkOpenResult::Refused;
    opened.push_back(link);
    return LinkOpenResult::Opened;
  }
  std::vector<std::string> opened;
};

}  // namespace vx::platform
