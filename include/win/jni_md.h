// Machine-dependent JNI definitions for the Windows builds, found ahead of
// the JDK's own (which describes the build machine, not the target).
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)

// The runtime calls hooks and entry points with __stdcall on 32-bit
// Windows; x86_64 has a single convention.
#if defined(__i386__) || defined(_M_IX86)
#define JNICALL __stdcall
#else
#define JNICALL
#endif

// Windows is LLP64: long stays 32 bits on both targets.
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
