#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct ReferralGuideStep {
    std::string title;
    std::string body;
    std::optional<std::string> asset;
    std::optional<std::string> semantic;

    // "assets/referral/tutorial/" + the asset; none without one.
    std::optional<std::string> assetPath() const;
};

// The partner programme explained in steps, read from the packaged asset so the wording can
// change without the screens.
struct ReferralGuide {
    static constexpr std::string_view kAssetPath = "assets/referral/referral_guide_v1.json";
    static constexpr std::string_view kDefaultEntry = "❓ Как это работает";

    std::vector<ReferralGuideStep> steps;
    std::string entryLabel{kDefaultEntry};
    std::optional<std::string> duplicateTitle;
    std::vector<std::string> duplicateParagraphs;
    std::optional<std::string> termsLabel;
    std::optional<std::string> ruleVersion;

    // None for anything but an object with at least one step that has a title and a body.
    static std::optional<ReferralGuide> parse(std::string_view text);
    // The packaged asset (the application's resources, then the file beside the program); none
    // when it is missing or unreadable. Never fails.
    static std::optional<ReferralGuide> load();
};

}  // namespace vx
