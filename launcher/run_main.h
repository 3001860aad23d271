// Running the configured main class, and the service's two ways to stop it.
#pragma once

#include <jni.h>

#include <cstdint>

// The normal call (stopper false) on the thread that created the JVM, or
// the stop call (stopper true) on an attached thread. True when `main`
// returned without a pending exception, or for a stop call when the JVM is
// already gone (nothing is left to stop); false after a reported failure.
// `may_call_main`, when given, is asked last, right before `main` is
// called: false leaves `main` uncalled, and the result is true.
bool run_main_class(std::int32_t count, char** arguments, bool stopper, bool (*may_call_main)() = nullptr);
// Attaches, calls exit(0) of java/lang/System and detaches; true as well
// when the JVM is already gone.
bool stop_via_system_exit();
// Answers only the log-off event as handled.
bool console_ctrl_handler(std::uint32_t event);
