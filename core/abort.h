// Failure reporting and the abort jump. A failure shows its box, then unwinds to the current target.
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
