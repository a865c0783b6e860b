// The library that the shared library tests load by its full path; it imports probe_dependency.dll.
extern "C" __declspec(dllimport) int probe_base();

extern "C" __declspec(dllexport) int probe_answer() { return probe_base() + 2; }
