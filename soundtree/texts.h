// The soundtree's texts, spelled exactly as the system shows them ("extention" included). Templates
// with "%s" take a path or a name; the ones marked as Velt's own have no older wording to keep.
#pragma once

namespace velt::text {

// Registering a root.
inline constexpr const char* kRegisterThisFile = "Do you want to register this file?";
inline constexpr const char* kNewFileNameWillBe = "The new file name will be %s. Do you want to change it?";
inline constexpr const char* kNameTooLong = "The file name must not be longer than 6 characters.";
inline constexpr const char* kNameNotAllowed = "You are not allowed to use this name. Please change it.";
inline constexpr const char* kSoundtreeExists =
    "The soundtree with this name already exists. In order to remove it you have to remove the root soundfile.";
inline constexpr const char* kRegisterFileCaption = "Register file";
inline constexpr const char* kCopyOrRename =
    "Do you want to copy this file into a new one or do you want to rename it?";
inline constexpr const char* kCopyButton = "&Copy";
inline constexpr const char* kRenameButton = "&Rename";
// Velt's own: the prompt of the one-field name dialog.
inline constexpr const char* kSoundtreeNamePrompt = "Soundtree name (at most 6 characters)";
// Velt's own: the root's new name is taken by a file that is not this one.
inline constexpr const char* kRootNameTaken =
    "The file %s already exists. Choose another name for the soundtree.";
// Velt's own: every member's full path must fit the 144-byte source-file field of the info files.
inline constexpr const char* kPathTooLong =
    "The path %s is too long for a soundtree: its info files hold paths of at most 143 characters.";

// Naming and registering results.
// Velt's own: a tree never hands out a member number twice.
inline constexpr const char* kSoundtreeFull =
    "The soundtree %s is full: it holds at most 100 members. Delete a member before making a new result.";
// Velt's own: a result can only join its source's tree under a member name of that tree.
inline constexpr const char* kNotAMemberName =
    "The file %s cannot join the soundtree of its source: members are named %s01.WAV to %s99.WAV in the "
    "root's folder.";
// Velt's own: a soundtree or info file whose bytes do not make sense.
inline constexpr const char* kDamagedSoundtree = "The soundtree file %s is damaged: %s.";
inline constexpr const char* kDamagedInfo = "The info file %s is damaged: %s.";
inline constexpr const char* kNotInSoundtree = "The file %s is not part of a soundtree.";
inline constexpr const char* kCannotWriteInfo = "The info file %s cannot be written: %s.";
inline constexpr const char* kCannotDelete = "The file %s cannot be deleted.";
inline constexpr const char* kCannotRename = "The file %s cannot be renamed to %s.";

// Objections to a source and destination, by bit.
inline constexpr const char* kSameName = "The source and destination files have the same name.";
inline constexpr const char* kSameNameTwoFiles = "The input and output files have the same name.";
inline constexpr const char* kNeedWavExtension = "The output file must have the WAV extention.";
inline constexpr const char* kNeedWavExtensionTwoFiles = "The output file must have the WAV extension.";
inline constexpr const char* kSourceRegisteredOnly =
    "The source file is registered while the destination file is not. Cannot proceed.";
inline constexpr const char* kDestinationRegisteredOnly =
    "The destination file is registered while the source file is not. Cannot proceed.";
inline constexpr const char* kOutputIsMember =
    "The file with the name you have specified is a part of a soundtree. Cannot proceed.";
inline constexpr const char* kMayBeMember =
    "The specified file name may be treated as a part of an existing soundtree. Cannot proceed.";
inline constexpr const char* kDifferentSoundtrees =
    "The selected files are the parts of different soundtrees. Cannot proceed.";
inline constexpr const char* kDifferentSource =
    "The destination file was created from a different source. Change the destination file.";
inline constexpr const char* kNotLastOfBranch =
    "The destination file must be the last file of the soundtree branch. Cannot proceed.";
inline constexpr const char* kBothInputsSame = "Both input files have the same name. Cannot proceed.";
inline constexpr const char* kBothOutputsSame = "Both output files have the same name. Cannot proceed.";
inline constexpr const char* kNotLastOfBranchQuestion =
    "The destination file is not the last file of the soundtree branch. Are you sure you want to proceed?";

// Deleting.
inline constexpr const char* kDeleteRootQuestion = "Are you sure you want to delete the ROOT file?";
inline constexpr const char* kRootNotEmpty = "Cannot delete the root soundfile - the soundtree is not empty.";
inline constexpr const char* kDeleteSoundtreeQuestion =
    "WARNING\r\nIf you proceed all files comprising a soundtree (including the root soundfile) will be "
    "deleted.\r\nAre you sure you want to delete the entire soundtree?";
inline constexpr const char* kFileHasBeenDeleted = "The file has been deleted.";

// The info view.
inline constexpr const char* kWaveFormat = "WAVE";
inline constexpr const char* kBitsPerSample = "%d bits per sample";
inline constexpr const char* kHertz = "%ld Hz";
inline constexpr const char* kBytes = "%ld bytes";
inline constexpr const char* kDeletedLength = "0 (deleted)";
inline constexpr const char* kVoid = "(void)";
inline constexpr const char* kStereo = "stereo";
inline constexpr const char* kMono = "mono";
inline constexpr const char* kHoursMinutesSeconds = "%2ld hrs  %2ld min  %2ld sec";
inline constexpr const char* kMinutesSeconds = "%2ld min  %2ld sec";
inline constexpr const char* kSeconds = "%2ld sec";
inline constexpr const char* kOneSecond = "1 sec";
inline constexpr const char* kSourceFile = "%s (%s)";
inline constexpr const char* kRoot = "root";
inline constexpr const char* kDerivative = "derivative";
inline constexpr const char* kRootFile = "Root file";
inline constexpr const char* kProgramName = "Velt";
inline constexpr const char* kDateAndTime = "%s, %s";
inline constexpr const char* kDate = "%02ld-%02ld-%02ld";
inline constexpr const char* kTime = "%02ld:%02ld";
inline constexpr const char* kLocalProcessing = "Local processing: ";

// The earlier DeClick record (tool code 0). The blanks inside are no-break spaces (U+00A0).
inline constexpr const char* kOldDeClickText =
    "%s\r\n%s, %s,\r\n%s,%s\r\nTotal number of interventions: %d,\r\nProcessing time/play time ratio: %2.3f.";
inline constexpr const char* kProcessingMode = "Processing mode:\u00A0%s, %s.";
inline constexpr const char* kDetectionThreshold = "Detection\u00A0threshold:\u00A0%2.3f";
inline constexpr const char* kDetectionOff = "Detection\u00A0off";
inline constexpr const char* kSmoothingFactor = "Smoothing\u00A0factor:\u00A0%2.3f";
inline constexpr const char* kSmoothingOff = "Smoothing\u00A0off";
inline constexpr const char* kPostfilteringFactor = "Postfiltering\u00A0factor:\u00A0%2.3f";
inline constexpr const char* kPostfilteringOff = "Postfiltering\u00A0off";
inline constexpr const char* kRetouch = "Retouch,";
inline constexpr const char* kChannelMono = "mono";
inline constexpr const char* kChannelPseudostereo = "pseudostereo\u00A0";
inline constexpr const char* kChannelStereo = "stereo";
inline constexpr const char* kChannelStereoLeft = "stereo\u00A0left";
inline constexpr const char* kChannelStereoRight = "stereo\u00A0right";
inline constexpr const char* kMaterialMusic = "music";
inline constexpr const char* kMaterialMusicAndSpeech = "music\u00A0and\u00A0speech";

}  // namespace velt::text
