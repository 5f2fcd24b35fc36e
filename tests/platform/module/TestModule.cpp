// A minimal run-time loaded library for the loader tests: one export with a known answer.
extern "C" int TarvexTestModuleAnswer() {
    return 42;
}
