/*
 * Maps the result codes of the CD audio commands to fixed English sentences for display. The
 * lookup is one switch without state, and the strings are literals, so the returned pointer stays
 * valid for the life of the program and must not be freed.
 */
#include "platform/mci/MciError.h"

namespace platform::mci::err {

// The result is never null: a code without a case ends in the default sentence. A code added to
// the header still compiles without a case here, and would then show that generic text.
const char* text(uint32_t code) {
    switch (code) {
        case kNone:
            return "The command was carried out.";
        case kDeviceNotOpen:
            return "The CD audio device is not open. Send \"open cdaudio\" before other commands.";
        case kUnknownKeyword:
            // One code covers both an unknown word and a repeated one, so the sentence names both
            // causes.
            return "The command has a word the CD audio device does not understand, or has a "
                   "word twice.";
        case kUnknownCommand:
            return "The CD audio device has no such command.";
        case kDriveError:
            return "The CD drive reported an error and did not carry out the command.";
        case kUnknownDevice:
            return "The command names no device the system knows. Use \"cdaudio\" or the alias "
                   "given when it was opened.";
        case kAlreadyOpen:
            return "The CD audio device is already open.";
        case kCannotOpenDrive:
            return "The CD drive cannot be opened.";
        case kEmptyCommand:
            return "The command string is empty.";
        case kMissingValue:
            return "The command is missing a value it needs.";
        case kNoDisc:
            return "There is no readable disc in the CD drive, or its door is open.";
        case kBadPosition:
            return "The position is not on the disc or is not written in the current time format.";
        case kBadTrack:
            return "The track number is not a track of the disc.";
        case kBadTimeFormat:
            return "The CD audio device has no such time format. Use msf, tmsf or milliseconds.";
        case kNoDrive:
            return "No CD drive was found at the configured device node. Set MCI_CDAUDIO_DEVICE to "
                   "the drive's device node, or to \"virtual\" for the demo disc.";
        default:
            return "An unknown error occurred in the CD audio device.";
    }
}

}  // namespace platform::mci::err
