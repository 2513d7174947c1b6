// The system's texts with printf conversions (%s, %d, %ld, %2.3f) must reach the user formatted: a text
// shown as it stands prints a literal "%s". Every use of such a text anywhere in the sources is found
// and must be the template of a formatting call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velt {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The texts of one texts header that hold a conversion: name -> value.
std::map<std::string, std::string> TextsWithConversions(const std::string& header) {
  std::map<std::string, std::string> texts;
  static const std::regex definition(
      R"re(constexpr\s+const\s+char\s*\*\s*(k\w+)\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);)re");
  static const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
  static const std::regex conversion(R"re(%[-+ #0]*[0-9]*(?:\.[0-9]+)?(?:hh|h|ll|l|z)?[sdiufxXcgeE])re");
  for (std::sregex_iterator it(header.begin(), header.end(), definition), end; it != end; ++it) {
    const std::string literal = (*it)[2];
    std::string value;
    for (std::sregex_iterator p(literal.begin(), literal.end(), piece); p != end; ++p)
      value += (*p)[1];
    std::string withoutPercent;  // "%%" is a percent sign, not a conversion
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
        ++i;
      } else {
        withoutPercent += value[i];
      }
    }
    if (std::regex_search(withoutPercent, conversion)) texts[(*it)[1]] = value;
  }
  return texts;
}

// Uses of the texts in source that are not formatted: the text must be the first argument of
// fmt::sprintf or of the file layer's Fail (which formats its template with the file's path), or be
// compared. Each finding is "name: the code before it".
std::vector<std::string> UnformattedUses(const std::string& source,
                                         const std::map<std::string, std::string>& texts) {
  std::vector<std::string> findings;
  static const std::regex use(R"re(\btext::(k\w+)\b)re");
  static const std::regex formatted(R"re((?:sprintf|Fail)\(\s*(?:velt::)?$|[!=]=\s*(?:velt::)?$)re");
  for (std::sregex_iterator it(source.begin(), source.end(), use), end; it != end; ++it) {
    const std::string name = (*it)[1];
    if (!texts.count(name)) continue;
    const auto at = static_cast<std::size_t>(it->position(0));
    const std::string before = source.substr(at >= 60 ? at - 60 : 0, at >= 60 ? 60 : at);
    if (std::regex_search(before, formatted)) continue;
    const std::size_t line = before.rfind('\n');
    findings.push_back(name + ": " + (line == std::string::npos ? before : before.substr(line + 1)));
  }
  return findings;
}

TEST(MessageTexts, TheScanFindsATextWithAConversionShownAsItStands) {
  const auto texts = TextsWithConversions(
      "inline constexpr const char* kWithName = \"Cannot open %s.\";\n"
      "inline constexpr const char* kSplit =\n    \"Value \"\n    \"%3.2f too high\";\n"
      "inline constexpr const char* kPercent = \"100%% done\";\n"
      "inline constexpr const char* kPlain = \"Done.\";\n");
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts.count("kWithName") && texts.count("kSplit"));
  const auto findings = UnformattedUses(
      "ui.Error(fmt::sprintf(text::kWithName, path));\n"
      "Fail(text::kWithName);\n"
      "if (message == text::kSplit) return;\n"
      "ui.Error(text::kWithName);\n"
      "ui.Error(fmt::format(\"{} {}\", text::kSplit, x));\n"
      "ui.Error(text::kPlain);\n",
      texts);
  EXPECT_EQ(findings,
            (std::vector<std::string>{"kWithName: ui.Error(", "kSplit: ui.Error(fmt::format(\"{} {}\", "}));
}

TEST(MessageTexts, EveryTextWithAConversionIsFormattedWhereverItIsUsed) {
  const fs::path root(VELT_SOURCE_DIR);
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with("texts.h") &&
        entry.path().string().find("/build") == std::string::npos) {
      texts.merge(TextsWithConversions(ReadText(entry.path())));
    }
  }
  ASSERT_GT(texts.size(), 20u) << "the texts headers were not found under " << root;
  std::vector<std::string> findings;
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with(".") || name.starts_with("build") || name == "tests")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string extension = it->path().extension().string();
    if (!it->is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    ++files;
    for (const std::string& finding : UnformattedUses(ReadText(it->path()), texts))
      findings.push_back(fs::relative(it->path(), root).string() + ": " + finding);
  }
  EXPECT_GT(files, 100u);
  EXPECT_TRUE(findings.empty()) << [&] {
    std::string all;
    for (const std::string& f : findings)
      all += f + "\n";
    return all;
  }();
}

}  // namespace
}  // namespace velt
