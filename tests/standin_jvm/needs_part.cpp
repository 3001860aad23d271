// Makes the stand-in jvm.dll import the runtime part, as a real jvm.dll
// imports the runtime's other DLLs.
extern "C" __declspec(dllimport) int standin_runtime_part();

extern "C" __declspec(dllexport) int standin_uses_runtime_part() { return standin_runtime_part(); }
