// The soundtree's objections to a tool's source and destination, checked before anything is written.
//
// Each check returns a bit set; the caller proceeds only on 0. The lowest set bit decides the message.
// With a UserInterface given, remaining objections are reported: when 256 is the only one the user is
// asked "check.not-last" (Yes/No; Yes clears it), otherwise the lowest bit's message is shown. skip
// switches single checks off. The checks read the files' info and soundtree files; nothing is written.
#pragma once

#include <string>

namespace velt {

class UserInterface;

namespace objection {
inline constexpr unsigned kSameName = 1;                   // source and destination are one file
inline constexpr unsigned kNotWav = 2;                     // the destination's extension is not WAV
inline constexpr unsigned kOnlySourceRegistered = 4;       // the destination exists and is not registered
inline constexpr unsigned kOnlyDestinationRegistered = 8;  // the destination is registered, the source is not
inline constexpr unsigned kOutputRegistered = 16;          // (output-name checks) the output is a member
inline constexpr unsigned kLooksLikeMember = 32;           // a new name that an existing tree would claim
inline constexpr unsigned kDifferentTrees = 64;
inline constexpr unsigned kDifferentSource = 128;  // the destination was made from another member
inline constexpr unsigned kHasChildren = 256;      // the destination is not the last of its branch
inline constexpr unsigned kSameInputs = 512;
inline constexpr unsigned kSameOutputs = 1024;
}  // namespace objection

// Source and destination of a tool that reads one file and writes another.
unsigned CheckSourceDestination(const std::string& source, const std::string& destination,
                                UserInterface* report, unsigned skip = 0);
// A tool that only names an output: bits 2, 16 and 32.
unsigned CheckOutputName(const std::string& output, UserInterface* report, unsigned skip = 0);
// Two inputs, one output: the output's name bits, 1 when an input is the output, 512 when the inputs
// are one file.
unsigned CheckTwoInputs(const std::string& output, const std::string& input1, const std::string& input2,
                        UserInterface* report, unsigned skip = 0);
// One input, two outputs: both outputs' name bits, 1 when the input is an output, 1024 when the outputs
// are one file.
unsigned CheckTwoOutputs(const std::string& input, const std::string& output1, const std::string& output2,
                         UserInterface* report, unsigned skip = 0);

// The message of the lowest objection bit ("" for none); twoFiles selects the wording of bits 1 and 2
// used by the tools with two inputs or two outputs.
std::string ObjectionMessage(unsigned bits, bool twoFiles);

// One file under two names: equal full paths without regard to case, or one file on disk.
bool SamePath(const std::string& a, const std::string& b);

}  // namespace velt
