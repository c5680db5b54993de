/*
 * Loads the referral guide from packaged JSON and turns it into steps, labels and an optional rule
 * about duplicates. load() looks in the application's resources first, then beside the program,
 * and hands the text it found to parse(). Parsing is lenient about details but strict about
 * substance: unusable steps are skipped, optional fields may be absent, and a guide left without
 * steps is rejected as a whole.
 */
#include "app/screen_models/referral_guide.h"

#include <QCoreApplication>
#include <QResource>
#include <QString>

#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "bounded_input/bounded_file.h"
#include "engine/utf8_path.h"

namespace vx {

namespace {

// A value by its text form: texts as they are, numbers and flags by their digits and words.
std::optional<std::string> textOf(const Json& object, const char* key) {
    // A null counts as missing, while an empty string counts as present. Other types take their
    // JSON form: 3 becomes "3" and true becomes "true".
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (found->is_string()) return found->get<std::string>();
    return found->dump();
}

// Far more than the guide we ship; a larger file beside the program is damaged, not read.
constexpr qint64 kMaxGuideBytes = 1048576;

std::optional<std::string> readResource(const QString& path) {
    const QResource resource(path);
    // The size is checked before the data is requested, so an oversized resource is never unpacked
    // into memory. Exactly 1048576 bytes still passes.
    if (!resource.isValid() || resource.uncompressedSize() > kMaxGuideBytes) return std::nullopt;
    const QByteArray bytes = resource.uncompressedData();
    return bytes.toStdString();
}

// Beside the program: read as every file is, bounded and never waiting on what lies there.
std::optional<std::string> readBesideProgram(const QString& path) {
    BoundedFile read = readBoundedFile(engine::pathFromUtf8(path.toStdString()), static_cast<std::uintmax_t>(kMaxGuideBytes));
    if (read.status != BoundedFile::Status::read) return std::nullopt;
    return std::move(read.bytes);
}

}  // namespace

std::optional<std::string> ReferralGuideStep::assetPath() const {
    if (!asset) return std::nullopt;
    return "assets/referral/tutorial/" + *asset;
}

std::optional<ReferralGuide> ReferralGuide::parse(std::string_view text) {
    const std::optional<Json> decoded = decodeUntrustedJson(text);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    const Json& root = *decoded;
    ReferralGuide guide;
    if (const auto steps = root.find("steps"); steps != root.end() && steps->is_array()) {
        for (const Json& step : *steps) {
            if (!step.is_object()) continue;
            std::optional<std::string> title = textOf(step, "title");
            std::optional<std::string> body = textOf(step, "body");
            // One incomplete step is dropped without losing the others; the asset and semantic
            // fields are optional and do not decide this.
            if (!title || !body) continue;
            guide.steps.push_back({std::move(*title), std::move(*body), textOf(step, "asset"), textOf(step, "semantic")});
        }
    }
    if (guide.steps.empty()) return std::nullopt;
    if (const auto rule = root.find("duplicate_rule"); rule != root.end() && rule->is_object()) {
        guide.duplicateTitle = textOf(*rule, "title");
        if (const auto paragraphs = rule->find("paragraphs"); paragraphs != rule->end() && paragraphs->is_array()) {
            for (const Json& paragraph : *paragraphs) {
                // Skipped because dumping it would put the word "null" on the screen as a
                // paragraph.
                if (paragraph.is_null()) continue;
                guide.duplicateParagraphs.push_back(paragraph.is_string() ? paragraph.get<std::string>() : paragraph.dump());
            }
        }
    }
    // Assigned only when the key has a value, so the default label survives a guide that leaves it
    // out.
    if (std::optional<std::string> entry = textOf(root, "entry_button")) guide.entryLabel = std::move(*entry);
    guide.termsLabel = textOf(root, "terms_label");
    guide.ruleVersion = textOf(root, "rule_version");
    return guide;
}

std::optional<ReferralGuide> ReferralGuide::load() {
    const QString relative = QString::fromUtf8(kAssetPath.data(), qsizetype(kAssetPath.size()));
    std::optional<std::string> text = readResource(QStringLiteral(":/") + relative);
    // The file is tried only when the resource is missing or too large; a resource that was read
    // but does not parse gives none without a second attempt. The application object must exist
    // because applicationDirPath() depends on it.
    if (!text && QCoreApplication::instance()) {
        text = readBesideProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/") + relative);
    }
    if (!text) return std::nullopt;
    return parse(*text);
}

}  // namespace vx
