// A DLL of the stand-in runtime that lies in the runtime's bin directory, not
// beside jvm.dll: the loader finds it only from the directory the launcher
// enters (and names as the DLL directory) while it loads jvm.dll.
extern "C" __declspec(dllexport) int standin_runtime_part() { return 17; }
