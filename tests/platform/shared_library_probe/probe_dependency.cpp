// A library that the probe library imports: the shared library tests place it beside the probe,
// or leave it out, to see where the loader looks for a library's own imports.
extern "C" __declspec(dllexport) int probe_base() { return 40; }
