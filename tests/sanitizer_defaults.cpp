// Sanitizer settings compiled into every test program, so that running a test binary directly
// behaves exactly like running it through CTest.

extern "C" {

const char *__asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=0:detect_stack_use_after_return=0";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks inside third-party libraries that we cannot fix.
const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libQt6Gui\n"
           "leak:libQt6Qml\n"
           "leak:libQt6Quick\n"
           "leak:libEGL_mesa\n"
           "leak:libGLX_mesa\n"
           "leak:libdbus-1\n";
}
}
