// The texts of the spectral tools (FFT kernel, NoisePrint, DeNoise and DeHiss), spelled exactly as the
// system shows them ("extention" and "succesfully" included). Templates take printf arguments.
#pragma once

namespace velt::text {

// The spectral kernel.
inline constexpr const char* kFftWindowTooLarge = "The size of the FFT window is too large !";
// Takes no printf arguments, like every text here without a % sign.
inline constexpr const char* kTooManyFftPoints = "Too many FFT points.";

// NoisePrint capture and library.
inline constexpr const char* kMarkTheBlock = "Mark the block before processing !";
// The 2048 is part of the text; the count it names is not computed from here.
inline constexpr const char* kBlockTooSmall =
    "The selected block is too small - it should contain at least 2048 samples.";
inline constexpr const char* kChooseParentWindow = "Choose the parent window for this function !";
inline constexpr const char* kBlockNotAppropriate =
    "The block you selected is not appropriate (frequency analysis of its\ncontents reveals no noise "
    "reduction would be achieved). Select a new block and run NoisePrint again.";
// Shown with no arguments; the limit it refers to is not stated in the text.
inline constexpr const char* kTooManyNoisePrints = "Too many noiseprints.";
inline constexpr const char* kInvalidName = "Invalid name.";
inline constexpr const char* kNameExists = "The NoisePrint with this name already exists.";
inline constexpr const char* kAddNoisePrintCaption = "NoisePrint -- Add new";
inline constexpr const char* kAddNoisePrintPrompt = "&Enter the name of a new noiseprint:";
inline constexpr const char* kRenameNoisePrintCaption = "NoisePrint -- Rename";
inline constexpr const char* kRenameNoisePrintPrompt = "&Enter the new name of a noiseprint:";
inline constexpr const char* kAnonymous = "Anonymous";
inline constexpr const char* kNone = "none";
// %ld needs a long argument; an int passed where long is wider reads past the argument.
inline constexpr const char* kHertz = "%ld Hz";
// %d takes an int, for example 16 gives "16 bits/sample".
inline constexpr const char* kBitsPerSample = "%d bits/sample";
inline constexpr const char* kMono = "mono";
inline constexpr const char* kStereo = "stereo";
inline constexpr const char* kNoisePrintNotSelected =
    "Noiseprint for DeNoise operation has not been selected.";
// Velt's own: a library file that cannot be trusted is left alone rather than overwritten.
inline constexpr const char* kLibraryTruncated =
    "The NoisePrint library %s is damaged (it is truncated) and was not read.";
// %s is the library's path; the 30 is fixed text and must change by hand if the record limit
// changes.
inline constexpr const char* kLibraryTooManyRecords =
    "The NoisePrint library %s is damaged (it claims more than 30 noiseprints) and was not read.";
// Two arguments in order: the library path (%s), then the number of the noiseprint (%d).
inline constexpr const char* kLibraryUnterminated =
    "The NoisePrint library %s is damaged (noiseprint %d has a name or path without its terminating zero) "
    "and was not read.";
// %s is the library path.
inline constexpr const char* kLibraryNotWritten = "The NoisePrint library %s could not be written.";
// %s is the name that was looked up, shown inside quotes.
inline constexpr const char* kNoSuchNoisePrint = "There is no noiseprint named \"%s\" in the library.";
// %s is the soundfile's path; the list of formats is fixed text.
inline constexpr const char* kUnsupportedSoundfile =
    "The soundfile %s does not hold 8-, 16-, 24- or 32-bit PCM or 32-bit float samples in one or two channels.";
// %s names where the current noiseprint is kept.
inline constexpr const char* kCurrentNoisePrintDamaged =
    "The current noiseprint kept in %s is damaged and was forgotten.";

// DeNoise and DeHiss.
inline constexpr const char* kIncompatibleNoisePrint =
    "The currently displayed noiseprint has been created using a soundfile with a different sampling "
    "frequency and/or resolution. Cannot proceed.";
// This program's own addition to it.
inline constexpr const char* kNoisePrintFormats =
    "The current NoisePrint \"%s\" was taken from a soundfile of %s; this soundfile is %s. Take a "
    "noiseprint from a soundfile of this format ('velt noiseprint take'), or make one of its format "
    "current with --noiseprint NAME.";
// Spelled "extention" as the system shows it.
inline constexpr const char* kOutputNeedsWavExtension = "The output file must have the WAV extention.";
inline constexpr const char* kOutputSameAsInput =
    "The name of the output file must be different from the name of the input file.";
inline constexpr const char* kErrorOpeningResult = "Error while opening the result file.";
inline constexpr const char* kTooLittleLeft =
    "There is too little material on the left hand side of the block.";
inline constexpr const char* kTooLittleRight =
    "There is too little material on the right hand side of the block.";
// Six arguments in order: name (%s), weight (%4.2f), then smoothing range, frame size, frequency
// carving and overlay as text (%s), then the ratio (%4.2f); 0.25 prints as "0.25" and 0.5 as
// "0.50".
inline constexpr const char* kDeNoiseParameters =
    "NoisePrint: %s, Weight: %4.2f,\r\nSmoothing range: %s, Frame size: %s,\r\nFrequency carving: %s, "
    "Overlay: %s,\r\nProcessing time / play time ratio: %4.2f.";
// Same as kDeNoiseParameters without the name, and with the first number being the gain.
inline constexpr const char* kDeHissParameters =
    "Gain: %4.2f,\r\nSmoothing range: %s, Frame size: %s,\r\nFrequency carving: %s, Overlay: %s,\r\n"
    "Processing time / play time ratio: %4.2f.";
// Velt's own: a caller's range that is empty or reaches past the end of the source.
inline constexpr const char* kRangeOutsideSoundfile =
    "The range to process does not lie inside the soundfile %s.";
// Velt's own: the command line takes any number where the dialog offers a scroll bar.
inline constexpr const char* kWeightOutOfRange = "The weight must lie between 0.01 and 20.";
// Like kWeightOutOfRange, only the text; the bounds are checked elsewhere.
inline constexpr const char* kGainOutOfRange = "The gain must lie between 0 and 10.";
// Takes no arguments, so it does not say which list choice was out of range.
inline constexpr const char* kListIndexOutOfRange = "A list choice of DeNoise or DeHiss is out of its range.";

}  // namespace velt::text
