// Texts of the signal toolbox, spelled exactly as the system shows them ("extention" included).
// Templates use printf conversions; "%ld" takes a whole number, "%s" a name.
#pragma once

namespace velt::text {

// An engine given a soundfile it cannot process (the run frame refuses such files before).
inline constexpr const char* kCannotProcess =
    "The soundfile %s is not an 8- or 16-bit PCM mono or stereo soundfile; it cannot be processed.";

// Filter dialogs.
inline constexpr const char* kCutoffRange =
    "The cutoff frequency must be in the frequency range <20-%ld> [Hz].";
// Takes one %ld, the upper end of the range.
inline constexpr const char* kCutoffsRange =
    "The cutoff frequencies must be in the frequency range <20-%ld> [Hz].";
// Takes two %ld: the lower end, then the upper end.
inline constexpr const char* kCutoffsRangeFrom =
    "The cutoff frequencies must be in the frequency range <%ld-%ld> [Hz].";
inline constexpr const char* kLowerBelowHigher =
    "The lower cutoff frequency must be smaller than the higher cutoff frequency.";
inline constexpr const char* kCenterRange =
    "The center frequency must be in the frequency range <20-%ld> [Hz].";
// %ld is the limit; the spaces inside the brackets are part of the text.
inline constexpr const char* kRejectionBand = "The 3-dB rejection band must be smaller than %ld [ Hz ].";

// Parameter texts of the filter results.
inline constexpr const char* kLowPassText =
    "Cutoff frequency: %6.1f Hz,\r\nStopband attenuation: %d dB/oct\r\nLinear phase %s.";
// Takes a double for %6.1f, an int for %d and kOn or kOff for %s; unlike the low-pass text, it has
// a comma after dB/oct.
inline constexpr const char* kHighPassText =
    "Cutoff frequency: %6.1f Hz,\r\nStopband attenuation: %d dB/oct,\r\nLinear phase %s.";
// Two %6.1f cutoffs, lower then higher, followed by the attenuation and the phase word.
inline constexpr const char* kBandText =
    "Lower cutoff frequency: %6.1f Hz,\r\nHigher cutoff frequency: %6.1f Hz,\r\nStopband attenuation: %d "
    "dB/oct,\r\n"
    "Linear phase %s.";
// Here %d is the rejection band in whole Hz.
inline constexpr const char* kNotchText =
    "Cutoff frequency: %6.1f Hz,\r\n3-dB rejection band: %d Hz,\r\nLinear phase %s.";
// These are the words put into the Linear phase %s of the texts above.
inline constexpr const char* kOn = "on";
inline constexpr const char* kOff = "off";

// Equalizer.
inline constexpr const char* kClipped =
    "Warning!\nThe output signal was clipped during equalization which might have caused audible "
    "distortions. "
    "Check out the results and if necessary repeat equalization with reduced gains.";
// %d is the number of bands; the gain values follow after the colon.
inline constexpr const char* kEqualizerText = "%d band equalization.\r\nGain values: ";
inline constexpr const char* kLinearPhaseOn = "Linear phase on.";
// Two lines, split by \n.
inline constexpr const char* kPresetOtherRate =
    "This preset has been defined for different sampling frequency. You may have to adjust it manually.\n"
    "If you wish to store the preset for this frequency, add it with the same name.";
inline constexpr const char* kTooManyPresets = "Too many presets. Cannot add.";
inline constexpr const char* kPresetExists =
    "The preset with this name already exists. Are you sure you want to change it?";
inline constexpr const char* kFactoryPreset =
    "This is a factory preset. You may neither change nor delete it.";
// %s is the preset's name, shown between quotes.
inline constexpr const char* kDeletePreset = "Are you sure you want to delete the preset \"%s\"?";
inline constexpr const char* kNoPreset = "(none)";
inline constexpr const char* kFactoryPrefix = "* ";

// Rate changes.
inline constexpr const char* kResampleText =
    "Source frequency: %d\r\nDestination frequency: %d\r\nQuality: %s";
// These fill the Quality %s of kResampleText, as in Quality: Very good.
inline constexpr const char* kVeryGood = "Very good";
inline constexpr const char* kGood = "Good";
// %3.2f takes a double and prints it with two decimals.
inline constexpr const char* kRatioReport = "Processing time/play time ratio: %3.2f";
// The rate-change descriptor gives itself this name when its parameters describe a trim.
inline constexpr const char* kTrimLengthName = "Trim length";
// A new length that none of Trim length's three boxes allows.
inline constexpr const char* kNewLengthRange =
    "The new length must be at least one sample: 1 to 999999999 bytes of file, 0.01 to 400 % of the "
    "current length, or a time.";

// Format conversions.
inline constexpr const char* kAlreadyStereo = "This soundfile already is a stereo soundfile.";
inline constexpr const char* kAlreadyMono = "This soundfile already is a mono soundfile.";
inline constexpr const char* kAlreadyCd = "This soundfile already is in CD format.";
// %s takes one of the three inversion words below.
inline constexpr const char* kStereoText = "Phase inversion: %s";
inline constexpr const char* kInversionNone = "None";
inline constexpr const char* kInversionLeft = "Left channel";
inline constexpr const char* kInversionRight = "Right channel";
// Two %d percentages; %% prints a literal percent sign.
inline constexpr const char* kMonoText = "Balance: %d%% left, %d%% right.";
// These, with kInvalidRate, are the refusals of the RAW conversion checks, matched word for word.
inline constexpr const char* kInputNotWav = "The input file must not have the WAV extension.";
inline constexpr const char* kOutputNotWav = "The output file must not have the WAV extension.";
inline constexpr const char* kInvalidRate = "Value for sampling frequency is not valid.";
// %s is the input path, shown between quotes.
inline constexpr const char* kOddBytes =
    "The input file \"%s\" consists of an odd number of bytes - only the \"8 bits mono\" conversion is "
    "allowed";
inline constexpr const char* kNotMultipleOf4 =
    "The input file \"%s\" consists of a number of bytes which is not a multiple of 4 - the \"16 bits "
    "stereo\" is "
    "not allowed";
inline constexpr const char* kErrorWritingFile = "Error while writing to a file.";
// Puts \r\n before its question.
inline constexpr const char* kFastRegistered =
    "The file is registered. If you proceed it will be deleted from the corresponding soundtree (unless you "
    "uncheck the 'Fast format conversion' box in the Setup dialog).\r\nDo you want to continue?";

// This program's own texts.
inline constexpr const char* kRateRecordNotChanged =
    "The info record %s could not be brought in step with the new rate, so %s keeps its rate of %d Hz.";
// %s is the file name.
inline constexpr const char* kFastDoneInPlace =
    "Converted in place: the header of %s was taken off and the file renamed.";
// Both %s are the file name; this is the report for a fast conversion that copied the samples
// instead.
inline constexpr const char* kFastCopied =
    "Not converted in place: %s holds more than a plain 44-byte header (other chunks before or after its "
    "data), which would have turned into noise, so its samples were copied and it stays as it was.";

}  // namespace velt::text
