#pragma once
// The capture library's diagnostics: the per-cycle timings and counters of the pumps and the
// rare notes of the sound capture. They go to standard output until a program hands them to a
// sink of its own (Skyvane's debug log).

// Receives one whole line, ending in "\n", on the thread that wrote it; several threads may
// call it at once.
using CaptureTraceSink = void (*)(const char* line);

// Installs the sink for the whole process; null sends the lines to standard output again.
void SetCaptureTraceSink(CaptureTraceSink sink);

// printf-style. With a sink, a text without a final "\n" is kept and begins this thread's
// next line, so the timings of one cycle make one line.
void CaptureTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands this thread's unfinished line, if any, to the sink (a pump calls it after each cycle).
void CaptureTraceEndLine();
