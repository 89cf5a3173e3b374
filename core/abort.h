// Failure reporting and the abort jump.
//
// Every failure that ends the work is reported where it is met: ShowErrorAndAbort (and the reporting
// routines built on it) shows the box, then TakeAbortJump unwinds to the current target with a code.
// A few places jump without a box: Cancel at the overwrite question (AbortCancel), Yes to the abort
// question and Abort or Cancel at a disk prompt (AbortError). Where each jump lands:
//
// 1. Start-up. RunSelfExtractor (core/startup.cpp) sets the target just before the engine is set up.
//    A jump from there on, up to the main dialog, lands in it and ends the run at once with the code
//    (ExitCancelled or ExitFailed), without the release step: nothing was made that has to be undone.
//
// 2. The main dialog is open, no unzipping under way (e.g. the password dialog's template cannot be
//    unpacked). The main function's target is still current, but the platform's dialog manager and
//    window procedure frames lie between it and the failing code. Unwinding across them would leave
//    32-bit Windows' exception-handler chain pointing into dead frames, so RunMainDialog sets
//    abortEndsProcess around the dialog and TakeAbortJump then ends the process itself with the code
//    the landing would have returned.
//
// 3. Unzipping. ExtractArchive (core/walk.cpp) saves the main function's target and sets its own, with
//    abortEndsProcess off: between it and any failure in the walk there are only the program's own
//    frames, so the jump is safe. The landing closes the half-written output file (it stays on disk)
//    and returns the code; the dialog then shows "aborted" and closes. On its way out the guard puts
//    the main function's target (and abortEndsProcess) back.
//
//    No jump is ever taken inside a window procedure that the busy pump dispatched: the pump asks the
//    abort question itself, outside every window procedure, and CheckWriteAndPoll jumps after it has
//    returned. That is why Close during a run (which arrives in the dialog procedure) does not abort
//    there but posts a click to the dialog, which the pump turns into the abort question.
#pragma once
#include <stdint.h>

enum AbortCode : int32_t { AbortNone = 0, AbortCancel = 1, AbortError = 2 };

// The current resume point (a __builtin_setjmp buffer) and the code the jump carries.
extern void *AbortTarget[5];
extern volatile int32_t abortCode;
// Set while the main function's target is current and a dialog of the platform is on the stack:
// a jump then ends the process with its exit code instead of unwinding through system frames.
extern int32_t abortEndsProcess;

[[noreturn]] void TakeAbortJump(int32_t code);
[[noreturn]] void ShowErrorAndAbort(const char *text);
[[noreturn]] void ReportHeaderCorrupt();
[[noreturn]] void ReportReadError(int32_t code);
[[noreturn]] void AbortSilently();

// Fixed texts that do not live in the message table.
extern const char ProgramTitle[];
extern const char HeaderCorruptText[];
extern const char NotEnoughMemoryText[];
extern const char NoMemoryForResourcesText[];
extern const char UnsupportedFolderText[];

// Process exit codes of a run.
enum ExitCode : int32_t { ExitSuccess = 0, ExitCancelled = 1, ExitFailed = 2 };
