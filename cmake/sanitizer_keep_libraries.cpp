// Linked into every executable of a VORN_SANITIZE build only.
//
// LeakSanitizer reports at exit, after the exit handlers have run. By then the GL library
// has closed the X display (GLUT's exit handler does that) and unloaded its dynamically
// loaded driver, whose remaining allocations LeakSanitizer could then neither trace (the
// driver's globals are gone) nor attribute to a library: its report would show them as
// "<unknown module>", which no suppression can name. Defining dlclose here, ahead of the C
// library's, keeps every loaded library mapped until the process ends, so such reports
// name the library and cmake/lsan.supp can suppress them by library name alone.
extern "C" int dlclose(void* /*handle*/) { return 0; }
