// Exports JNI_CreateJavaVM but not JNI_GetDefaultJavaVMInitArgs: a launcher
// must refuse it before calling anything.
#define _JNI_IMPLEMENTATION_
#include <jni.h>

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM**, void**, void*) { return JNI_ERR; }
