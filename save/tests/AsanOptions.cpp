// These tests churn through many large save buffers; under the 32-bit
// emulator the sanitizer's default quarantine of freed memory exhausts the
// address space, so it is kept smaller here.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
