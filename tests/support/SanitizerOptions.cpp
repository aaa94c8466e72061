// Default options of the sanitizers for every test executable; the sanitizer runtimes look these functions
// up at start. In builds without sanitizers they are never called.

extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}

const char* __lsan_default_options() {
    return "suppressions=" ZOVOVAZI_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

}  // extern "C"
