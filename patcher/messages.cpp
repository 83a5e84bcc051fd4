/*
 * Holds the line lists that show_lines() prints: the banner at the start of the dialogue, the
 * documentation and usage on request. Entries carry no newline, because show_lines() adds one, so
 * an empty string gives a blank line. The include is needed: a const array has internal linkage
 * unless its extern declaration comes first.
 */
#include "messages.hpp"

const char* const banner[] = {
    "Kolmaro  -  VDISK size changer                               Version 1.0",
    "",
    "  For documentation enter ? at the first prompt.",
    "",
    "",
    nullptr,
};

// Shown when the answer at the name prompt starts with ?, and by --help after the system lines.
// The limits 6 and 255 are plain text here and must agree with smallest_size_k and largest_size_k.
const char* const documentation[] = {
    "",
    "This program changes the size of the virtual disk program (VDISK) that",
    "is provided in the IBM DOS 2.0 manual.  It never modifies the virtual",
    "disk that is running now; instead it rewrites the VDISK COM file, so the",
    "new size takes effect the next time the system is booted with that file.",
    "Sizes from 6 K to 255 K are allowed, in whole K.",
    "Because your copy of the driver could have been altered, the program",
    "first checks that certain values stand where they are expected in the",
    "COM file.  If they do not, the file is left alone and nothing is written.",
    "A version that differs from the one in the manual could still pass this",
    "check and be damaged by the change, so before you go on:",
    "                          ** MAKE A BACKUP **",
    "Sizes above 160 K have not been tried.  Before you trust the disk with",
    "serious work:             ** TEST THE MODIFIED VDISK **",
    "No guarantee or warranty of any kind is given for use in any environment",
    "other than the one described above.",
    "The prompts explain themselves: first enter the name of the COM file,",
    "then the new size in K.",
    "Note that the virtual disk uses 5 K of the requested space itself, so",
    "not all of the space you ask for is available to you.",
    "Good luck!                                        ** MAKE A BACKUP**",
    "                                            ** TEST THE NEW VERSION**",
    "",
    nullptr,
};

// An option counts only as the sole argument: --help followed by another word starts the dialogue.
const char* const help[] = {
    "usage: kolmaro",
    "Changes the size of a VDISK RAM disk by patching its COM file. It asks for",
    "the file's name and then for the new size, from 6 to 255 K; any argument",
    "but these options alone is ignored.",
    "  --help     print this help and the documentation, and exit",
    "  --version  print the version and exit",
    nullptr,
};
