/*
 * Checks the pure naming rules of a soundtree. It covers the six-character tree name taken from a
 * path, member paths built from a tree name and a two-digit node number, and reading that number
 * back. It also covers locating the tree's .SFM file, counting up RESULT names, and accepting or
 * refusing a typed tree name. Only the SFM test writes a file, because that lookup returns an
 * existing file whose extension differs in case.
 */
#include "soundtree/member_names.h"

#include <gtest/gtest.h>

#include "soundtree/texts.h"
#include "testsupport/files.h"

namespace velt {
namespace {

TEST(MemberNames, TreeNamesAreSixCharactersWithUnderscoresFromTheFirstDot) {
  const struct {
    const char* path;
    const char* tree;
  } cases[] = {
      {"MUSIC.WAV", "MUSIC_"},
      {"/rec/TAKE.WAV", "TAKE__"},  // six characters, so that NN stands at characters 7 and 8
      {"/rec/AB", "AB____"},
      {"LONGNAME.WAV", "LONGNA"},
      {"A.B.WAV", "A_____"},
      {"take.wav", "take__"},
      {"/rec/TAKE__07.WAV", "TAKE__"},
      {"/rec/TAKE__.SFM", "TAKE__"},
      {"P\xC5\x99\xC3\xAD"
       "b\xC4\x9Bh2.wav",
       "P\xC5\x99\xC3\xAD"
       "b\xC4\x9Bh"},  // "Příběh": never cut inside a character
  };
  // The name stops at the first dot and is cut or padded with underscores to six characters,
  // counted in characters rather than bytes. A path that already holds a member or tree file name
  // gives back the same tree.
  for (const auto& c : cases)
    EXPECT_EQ(TreeName(c.path), c.tree) << c.path;

  // The node number follows the tree name as two digits, then .WAV, and the folder is prefixed
  // exactly as given.
  EXPECT_EQ(MemberPath("/rec/", TreeName("/rec/TAKE.WAV"), 0), "/rec/TAKE__00.WAV");
  EXPECT_EQ(MemberPath("", "AB____", 7), "AB____07.WAV");
  EXPECT_EQ(MemberPath("/rec/", "MUSIC_", 99), "/rec/MUSIC_99.WAV");
}

TEST(MemberNames, NodeNumbersAreReadFromCharactersSevenAndEight) {
  const struct {
    const char* path;
    int node;
  } cases[] = {
      {"/rec/TAKE__07.WAV", 7},  {"TAKE__00.WAV", 0},     {"/rec/AB____99.det", 99}, {"take__42.wav", 42},
      {"/rec/TAKE.WAV", -1},     {"TAKE__7.WAV", -1},     {"TAKE__AB.WAV", -1},      {"LONGER_12.WAV", -1},
      {"/rec/TAKE__0X.WAV", -1}, {"/12345678/x.WAV", -1},
  };
  // The number comes from characters 7 and 8 of the file name only, never the folder, and both
  // must be digits; any extension in any case is accepted.
  for (const auto& c : cases)
    EXPECT_EQ(NodeNumber(c.path), c.node) << c.path;
}

TEST(MemberNames, SoundtreeFileIsTheTreeNameWithSfmAndIsFoundInAnyCase) {
  testing::ScratchDir dir;
  // Without a file on disk the result is the tree name plus upper-case .SFM, even for a lower-case
  // member; once a .sfm exists, that spelling is returned.
  EXPECT_EQ(SoundtreeFilePath(dir.File("AB____00.WAV")), dir.File("AB____.SFM"));
  EXPECT_EQ(SoundtreeFilePath(dir.File("take__03.wav")), dir.File("take__.SFM"));
  testing::WriteBytes(dir.File("AB____.sfm"), {});
  EXPECT_EQ(SoundtreeFilePath(dir.File("AB____05.WAV")), dir.File("AB____.sfm"));
  EXPECT_EQ(SoundtreeFilePath(dir.File("AB____.sfm")), dir.File("AB____.sfm"));
}

TEST(MemberNames, ResultNamesCountUpFromResultWav) {
  const struct {
    const char* source;
    const char* next;
  } cases[] = {
      {"/rec/RESULT.WAV", "/rec/RESULT1.WAV"},   {"/rec/RESULT1.WAV", "/rec/RESULT2.WAV"},
      {"/rec/RESULT9.WAV", "/rec/RESULT10.WAV"}, {"/rec/RESULT10.WAV", "/rec/RESULT11.WAV"},
      {"/rec/result5.wav", "/rec/RESULT6.WAV"},  {"/rec/RESULT99.WAV", "/rec/RESULT100.WAV"},
      {"/rec/TAKE.WAV", "/rec/RESULT.WAV"},      {"/rec/RESULTS.WAV", "/rec/RESULT.WAV"},
      {"/rec/RESULT05.WAV", "/rec/RESULT.WAV"},  {"ZUDOR.WAV", "RESULT.WAV"},
  };
  // Only RESULT alone or followed by a number without a leading zero counts up, with no two-digit
  // limit (99 gives 100). Any other name restarts at RESULT.WAV in the same folder, and the new
  // name is upper case.
  for (const auto& c : cases)
    EXPECT_EQ(NextResultName(c.source), c.next) << c.source;
}

TEST(MemberNames, TypedTreeNamesArePaddedOrRefused) {
  const struct {
    const char* entered;
    const char* accepted;  // nullptr: refused with the message
    const char* refusal;
  } cases[] = {
      {"AB", "AB____", nullptr},
      {"ABCDEF", "ABCDEF", nullptr},
      {"A.B", "A_____", nullptr},
      {"ABCDEFG", nullptr, text::kNameTooLong},
      {"RESULT", nullptr, text::kNameNotAllowed},
      {"result", nullptr, text::kNameNotAllowed},
      {"a/b", nullptr, text::kNameNotAllowed},
  };
  // Short names are padded and a dot cuts the name, as in TreeName. Names over six characters,
  // RESULT in any case, or a slash are refused, and the reason goes into the out-parameter.
  for (const auto& c : cases) {
    std::string refusal;
    const auto name = AcceptTreeName(c.entered, &refusal);
    if (c.accepted) {
      EXPECT_EQ(name, std::optional<std::string>(c.accepted)) << c.entered;
    } else {
      EXPECT_FALSE(name.has_value()) << c.entered;
      EXPECT_EQ(refusal, c.refusal) << c.entered;
    }
  }
}

}  // namespace
}  // namespace velt
