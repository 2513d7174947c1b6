/*
 * Decides whether a tool may read and write the named files by collecting objection bits from path
 * comparisons, from whether each file is registered (has an info file) and, when both files are
 * registered, from the destination's info record and soundtree node. Each public check builds its
 * bits, clears the bits in skip and hands the rest to Report. Report either asks the single
 * not-last question or shows the message that ObjectionMessage picks. CheckOutputName,
 * CheckTwoInputs and CheckTwoOutputs take the output-name bits from OutputNameBits, once for each
 * output.
 */
#include "soundtree/objections.h"

#include <filesystem>

#include "core/companion_file.h"
#include "core/user_interface.h"
#include "soundtree/info_record.h"
#include "soundtree/member_names.h"
#include "soundtree/record_file.h"
#include "soundtree/registry.h"
#include "soundtree/soundtree_file.h"
#include "soundtree/texts.h"

namespace velt {

namespace {

// A recorded source names the source: the same full path, or (for a folder that was moved since) the
// same member of a tree of the same name.
bool SameSource(const std::string& recorded, const std::string& source) {
  // A folder moved since the record was written still matches: /old/MUSIC_03.WAV and
  // /new/MUSIC_03.WAV differ as paths but share node 3 and tree name MUSIC_.
  if (SameIgnoringCase(FullPath(recorded), FullPath(source))) return true;
  const int node = NodeNumber(source);
  return node >= 0 && NodeNumber(recorded) == node && TreeName(recorded) == TreeName(source);
}

// True only for a name of eight characters ending in two digits whose tree already has a soundtree
// file, such as SONG__05.WAV beside SONG__.SFM.
bool LooksLikeMemberOfExistingTree(const std::string& path) {
  return NodeNumber(path) >= 0 && PathExists(SoundtreeFilePath(path));
}

// Bit 32 is tested only for an output that is unregistered and does not exist yet, so an existing
// file draws at most bits 2 and 16.
unsigned OutputNameBits(const std::string& output) {
  unsigned bits = 0;
  if (!SameIgnoringCase(Extension(output), "WAV")) bits |= objection::kNotWav;
  if (IsRegistered(output)) {
    bits |= objection::kOutputRegistered;
  } else if (!PathExists(output) && LooksLikeMemberOfExistingTree(output)) {
    bits |= objection::kLooksLikeMember;
  }
  return bits;
}

// Only a lone 256 becomes a question; with another bit beside it, as in 256|128, the message for
// 128 is shown and nothing is asked. Without a UserInterface the bits come back unreported.
unsigned Report(unsigned bits, bool twoFiles, UserInterface* report) {
  if (bits == 0 || report == nullptr) return bits;
  if (bits == objection::kHasChildren) {
    return AskYes(*report, "check.not-last", text::kNotLastOfBranchQuestion) ? 0 : bits;
  }
  report->Error(ObjectionMessage(bits, twoFiles));
  return bits;
}

}  // namespace

// The case-blind string comparison also catches names that do not exist yet; equivalent then
// catches two spellings of one existing file, and an error there counts as different.
bool SamePath(const std::string& a, const std::string& b) {
  if (SameIgnoringCase(FullPath(a), FullPath(b))) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

unsigned CheckSourceDestination(const std::string& source, const std::string& destination,
                                UserInterface* report, unsigned skip) {
  unsigned bits = 0;
  if (SamePath(source, destination)) bits |= objection::kSameName;
  if (!SameIgnoringCase(Extension(destination), "WAV")) bits |= objection::kNotWav;
  const bool sourceRegistered = IsRegistered(source);
  const bool destinationRegistered = IsRegistered(destination);
  const bool destinationExists = PathExists(destination);
  // Bits 4 and 8 need an existing destination: writing to a new name mixes no registered and
  // unregistered files.
  if (destinationExists && sourceRegistered && !destinationRegistered)
    bits |= objection::kOnlySourceRegistered;
  if (destinationExists && destinationRegistered && !sourceRegistered)
    bits |= objection::kOnlyDestinationRegistered;
  if (!destinationExists && !sourceRegistered && !destinationRegistered &&
      LooksLikeMemberOfExistingTree(destination)) {
    bits |= objection::kLooksLikeMember;
  }
  // The tree and record checks run only when both files are registered; 64 compares the soundtree
  // files the two names lead to, so MUSIC_01.WAV against SONG__02.WAV sets it.
  if (sourceRegistered && destinationRegistered) {
    if (destinationExists && PathExists(source) &&
        !SameIgnoringCase(FullPath(SoundtreeFilePath(source)), FullPath(SoundtreeFilePath(destination)))) {
      bits |= objection::kDifferentTrees;
    }
    // Reading the records reports a damaged file; a record that cannot be read proves nothing.
    SilentUserInterface silent;
    UserInterface& ui = report ? *report : silent;
    InfoRecord info;
    // A missing or unreadable info record also sets 128, since nothing then shows that the
    // destination was made from this source.
    if (!info.Load(InfoFilePath(destination), ui) || !SameSource(info.sourceFile, source)) {
      bits |= objection::kDifferentSource;
    }
    const int node = NodeNumber(destination);
    SoundtreeFile tree;
    // NodeNumber reads two digits, so node is 0 to 99 whenever it is not negative.
    if (node >= 0 && PathExists(SoundtreeFilePath(destination)) && tree.Open(destination, ui, false) &&
        tree.nodes[static_cast<std::size_t>(node)].childCount > 0) {
      bits |= objection::kHasChildren;
    }
  }
  // Bits in skip are cleared before reporting, so a switched-off check is neither asked nor shown
  // and the caller gets only what is left.
  return Report(bits & ~skip, false, report);
}

unsigned CheckOutputName(const std::string& output, UserInterface* report, unsigned skip) {
  return Report(OutputNameBits(output) & ~skip, false, report);
}

unsigned CheckTwoInputs(const std::string& output, const std::string& input1, const std::string& input2,
                        UserInterface* report, unsigned skip) {
  unsigned bits = OutputNameBits(output);
  if (SamePath(input1, output) || SamePath(input2, output)) bits |= objection::kSameName;
  if (SamePath(input1, input2)) bits |= objection::kSameInputs;
  return Report(bits & ~skip, true, report);
}

unsigned CheckTwoOutputs(const std::string& input, const std::string& output1, const std::string& output2,
                         UserInterface* report, unsigned skip) {
  unsigned bits = OutputNameBits(output1) | OutputNameBits(output2);
  if (SamePath(input, output1) || SamePath(input, output2)) bits |= objection::kSameName;
  if (SamePath(output1, output2)) bits |= objection::kSameOutputs;
  return Report(bits & ~skip, true, report);
}

// The tests run in ascending bit order, so the lowest set bit decides: 2|64 gives the
// WAV-extension message.
std::string ObjectionMessage(unsigned bits, bool twoFiles) {
  using namespace objection;
  if (bits & kSameName) return twoFiles ? text::kSameNameTwoFiles : text::kSameName;
  if (bits & kNotWav) return twoFiles ? text::kNeedWavExtensionTwoFiles : text::kNeedWavExtension;
  if (bits & kOnlySourceRegistered) return text::kSourceRegisteredOnly;
  if (bits & kOnlyDestinationRegistered) return text::kDestinationRegisteredOnly;
  if (bits & kOutputRegistered) return text::kOutputIsMember;
  if (bits & kLooksLikeMember) return text::kMayBeMember;
  if (bits & kDifferentTrees) return text::kDifferentSoundtrees;
  if (bits & kDifferentSource) return text::kDifferentSource;
  if (bits & kHasChildren) return text::kNotLastOfBranch;
  if (bits & kSameInputs) return text::kBothInputsSame;
  if (bits & kSameOutputs) return text::kBothOutputsSame;
  return {};
}

}  // namespace velt
