#pragma once
// A function of one of the program's modules that the program looks up by
// its name; everything else in a module stays inside it.

#ifdef _WIN32
#define NV_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define NV_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif
